// The window library's layout reader and builder on arbitrary bytes, off
// screen: build the control tree, lay it out and draw it, then move the
// pointer over it, click, double-click and turn the wheel, as a user would.
#include <algorithm>
#include <string>

#include "dui/UIlib.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Resources.h"

namespace {

// Larger windows only cost time: the layout and the drawing code are the same.
constexpr int kMaxSide = 480;

LPARAM At(int x, int y) {
    return static_cast<LPARAM>((x & 0xFFFF) | ((y & 0xFFFF) << 16));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Init();
    CPaintManagerUI::SetInstance(const_cast<platform::ResourceModule*>(platform::ThisModule()));
    CPaintManagerUI::SetResourceZip(102);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CPaintManagerUI pm;
    CDialogBuilder builder;
    CControlUI* root = builder.Create(std::string(reinterpret_cast<const char*>(data), size), &pm);
    if (!root)
        return 0;
    FUZZ_CHECK(pm.AttachDialog(root));
    SIZE init = pm.GetInitSize();
    FUZZ_CHECK(init.cx >= 0 && init.cy >= 0);
    const int w = std::min<int>(init.cx, kMaxSide), h = std::min<int>(init.cy, kMaxSide);
    pm.SetClientSize(w, h);
    DuiImage image;
    if (pm.Render(image)) {
        FUZZ_CHECK(image.width == w && image.height == h);
        FUZZ_CHECK(image.pixels.size() == static_cast<size_t>(w) * h);
    }
    LRESULT result = 0;
    for (const auto& [x, y] : {std::pair{w / 2, h / 2}, {w / 4, h / 3}, {w - 1, h - 1}, {-5, 3}}) {
        pm.MessageHandler(WM_MOUSEMOVE, 0, At(x, y), result);
        pm.MessageHandler(WM_LBUTTONDOWN, 0, At(x, y), result);
        pm.MessageHandler(WM_LBUTTONUP, 0, At(x, y), result);
        pm.MessageHandler(WM_LBUTTONDBLCLK, 0, At(x, y), result);
        pm.MessageHandler(WM_LBUTTONUP, 0, At(x, y), result);
        // A notch of the wheel down, then two up.
        pm.MessageHandler(WM_MOUSEWHEEL, static_cast<WPARAM>(uint16_t(-120)) << 16, At(x, y),
                          result);
        pm.MessageHandler(WM_MOUSEWHEEL, static_cast<WPARAM>(240) << 16, At(x, y), result);
        pm.FlushNotifications();
        pm.FindControl(POINT{x, y});
    }
    pm.MessageHandler(WM_MOUSELEAVE, 0, 0, result);
    pm.Render(image);
    return 0;
}
