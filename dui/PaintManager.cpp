#include "dui/PaintManager.h"

#include <cairo.h>

#include <algorithm>
#include <memory>

#include "dui/Attributes.h"
#include "dui/Control.h"
#include "dui/DialogBuilder.h"
#include "dui/DuiLog.h"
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

HINSTANCE g_instance = nullptr;
std::wstring g_resourcePath;
int g_resourceZip = 0;
const void* g_zipData = nullptr;
size_t g_zipSize = 0;

POINT PointOf(LPARAM lParam) {
    POINT pt;
    pt.x = static_cast<short>(lParam & 0xFFFF);
    pt.y = static_cast<short>((lParam >> 16) & 0xFFFF);
    return pt;
}

}  // namespace

void CPaintManagerUI::SetInstance(HINSTANCE instance) {
    g_instance = instance;
}
HINSTANCE CPaintManagerUI::GetInstance() {
    return g_instance;
}

CDuiString CPaintManagerUI::GetInstancePath() {
    std::wstring path;
    if (!platform::ToWide(platform::ExecutablePath(), platform::Codeset::Ansi, path))
        return CDuiString();
    size_t slash = path.rfind(L'/');
    return slash == std::wstring::npos ? CDuiString() : CDuiString(path.substr(0, slash + 1));
}

void CPaintManagerUI::SetResourcePath(const wchar_t* path) {
    g_resourcePath = path ? path : L"";
    if (!g_resourcePath.empty() && g_resourcePath.back() != L'/')
        g_resourcePath += L'/';
    ResetSkinSource();
}
CDuiString CPaintManagerUI::GetResourcePath() {
    return g_resourcePath;
}

void CPaintManagerUI::SetResourceZip(int resourceId) {
    if (resourceId == g_resourceZip && !g_zipData)
        return;
    g_resourceZip = resourceId;
    g_zipData = nullptr;
    g_zipSize = 0;
    ResetSkinSource();
}
int CPaintManagerUI::GetResourceZipId() {
    return g_resourceZip;
}

void CPaintManagerUI::SetResourceZip(const void* data, size_t size) {
    g_resourceZip = 0;
    g_zipData = data;
    g_zipSize = size;
    ResetSkinSource();
}

bool CPaintManagerUI::GetResourceZipMemory(const void*& data, size_t& size) {
    if (!g_zipData)
        return false;
    data = g_zipData;
    size = g_zipSize;
    return true;
}

bool CPaintManagerUI::HasResourceZipMemory() {
    return g_zipData != nullptr;
}

CPaintManagerUI::CPaintManagerUI() {
    EnsureFontFallback();
}

CPaintManagerUI::~CPaintManagerUI() {
    CControlUI* root = root_;
    root_ = nullptr;
    hot_ = nullptr;
    pressed_ = nullptr;
    delete root;
}

