/*
 * Owns one window's control tree and carries layout, painting, mouse input and notifications
 * between the window and the controls. Size changes and new trees only set needLayout_; the layout
 * runs before the next paint or message. Hit tests pick the hot and pressed controls, which then
 * receive the events, and whatever they report waits in pending_ until FlushNotifications. Raw
 * pointers to controls are kept in hot_, pressed_ and the queue, so ReapControl has to run before
 * a control is freed. The static resource settings go to the one SkinSource that all managers
 * share.
 */
#include "dui/PaintManager.h"

#include <algorithm>
#include <memory>

#include "dui/Attributes.h"
#include "dui/CanvasBackend.h"
#include "dui/Control.h"
#include "dui/DialogBuilder.h"
#include "dui/DuiLog.h"
#include "dui/Pixels.h"
#include "dui/SkinSource.h"
#include "dui/Utf8.h"
#include "dui/Window.h"
#include "platform/Files.h"
#include "platform/Text.h"

using namespace dui;

namespace {

// Hands one pointer event to a control.
void SendEvent(CControlUI* control, DuiEventType type, POINT pt, int wheelDelta = 0) {
    TEventUI e;
    e.Type = type;
    e.pSender = control;
    e.ptMouse = pt;
    e.wheelDelta = wheelDelta;
    control->DoEvent(e);
}

POINT PointOf(LPARAM lParam) {
    POINT pt{};
    // The cast to short keeps the sign: during a drag the pointer can be left of or above the
    // window, and 0xFFFF must become -1, not 65535.
    pt.x = static_cast<short>(lParam & 0xFFFF);
    pt.y = static_cast<short>((lParam >> 16) & 0xFFFF);
    return pt;
}

}  // namespace

void CPaintManagerUI::SetInstance(HINSTANCE instance) {
    SkinSource::Get().SetInstance(instance);
}
#if defined(_WIN32)
void CPaintManagerUI::SetInstance(void* resources) {
    HMODULE module = nullptr;
    // Any address inside a module identifies it, and the flag leaves its reference count alone, so
    // there is no handle to release. If the lookup fails the instance is set to null.
    if (resources && !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                             GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                         static_cast<LPCWSTR>(resources), &module))
        module = nullptr;
    SetInstance(module);
}
#endif
HINSTANCE CPaintManagerUI::GetInstance() {
    return SkinSource::Get().Instance();
}

CDuiString CPaintManagerUI::GetInstancePath() {
    std::wstring path;
    if (!platform::ToWide(platform::ExecutablePath(), platform::Codeset::Native, path,
                          platform::Unmappable::Escape))
        return CDuiString();
    size_t slash = platform::LastPathSeparator(path);
    // The trailing separator is kept so a file name can be appended directly.
    return slash == std::wstring::npos ? CDuiString() : CDuiString(path.substr(0, slash + 1));
}

void CPaintManagerUI::SetResourcePath(const wchar_t* path) {
    SkinSource::Get().SetResourcePath(path ? path : L"");
}
CDuiString CPaintManagerUI::GetResourcePath() {
    return SkinSource::Get().ResourcePath();
}

void CPaintManagerUI::SetResourceZip(int resourceId) {
    SkinSource::Get().SetResourceZip(resourceId);
}
int CPaintManagerUI::GetResourceZipId() {
    return SkinSource::Get().ResourceZipId();
}

void CPaintManagerUI::SetResourceZip(const void* data, size_t size) {
    SkinSource::Get().SetResourceZip(data, size);
}

bool CPaintManagerUI::GetResourceZipMemory(const void*& data, size_t& size) {
    return SkinSource::Get().ResourceZipMemory(data, size);
}

bool CPaintManagerUI::HasResourceZipMemory() {
    return SkinSource::Get().HasResourceZipMemory();
}

CPaintManagerUI::CPaintManagerUI() {
    EnsureFontFallback();
}

CPaintManagerUI::~CPaintManagerUI() {
    // The tree is moved out first, so root_ is already null while the controls are destroyed and a
    // search made then finds nothing. The queue and the other members still exist at that point,
    // which ReapControl needs.
    std::unique_ptr<CControlUI> root = std::move(root_);
    hot_ = nullptr;
    pressed_ = nullptr;
    root.reset();
}

bool CPaintManagerUI::LoadSkin(const wchar_t* skinFile, IDialogBuilderCallback* callback) {
    std::wstring file = skinFile ? skinFile : L"";
    std::string xml;
    if (!SkinSource::Get().ReadFile(file, xml)) {
        DUI_LOG_E("layout %s cannot be read from the skin", WideToUtf8(file).c_str());
        return false;
    }
    CDialogBuilder builder;
    CControlUI* root = builder.Create(xml, this, callback);
    if (!root) {
        DUI_LOG_E("layout %s gives no window", WideToUtf8(file).c_str());
        return false;
    }
    return AttachDialog(root);
}

