/*
 * Shows a small status window and keeps it current by polling the record file. RunClientWindow
 * reads the version and joins the arguments once, sets up the UI library's global resources,
 * creates the window and stays in the message loop until the window is destroyed. InitWindow fills
 * the fixed labels, while Refresh, run there first and then on the timer, rereads the record and
 * rewrites the message rows when the number of messages has changed. The window's start, failure,
 * display and close go into that same record.
 */
#include "tools/demo-client/ClientWindow.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dui/UIlib.h"
#include "platform/Process.h"
#include "platform/Resources.h"
#include "platform/Text.h"
#include "tools/demo-client/DemoRecord.h"

namespace demo {

namespace {

constexpr UINT kRefreshTimer = 1;
constexpr UINT kRefreshMs = 250;
constexpr int kMessageRows = 4;

std::wstring Wide(const std::string& text) {
    std::wstring out;
    // Text that doesn't convert from the system's code page is shown escaped instead; that form is
    // plain ASCII and therefore valid UTF-8.
    if (!platform::ToWide(text, platform::Codeset::Ansi, out))
        (void)platform::ToWide(Escape(text), platform::Codeset::Utf8, out);
    return out;
}

std::string ReadVersion() {
    std::ifstream in(std::filesystem::u8path(ExeFolder() + "version.txt"));
    std::string version;
    std::getline(in, version);
    // getline leaves the '\r' of a CRLF file in place. A missing file or a blank first line ends
    // up empty here and is reported as "(unknown)".
    while (!version.empty() && (version.back() == '\r' || version.back() == ' '))
        version.pop_back();
    return version.empty() ? std::string("(unknown)") : version;
}

class ClientWindow : public WindowImplBase {
  public:
    ClientWindow(std::string record, std::string version, std::string started)
        : record_(std::move(record)), version_(std::move(version)), started_(std::move(started)) {}

    // The client's main window class: the updater looks its window up by it.
    const wchar_t* GetWindowClassName() const override { return L"talvorkesmin"; }
    CDuiString GetSkinFile() override { return CDuiString(L"DemoClient.xml"); }
    UILIB_RESOURCETYPE GetResourceType() const override { return UILIB_ZIPRESOURCE; }
    int GetResourceID() const override { return 102; }

    void InitWindow() override {
        SetText(L"version", L"Version " + Wide(version_));
        // JoinArguments writes an empty argument as a pair of quotes, so an empty text means there
        // were no arguments at all.
        SetText(L"started", started_.empty() ? std::wstring(L"Started without parameters")
                                             : L"Started with: " + Wide(started_));
        SetText(L"pid", L"Process " + std::to_wstring(platform::CurrentProcessId()));
        Refresh();
    }

    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == WM_CREATE) {
            // The base class builds the controls while it handles this message, so it runs before
            // the timer whose ticks look them up.
            LRESULT r = WindowImplBase::HandleMessage(msg, wParam, lParam);
            SetTimer(kRefreshTimer, kRefreshMs);
            return r;
        }
        if (msg == WM_TIMER && wParam == kRefreshTimer) {
            Refresh();
            return 0;
        }
        // Ends MessageLoop, which lets RunClientWindow note the close and return.
        if (msg == WM_DESTROY)
            PostQuitMessage(0);
        return WindowImplBase::HandleMessage(msg, wParam, lParam);
    }

  private:
    void SetText(const wchar_t* name, const std::wstring& text) {
        if (CControlUI* c = m_PaintManager.FindControl(name))
            c->SetText(text.c_str());
    }

    // The launcher outlives the window the updater stops, so the messages of
    // the whole update are in the record when the new version opens.
    void Refresh() {
        std::vector<std::string> messages;
        for (const std::string& line : ReadRecord(record_)) {
            // "<time> launcher <pid> pipe <bytes>"
            std::istringstream fields(line);
            std::string time, role, pid, event, bytes;
            // A line with fewer than five fields fails the extraction; the role and event tests
            // drop the window's own lines and the launcher's other notes.
            if (fields >> time >> role >> pid >> event >> bytes && role == "launcher" &&
                event == "pipe")
                messages.push_back(time + "   " + bytes);
        }
        // Record only appends, so an unchanged count means unchanged messages, and the labels are
        // left alone.
        if (messages.size() == shown_)
            return;
        shown_ = messages.size();
        // The last kMessageRows messages are shown, oldest on top: with 6 messages first is 2 and
        // the rows take 2 to 5; with 2 messages first is 0 and the last two rows are blanked.
        size_t first = messages.size() > kMessageRows ? messages.size() - kMessageRows : 0;
        for (int row = 0; row < kMessageRows; ++row) {
            size_t i = first + row;
            std::wstring text;
            if (i < messages.size())
                text = Wide(messages[i]);
            else if (messages.empty() && row == 0)
                text = L"(none yet)";
            SetText((L"msg" + std::to_wstring(row)).c_str(), text);
        }
    }

    std::string record_;
    std::string version_;
    std::string started_;
    // No real count equals this value, so the first Refresh gets past the comparison even with no
    // messages and puts up "(none yet)".
    size_t shown_ = static_cast<size_t>(-1);
};

}  // namespace

int RunClientWindow(const std::map<std::string, std::string>& settings,
                    const std::vector<std::string>& args) {
    auto it = settings.find("record");
    const std::string record = it == settings.end() ? std::string() : it->second;
    const std::string version = ReadVersion();
    const std::string started = JoinArguments(args);
    Record(record, "window", "start", "version=" + Escape(version) + " args=" + Escape(started));

    // These settings are global to the UI library and must be in place before Create, which loads
    // the skin from the archive. The number is the one GetResourceID returns, so the two change
    // together.
    CPaintManagerUI::SetInstance(const_cast<platform::ResourceModule*>(platform::ThisModule()));
    CPaintManagerUI::SetResourcePath(CPaintManagerUI::GetInstancePath().GetData());
    CPaintManagerUI::SetResourceZip(102);
    ClientWindow window(record, version, started);
    // Top left, so that the updater's centred window leaves it in sight.
    if (!window.Create(nullptr, L"Demo client", 0x86000000, 0, 16, 16)) {
        Record(record, "window", "no-window");
        return 3;
    }
    window.ShowWindow(true, false);
    Record(record, "window", "shown", "xid=" + std::to_string(window.GetNativeId()));
    CPaintManagerUI::MessageLoop();
    Record(record, "window", "closed");
    return 0;
}

}  // namespace demo
