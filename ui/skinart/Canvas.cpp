/*
 * Paints one cairo image in two ways: by paths through its context, and by direct access to its
 * pixel memory. The path helpers take a bare context and so follow its transform and clip, while
 * the coverage fill, the blur and the PNG output walk raw rows. Each raw walk flushes the surface
 * first, and those that write mark it dirty afterwards, so that cairo and the loops see the same
 * pixels. A shadow is composited over what is already there, so it has to be painted before its
 * box.
 */
#include "ui/skinart/Canvas.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "dui/Pixels.h"

namespace skinart {

namespace {

// libpng reports errors by longjmp: nothing here may need destroying.
bool WriteRgba(png_structp png, png_infop info, FILE* file, int width, int height,
               const unsigned char* rgba) {
    // An error in a png call below jumps back here with a non-zero result, so the caller gets
    // false and still frees the structs and closes the file.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, file);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, rgba + size_t(y) * width * 4);
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

Canvas::Canvas(int width, int height)
    : width_(width),
      height_(height),
      surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
      cr_(cairo_create(surface_)) {}

Canvas::~Canvas() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

// Overwrites instead of blending: coverage 0 leaves a transparent pixel, and the context's clip
// and transform have no effect. Channels are stored premultiplied, so coverage 0.5 of an opaque
// red 200 gives alpha 128 and red 100. Components must stay in 0..255 and color.a in 0..1, or one
// channel spills into the next.
void Canvas::FillByCoverage(const Color& color,
                            const std::function<double(int x, int y)>& coverage) {
    cairo_surface_flush(surface_);
    unsigned char* data = cairo_image_surface_get_data(surface_);
    int stride = cairo_image_surface_get_stride(surface_);
    for (int y = 0; y < height_; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
        for (int x = 0; x < width_; ++x) {
            double a = std::clamp(coverage(x, y), 0.0, 1.0) * color.a;
            auto premul = [a](int c) { return uint32_t(std::lround(c * a)); };
            row[x] = uint32_t(std::lround(a * 255)) << 24 | premul(color.r) << 16 |
                     premul(color.g) << 8 | premul(color.b);
        }
    }
    cairo_surface_mark_dirty(surface_);
}

bool Canvas::WritePng(const std::string& path) const {
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    int stride = cairo_image_surface_get_stride(surface_);
    // cairo keeps colours premultiplied by alpha; PNG wants them straight.
    std::vector<unsigned char> rgba(size_t(width_) * height_ * 4);
    for (int y = 0; y < height_; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
        for (int x = 0; x < width_; ++x) {
            const uint32_t p = dui::Unpremultiply(row[x]);
            unsigned char* out = &rgba[(size_t(y) * width_ + x) * 4];
            for (int i = 0; i < 3; ++i)
                out[i] = static_cast<unsigned char>((p >> (16 - 8 * i)) & 0xFF);
            out[3] = static_cast<unsigned char>(p >> 24);
        }
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info && WriteRgba(png, info, file, width_, height_, rgba.data());
    png_destroy_write_struct(&png, &info);
    // fclose runs first so that the file is closed even after a failed write; its result counts
    // because buffered bytes may only be written now.
    return std::fclose(file) == 0 && ok;
}

void SetColor(cairo_t* cr, const Color& c) {
    cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a);
}

// Appends to the current path, so outlines can be combined; callers wanting a fresh one clear it
// first. The radius is cut to half the shorter side, so corner arcs never overlap.
void RoundedRectPath(cairo_t* cr, const Box& b) {
    double r = std::min({b.radius, b.w / 2, b.h / 2});
    cairo_new_sub_path(cr);
    cairo_arc(cr, b.x + b.w - r, b.y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, b.x + b.w - r, b.y + b.h - r, r, 0, M_PI / 2);
    cairo_arc(cr, b.x + r, b.y + b.h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, b.x + r, b.y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void FillRoundedRect(cairo_t* cr, const Box& box, const Color& c) {
    cairo_new_path(cr);
    RoundedRectPath(cr, box);
    SetColor(cr, c);
    cairo_fill(cr);
}

void StrokeInside(cairo_t* cr, const Box& box, double width, const Color& c) {
    cairo_new_path(cr);
    RoundedRectPath(cr, box);
    RoundedRectPath(cr, {box.x + width, box.y + width, box.w - 2 * width, box.h - 2 * width,
                         std::max(0.0, box.radius - width)});
    // Both outlines run clockwise, so the winding rule would fill the middle too; even-odd leaves
    // it open. A 360 by 96 box with radius 12 and width 3 has a 354 by 90 hole with radius 9.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    SetColor(cr, c);
    cairo_fill(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

namespace {

// One box-filter pass along rows (step 1) or columns (step = row length),
// in integers so that every run gives the same pixels.
void BoxPass(std::vector<int>& v, int count, int length, int step, int lineStep, int radius) {
    // A copy of the line, because v is overwritten while old values still have to leave the
    // window.
    std::vector<int> line(length);
    const int span = 2 * radius + 1;
    for (int l = 0; l < count; ++l) {
        int base = l * lineStep;
        for (int i = 0; i < length; ++i)
            line[i] = v[base + i * step];
        long sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < length) ? line[i] : 0;
        for (int i = 0; i < length; ++i) {
            v[base + i * step] = int((sum + span / 2) / span);
            int out = i - radius, in = i + radius + 1;
            sum += (in < length ? line[in] : 0) - (out >= 0 ? line[out] : 0);
        }
    }
}

}  // namespace

void PaintShadow(Canvas& canvas, const Box& box, double dy, int blurRadius, const Color& c) {
    const int w = canvas.width(), h = canvas.height();
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* m = cairo_create(mask);
    RoundedRectPath(m, {box.x, box.y + dy, box.w, box.h, box.radius});
    cairo_set_source_rgba(m, 0, 0, 0, 1);
    cairo_fill(m);
    cairo_destroy(m);
    cairo_surface_flush(mask);
    unsigned char* data = cairo_image_surface_get_data(mask);
    const int stride = cairo_image_surface_get_stride(mask);
    // Work in 1/256 steps of alpha so that three passes lose no visible precision.
    std::vector<int> v(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v[size_t(y) * w + x] = data[size_t(y) * stride + x] * 256;
    // Each round blurs the h rows, then the w columns, so the shadow reaches up to 3 * blurRadius
    // pixels past the shape.
    for (int pass = 0; pass < 3; ++pass) {
        BoxPass(v, h, w, 1, w, blurRadius);
        BoxPass(v, w, h, w, 1, blurRadius);
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            data[size_t(y) * stride + x] =
                static_cast<unsigned char>(std::min(255, (v[size_t(y) * w + x] + 128) / 256));
    cairo_surface_mark_dirty(mask);
    SetColor(canvas.cr(), c);
    cairo_mask_surface(canvas.cr(), mask, 0, 0);
    cairo_surface_destroy(mask);
}

}  // namespace skinart