bool CPaintManagerUI::AttachDialog(CControlUI* root) {
    if (!root)
        return false;
    // The manager takes ownership, and any earlier tree is destroyed here.
    root_.reset(root);
    root_->SetManager(this, nullptr);
    // The initial size is only a stand-by for a window that has not reported its size yet.
    if (clientSize_.cx == 0 && clientSize_.cy == 0)
        clientSize_ = initSize_;
    needLayout_ = true;
    Invalidate();
    return true;
}

CControlUI* CPaintManagerUI::FindControl(const wchar_t* name) const {
    if (!root_ || !name)
        return nullptr;
    return root_->FindControlByName(name);
}

CControlUI* CPaintManagerUI::FindControl(POINT pt) const {
    return root_ ? root_->FindControlAt(pt) : nullptr;
}

void CPaintManagerUI::AddFont(int id, const FontSpec& font) {
    fonts_[id] = font;
}

FontSpec CPaintManagerUI::GetFont(int id) const {
    auto it = fonts_.find(id);
    if (it != fonts_.end())
        return it->second;
    // Id -1 is the fallback font, also used by labels that name none; if it is not registered
    // either, a default FontSpec is returned.
    it = fonts_.find(-1);
    return it != fonts_.end() ? it->second : FontSpec();
}

void CPaintManagerUI::AddDefaultAttributeList(const std::wstring& controlClass,
                                              const std::wstring& list) {
    defaults_[controlClass] = list;
}

std::wstring CPaintManagerUI::GetDefaultAttributeList(const std::wstring& controlClass) const {
    auto it = defaults_.find(controlClass);
    return it == defaults_.end() ? std::wstring() : it->second;
}

void CPaintManagerUI::SetInitSize(int cx, int cy) {
    initSize_.cx = std::clamp(cx, 0, kMaxExtent);
    initSize_.cy = std::clamp(cy, 0, kMaxExtent);
}

void CPaintManagerUI::SetClientSize(int cx, int cy) {
    cx = std::clamp(cx, 0, kMaxExtent);
    cy = std::clamp(cy, 0, kMaxExtent);
    if (cx == clientSize_.cx && cy == clientSize_.cy)
        return;
    clientSize_.cx = cx;
    clientSize_.cy = cy;
    needLayout_ = true;
    Invalidate();
}

bool CPaintManagerUI::IsCaptionPoint(POINT pt) const {
    RECT band{};
    // The caption's left and right are insets from the sides, while top and bottom are plain y
    // positions. In a client 800 wide, a right of 10 ends the band at 790.
    band.left = caption_.left;
    band.top = caption_.top;
    band.right = clientSize_.cx - caption_.right;
    band.bottom = caption_.bottom;
    if (!Contains(band, pt))
        return false;
    CControlUI* hit = FindControl(pt);
    // Buttons and other controls that take clicks stay usable inside the caption band; the rest of
    // it counts as caption.
    return !hit || !hit->TakesClicks();
}

void CPaintManagerUI::Invalidate() {
    if (window_)
        window_->Invalidate();
}

void CPaintManagerUI::UpdateLayout() {
    if (!root_)
        return;
    // The flag is cleared before the layout, so a request raised while controls are being placed
    // survives for the next pass.
    needLayout_ = false;
    RECT r{};
    r.right = clientSize_.cx;
    r.bottom = clientSize_.cy;
    root_->SetPos(r);
}

void CPaintManagerUI::Paint(Canvas& canvas) {
    if (needLayout_)
        UpdateLayout();
    if (!root_)
        return;
    RECT all{};
    all.right = clientSize_.cx;
    all.bottom = clientSize_.cy;
    root_->DoPaint(canvas, all);
}

bool CPaintManagerUI::Render(DuiImage& out) {
    out = DuiImage();
    if (!root_)
        return false;
    // Without a usable client size the initial size is used, and it stays as the client size
    // afterwards. If that is empty too, nothing is rendered.
    if (clientSize_.cx <= 0 || clientSize_.cy <= 0)
        clientSize_ = initSize_;
    if (clientSize_.cx <= 0 || clientSize_.cy <= 0)
        return false;
    needLayout_ = true;
    std::vector<uint32_t> pixels;
    if (!PaintOffscreen(
            clientSize_.cx, clientSize_.cy, [this](Canvas& c) { Paint(c); }, pixels))
        return false;
    // The canvas leaves colours multiplied by alpha, but the image holds plain ones: red 64 at
    // alpha 128 becomes about 128.
    for (uint32_t& p : pixels)
        p = Unpremultiply(p);
    out.width = clientSize_.cx;
    out.height = clientSize_.cy;
    out.pixels = std::move(pixels);
    return true;
}

