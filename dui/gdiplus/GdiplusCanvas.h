// The canvas over GDI+: what the windows draw on under Windows, into a
// premultiplied 32-bit bitmap, and what off-screen pictures are drawn on.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "dui/Render.h"

namespace Gdiplus {
class Graphics;
}

namespace dui {

class GdiplusCanvas : public Canvas {
  public:
    // Draws on graphics, which outlives the canvas; clips pushed and not popped
    // are undone when the canvas goes.
    explicit GdiplusCanvas(Gdiplus::Graphics& graphics);
    ~GdiplusCanvas() override;
    GdiplusCanvas(const GdiplusCanvas&) = delete;
    GdiplusCanvas& operator=(const GdiplusCanvas&) = delete;

    void FillRect(const RECT& r, uint32_t argb) override;
    void StrokeRect(const RECT& r, uint32_t argb, int width) override;
    void DrawImagePart(const CanvasImage& image, const Area& src, const Area& dst) override;
    void DrawText(const std::wstring& text, const RECT& r, const TextStyle& style) override;
    void PushClip(const RECT& r) override;
    void PopClip() override;

  private:
    Gdiplus::Graphics& g_;
    std::vector<unsigned> states_;
};

// Starts GDI+ for the process once; false when it cannot start.
bool EnsureGdiplus();

// Clears the premultiplied 0xAARRGGBB pixels (rows of width, top row first)
// to transparent and runs paint on a canvas over them.
bool PaintPremultiplied(uint32_t* pixels, int width, int height,
                        const std::function<void(Canvas&)>& paint);

}  // namespace dui