bool CPaintManagerUI::LoadSkin(const wchar_t* skinFile, IDialogBuilderCallback* callback) {
    std::wstring file = skinFile ? skinFile : L"";
    std::string xml;
    if (!ReadSkinFile(file, xml)) {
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
    delete root_;
    root_ = root;
    root_->SetManager(this, nullptr);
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
    RECT band;
    band.left = caption_.left;
    band.top = caption_.top;
    band.right = clientSize_.cx - caption_.right;
    band.bottom = caption_.bottom;
    if (!Contains(band, pt))
        return false;
    CControlUI* hit = FindControl(pt);
    return !hit || !hit->TakesClicks();
}

void CPaintManagerUI::Invalidate() {
    if (window_)
        window_->Invalidate();
}

void CPaintManagerUI::UpdateLayout() {
    if (!root_)
        return;
    needLayout_ = false;
    RECT r;
    r.right = clientSize_.cx;
    r.bottom = clientSize_.cy;
    root_->SetPos(r);
}

void CPaintManagerUI::Paint(cairo_t* cr) {
    if (needLayout_)
        UpdateLayout();
    if (!root_)
        return;
    RECT all;
    all.right = clientSize_.cx;
    all.bottom = clientSize_.cy;
    root_->DoPaint(cr, all);
}

bool CPaintManagerUI::Render(DuiImage& out) {
    out = DuiImage();
    if (!root_)
        return false;
    if (clientSize_.cx <= 0 || clientSize_.cy <= 0)
        clientSize_ = initSize_;
    if (clientSize_.cx <= 0 || clientSize_.cy <= 0)
        return false;
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, clientSize_.cx, clientSize_.cy);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return false;
    }
    cairo_t* cr = cairo_create(surface);
    needLayout_ = true;
    Paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    out.width = clientSize_.cx;
    out.height = clientSize_.cy;
    out.pixels.resize(size_t(out.width) * out.height);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < out.height; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
        for (int x = 0; x < out.width; ++x) {
            uint32_t p = row[x];
            uint32_t a = p >> 24;
            if (a == 0) {
                out.pixels[size_t(y) * out.width + x] = 0;
                continue;
            }
            uint32_t r = ((p >> 16) & 0xFF) * 255 / a, g = ((p >> 8) & 0xFF) * 255 / a,
                     b = (p & 0xFF) * 255 / a;
            out.pixels[size_t(y) * out.width + x] = (a << 24) | (std::min(r, 255u) << 16) |
                                                    (std::min(g, 255u) << 8) | std::min(b, 255u);
        }
    }
    cairo_surface_destroy(surface);
    return true;
}

bool CPaintManagerUI::SavePng(const char* path) {
    DuiImage image;
    if (!Render(image))
        return false;
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
    unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < image.height; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
        for (int x = 0; x < image.width; ++x) {
            uint32_t p = image.At(x, y), a = p >> 24;
            row[x] = (a << 24) | ((((p >> 16) & 0xFF) * a / 255) << 16) |
                     ((((p >> 8) & 0xFF) * a / 255) << 8) | ((p & 0xFF) * a / 255);
        }
    }
    cairo_surface_mark_dirty(surface);
    bool ok = cairo_surface_write_to_png(surface, path) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

void CPaintManagerUI::SetHot(CControlUI* control, POINT pt) {
    if (control == hot_)
        return;
    CControlUI* old = hot_;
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
    if (needLayout_)
        UpdateLayout();
    POINT pt = PointOf(lParam);
    switch (msg) {
        case WM_MOUSEMOVE: {
            SetHot(FindControl(pt), pt);
            if (pressed_) {
                SendEvent(pressed_, UIEVENT_MOUSEMOVE, pt);
            }
            return true;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            CControlUI* c = FindControl(pt);
            SetHot(c, pt);
            if (c && c->IsEnabled()) {
                pressed_ = c;
                SendEvent(c, UIEVENT_BUTTONDOWN, pt);
            }
            return true;
        }
        case WM_LBUTTONUP: {
            CControlUI* c = pressed_;
            pressed_ = nullptr;
            if (c) {
                SendEvent(c, UIEVENT_BUTTONUP, pt);
            }
            SetHot(FindControl(pt), pt);
            return true;
        }
        case WM_MOUSELEAVE:
            if (!pressed_)
                SetHot(nullptr, pt);
            return true;
        case WM_MOUSEWHEEL: {
            CControlUI* c = FindControl(pt);
            if (c) {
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
    pending_.push_back(n);
}

void CPaintManagerUI::FlushNotifications() {
    // A receiver may close or even free the window: take the queue first and
    // stop as soon as this manager is gone.
    while (!pending_.empty()) {
        TNotifyUI n = pending_.front();
        pending_.erase(pending_.begin());
        if (!n.pSender)
            continue;  // the sender went away before its turn
        std::vector<INotifyUI*> receivers = notifiers_;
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
    for (TNotifyUI& n : pending_) {
        if (n.pSender == control)
            n.pSender = nullptr;
    }
}
