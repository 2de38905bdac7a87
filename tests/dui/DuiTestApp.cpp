// A window of the library's own test layout, driven from outside with real
// input. It reports on standard output what it sees: "mapped <xid>", one
// "pos <name> l t r b" per named control, "click <name>", "timer <id>",
// "posted <value> <1 if on the UI thread>", "modal returned <code>" and
// "closed <code>" when its modal run ends.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "dui/UIlib.h"
#include "platform/Resources.h"
#include "ui/KvtWndBase.h"

namespace {

// Set by main before the window exists; makes TestMain end the process as soon as it has reported
// itself mapped.
bool g_exitOnMap = false;
// Tells TestMain that main runs the plain message loop, which needs a quit message to end. A modal
// run ends through Close, so there it stays false.
bool g_loop = false;

// Writes one line and flushes it at once: standard output into a pipe is buffered, and a reader
// waiting for "mapped" would otherwise wait on. The arguments must match fmt as for printf.
void Say(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stdout, fmt, ap);
    va_end(ap);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Each character outside ASCII becomes one question mark, so the report stays plain ASCII whatever
// a control is called.
std::string Narrow(const CDuiString& s) {
    std::string out;
    for (wchar_t c : s.str())
        out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

// The box run modally by TestMain's "modal" button. The number passed to Close comes back from
// ShowModal, so a click on "seven" ends in "modal returned 7".
class TestBox : public CKvtWndBase {
  public:
    const wchar_t* GetWindowClassName() const override { return L"dui_test_box"; }
    CDuiString GetSkinFile() override { return CDuiString(L"box.xml"); }
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == WM_SHOWWINDOW)
            Say("box mapped %lu", GetNativeId());
        return CKvtWndBase::HandleMessage(msg, wParam, lParam);
    }
    void Notify(TNotifyUI& msg) override {
        if (msg.sType != L"click")
            return;
        Say("click %s", Narrow(msg.pSender->GetName()).c_str());
        if (msg.pSender->GetName() == L"seven")
            Close(7);
        if (msg.pSender->GetName() == L"one")
            Close(1);
    }
};

class TestMain : public CKvtWndBase {
  public:
    explicit TestMain(std::wstring skin) : skin_(std::move(skin)) {}
    const wchar_t* GetWindowClassName() const override { return L"dui_test_main"; }
    CDuiString GetSkinFile() override { return CDuiString(skin_); }

    // Twelve rows of 20 pixels, 240 in all, give the list something to scroll. A skin without a
    // list is accepted and left as it is.
    void InitWindow() override {
        if (auto* list = dynamic_cast<CListUI*>(m_PaintManager.FindControl(L"list"))) {
            for (int i = 0; i < 12; ++i) {
                auto* item = new CListTextElementUI();
                list->Add(item);
                item->ApplyAttributeList(
                    L"enabled=\"false\" maxheight=\"20\" height=\"20\" sepwidth=\"1\"");
                item->SetText(0, (L"line " + std::to_wstring(i) + L" \u884c").c_str());
            }
        }
    }