bool CPaintManagerUI::SavePng(const char* path) {
    DuiImage image;
    if (!Render(image))
        return false;
    return WritePngFile(image.width, image.height, image.pixels, path);
}

void CPaintManagerUI::SetHot(CControlUI* control, POINT pt) {
    if (control == hot_)
        return;
    CControlUI* old = hot_;
    // The new hot control is stored before either event goes out, because controls such as the
    // button ask GetHot for their state. hot_ is read again after the leave event, as its handler
    // may have led to ReapControl clearing it.
    hot_ = control;
    if (old) {
        SendEvent(old, UIEVENT_MOUSELEAVE, pt);
    }
    if (hot_) {
        SendEvent(hot_, UIEVENT_MOUSEENTER, pt);
    }
}

bool CPaintManagerUI::MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    result = 0;
    // Hit tests use the controls' rectangles, so a pending layout must be done before any message
    // is handled.
    if (needLayout_)
        UpdateLayout();
    POINT pt = PointOf(lParam);
    switch (msg) {
        case WM_MOUSEMOVE: {
            SetHot(FindControl(pt), pt);
            // The pressed control gets the moves wherever the pointer is, which keeps a scrollbar
            // drag going outside the bar. Other controls see only enter and leave.
            if (pressed_) {
                SendEvent(pressed_, UIEVENT_MOUSEMOVE, pt);
            }
            return true;
        }
        case WM_LBUTTONDOWN:
        // The second press of a double click arrives as its own message; treating it as a normal
        // press gives fast clicking one click per press.
        case WM_LBUTTONDBLCLK: {
            CControlUI* c = FindControl(pt);
            SetHot(c, pt);
            // A disabled control can become hot but never pressed, so it gets no button events.
            if (c && c->IsEnabled()) {
                pressed_ = c;
                SendEvent(c, UIEVENT_BUTTONDOWN, pt);
            }
            return true;
        }
        case WM_LBUTTONUP: {
            CControlUI* c = pressed_;
            // The press is over before the control hears of it, so GetPressed is already null in
            // its handler. The hot control is updated only after the event.
            pressed_ = nullptr;
            if (c) {
                SendEvent(c, UIEVENT_BUTTONUP, pt);
            }
            SetHot(FindControl(pt), pt);
            return true;
        }
        case WM_MOUSELEAVE:
            // During a press the hot control is kept; the release looks it up again.
            if (!pressed_)
                SetHot(nullptr, pt);
            return true;
        case WM_MOUSEWHEEL: {
            CControlUI* c = FindControl(pt);
            if (c) {
                // The high word is a signed distance: 0xFF88 is -120, one notch towards the user.
                SendEvent(c, UIEVENT_SCROLLWHEEL, pt, static_cast<short>((wParam >> 16) & 0xFFFF));
            }
            return true;
        }
        default:
            return false;
    }
}

void CPaintManagerUI::AddNotifier(INotifyUI* notifier) {
    if (notifier)
        notifiers_.push_back(notifier);
}

void CPaintManagerUI::RemoveNotifier(INotifyUI* notifier) {
    notifiers_.erase(std::remove(notifiers_.begin(), notifiers_.end(), notifier), notifiers_.end());
}

void CPaintManagerUI::SendNotify(CControlUI* sender, const wchar_t* type, WPARAM wParam,
                                 LPARAM lParam) {
    TNotifyUI n;
    n.sType = type;
    n.pSender = sender;
    n.wParam = wParam;
    n.lParam = lParam;
    // Nothing is delivered here, so a control can notify from its own event handler without a
    // receiver destroying it in mid-call.
    pending_.push_back(n);
}

void CPaintManagerUI::FlushNotifications() {
    // A receiver may close or even free the window: take the queue first and
    // stop as soon as this manager is gone.
    while (!pending_.empty()) {
        // The entry is copied and removed before any receiver runs, since a receiver may queue
        // more and move the vector's storage. What it adds is delivered by this same loop.
        TNotifyUI n = pending_.front();
        pending_.erase(pending_.begin());
        if (!n.pSender)
            continue;  // the sender went away before its turn
        // The copy keeps the iteration valid when a receiver adds or removes notifiers.
        std::vector<INotifyUI*> receivers = notifiers_;
        // This local weak pointer expires with the manager, so the check after each call touches
        // no member that may be gone.
        std::weak_ptr<int> alive = alive_;
        for (INotifyUI* r : receivers) {
            r->Notify(n);
            if (alive.expired())
                return;
        }
    }
}

void CPaintManagerUI::ReapControl(CControlUI* control) {
    if (hot_ == control)
        hot_ = nullptr;
    if (pressed_ == control)
        pressed_ = nullptr;
    // Queued entries are blanked rather than erased; FlushNotifications skips those without a
    // sender.
    for (TNotifyUI& n : pending_) {
        if (n.pSender == control)
            n.pSender = nullptr;
    }
}
