// The canvas over a cairo context, with pango setting the text: what the
// windows draw on under GTK, and what off-screen pictures are drawn on.
#pragma once
#include "dui/Render.h"

typedef struct _cairo cairo_t;

namespace dui {

class DUI_API CairoCanvas : public Canvas {
  public:
    // Draws on cr, which outlives the canvas; clips pushed and not popped are
    // undone when the canvas goes.
    explicit CairoCanvas(cairo_t* cr) : cr_(cr) {}
    ~CairoCanvas() override;
    CairoCanvas(const CairoCanvas&) = delete;
    CairoCanvas& operator=(const CairoCanvas&) = delete;

    void FillRect(const RECT& r, uint32_t argb) override;
    void StrokeRect(const RECT& r, uint32_t argb, int width) override;
    void DrawImagePart(const CanvasImage& image, const Area& src, const Area& dst) override;
    void DrawText(const std::wstring& text, const RECT& r, const TextStyle& style) override;
    void PushClip(const RECT& r) override;
    void PopClip() override;

  private:
    cairo_t* cr_;
    int clips_ = 0;
};

}  // namespace dui
