// A drawing surface for the skin art: a cairo ARGB32 image with the few shapes
// the art is made of, written out as an 8-bit RGBA PNG with the same bytes on
// every run.
#pragma once
#include <cairo.h>

#include <cstdint>
#include <functional>
#include <string>

namespace skinart {

struct Color {
    int r, g, b;
    double a = 1.0;
};

// A rectangle with rounded corners, in the canvas's pixels.
struct Box {
    double x, y, w, h, radius;
};

class Canvas {
  public:
    Canvas(int width, int height);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    cairo_t* cr() const { return cr_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Sets each pixel from its coverage (0..1) of a shape, in one colour.
    void FillByCoverage(const Color& color, const std::function<double(int x, int y)>& coverage);
    // Writes the image as PNG: 8-bit RGBA, not interlaced, no extra chunks.
    bool WritePng(const std::string& path) const;

  private:
    int width_, height_;
    cairo_surface_t* surface_;
    cairo_t* cr_;
};

void SetColor(cairo_t* cr, const Color& c);
void RoundedRectPath(cairo_t* cr, const Box& box);
void FillRoundedRect(cairo_t* cr, const Box& box, const Color& c);
// A ring along the inside of the box's outline, `width` pixels thick.
void StrokeInside(cairo_t* cr, const Box& box, double width, const Color& c);
// A soft shadow of the box, moved down by dy: the box's shape blurred by three
// box-filter passes of the given radius, in colour c at most c.a opaque.
void PaintShadow(Canvas& canvas, const Box& box, double dy, int blurRadius, const Color& c);

}  // namespace skinart