    // Most branches report and then fall through to the base class, which still has to do the real
    // work. The posted message is the window's own and ends here; the wheel calls the base itself.
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == WM_SHOWWINDOW) {
            // The positions come before "mapped": a test that sees that line
            // reads them all, however slowly this program runs.
            for (const wchar_t* name :
                 {L"title", L"closeBtn", L"btnA", L"tabNext", L"toggle", L"progress", L"timer",
                  L"post", L"modal", L"disabled", L"tabs", L"block", L"mover", L"bar", L"list",
                  L"zh", L"ja", L"vi"}) {
                // A name the loaded skin lacks gives no line, so the same list serves other skins
                // given with --skin=.
                if (CControlUI* c = m_PaintManager.FindControl(name)) {
                    RECT r = c->GetPos();
                    Say("pos %s %d %d %d %d", Narrow(name).c_str(), r.left, r.top, r.right,
                        r.bottom);
                }
            }
            // The scroll bar belongs to the list and isn't looked up by name, so it is reached
            // through its owner.
            if (auto* list = dynamic_cast<CListUI*>(m_PaintManager.FindControl(L"list"))) {
                if (CScrollBarUI* bar = list->GetVerticalScrollBar()) {
                    RECT r = bar->GetPos();
                    Say("pos scrollbar %d %d %d %d", r.left, r.top, r.right, r.bottom);
                }
            }
            Say("mapped %lu", GetNativeId());
            if (g_exitOnMap) {
                std::fflush(stdout);
                // Ends the process at once, without destructors or exit handlers. It isn't bound
                // to flush stdio, hence the flush before it.
                std::_Exit(0);
            }
        } else if (msg == WM_TIMER && wParam == 7) {
            Say("timer 7");
            // A timer repeats until it is killed; without this a "timer 7" line would follow every
            // 100 milliseconds.
            KillTimer(7);
        } else if (msg == WM_USER + 5) {
            Say("posted %lu %d", static_cast<unsigned long>(wParam), IsUiThread() ? 1 : 0);
            return 0;
        } else if (msg == WM_DESTROY && g_loop) {
            PostQuitMessage(0);
        } else if (msg == WM_NCLBUTTONDBLCLK) {
            Say("caption double click");
        } else if (msg == WM_MOUSEWHEEL) {
            if (auto* list = dynamic_cast<CListUI*>(m_PaintManager.FindControl(L"list"))) {
                // The base class goes first because it does the scrolling; asked earlier, the bar
                // would report the old position.
                LRESULT r = CKvtWndBase::HandleMessage(msg, wParam, lParam);
                Say("scroll %d", list->GetVerticalScrollBar()->GetScrollPos());
                return r;
            }
        }
        return CKvtWndBase::HandleMessage(msg, wParam, lParam);
    }

    void Notify(TNotifyUI& msg) override {
        if (msg.sType != L"click")
            return;
        CDuiString name = msg.pSender->GetName();
        Say("click %s", Narrow(name).c_str());
        if (name == L"tabNext") {
            auto* tabs = dynamic_cast<CTabLayoutUI*>(m_PaintManager.FindControl(L"tabs"));
            // Switches between pages 0 and 1: (0 + 1) % 2 is 1 and (1 + 1) % 2 is 0.
            if (tabs)
                tabs->SelectItem((tabs->GetCurSel() + 1) % 2);
        } else if (name == L"toggle") {
            CControlUI* block = m_PaintManager.FindControl(L"block");
            block->SetVisible(!block->IsVisible());
            // The padding is set to the same value at each click, so the block comes and goes but
            // the mover keeps its 100 after the first one.
            m_PaintManager.FindControl(L"mover")->SetPadding(100, 0, 0, 0);
        } else if (name == L"progress") {
            static_cast<CProgressUI*>(m_PaintManager.FindControl(L"bar"))->SetValue(50);
        } else if (name == L"timer") {
            ::SetTimer(GetHWND(), 7, 100, nullptr);
        } else if (name == L"post") {
            HWND h = GetHWND();
            // The worker gets a copy of the handle and doesn't touch the window object. Joining it
            // here can't deadlock: PostMessage queues the message without waiting, and it is
            // handled once this click is done.
            std::thread worker([h] { ::PostMessage(h, WM_USER + 5, 42, 0); });
            worker.join();
        } else if (name == L"modal") {
            HWND owner = FindWindowW(L"dui_test_main", nullptr);
            Say("owner found %d", owner == GetHWND() ? 1 : 0);
            TestBox box;
            if (!box.Create(owner, L"dui-test-box", 0x96C80000, 0x00000088)) {
                Say("box create failed");
                return;
            }
            // Runs until the box closes, so this click handler is still on the stack meanwhile and
            // the local box outlives its window.
            int code = box.ShowModal();
            Say("modal returned %d", code);
        } else if (name == L"closeBtn") {
            Close(5);
        }
    }

  private:
    std::wstring skin_;
};

}  // namespace

int main(int argc, char** argv) {
    std::wstring skin = L"main.xml";
    std::wstring title = L"dui-test";
    bool loop = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--skin=", 7) == 0) {
            std::string s = argv[i] + 7;
            // Widened byte by byte, which is right for ASCII names only. The 7 above is the length
            // of "--skin=".
            skin.assign(s.begin(), s.end());
        } else if (std::strncmp(argv[i], "--title=", 8) == 0) {
            std::string s = argv[i] + 8;
            title.assign(s.begin(), s.end());
        } else if (std::strcmp(argv[i], "--exit-on-map") == 0) {
            g_exitOnMap = true;
        } else if (std::strcmp(argv[i], "--loop") == 0) {
            loop = true;
            g_loop = true;
        }
    }
    // The module is set first because the resource path is taken from it on the next line. All
    // three settings must stand before the window loads its skin.
    CPaintManagerUI::SetInstance(const_cast<platform::ResourceModule*>(platform::ThisModule()));
    CPaintManagerUI::SetResourcePath(CPaintManagerUI::GetInstancePath().GetData());
    CPaintManagerUI::SetResourceZip(102);
    TestMain window(skin);
    if (!window.Create(nullptr, title.c_str(), 0x86000000, 0x00000100)) {
        Say("create failed");
        return 3;
    }
    window.SetIcon(101);
    if (loop) {
        window.ShowWindow(true, true);
        // Returns after the quit message TestMain posts when it is destroyed, which it does
        // because --loop also set g_loop.
        CPaintManagerUI::MessageLoop();
        Say("loop ended");
        return 0;
    }
    // The close code is printed and not used as the exit status: closeBtn gives "closed 5" and the
    // process still returns 0. Status 3 is left for a window that could not be created.
    int code = window.ShowModal();
    Say("closed %d", code);
    return 0;
}
