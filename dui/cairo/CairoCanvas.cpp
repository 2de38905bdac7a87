/*
 * Draws rectangles, images and text through cairo and pango, and supplies the helpers that measure
 * text, decode PNG bytes, paint off-screen and write PNG files. Drawing and measuring both build
 * their text in MakeLayout, so a measured size rests on the same font, options and wrapping as the
 * drawn text. MakeLayout loads the font alias before its first layout. Measuring shares one small
 * context for the process, while each off-screen picture gets its own surface. Pixels come out of
 * PaintOffscreen premultiplied but go into WritePngFile straight.
 */
#include "dui/cairo/CairoCanvas.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "dui/CanvasBackend.h"
#include "dui/DuiLog.h"
#include "dui/Pixels.h"
#include "dui/Utf8.h"

namespace dui {

namespace {

// Cairo takes the colour channels unpremultiplied, from 0 to 1, so each byte is just divided:
// 0x80FF0000 gives red 1.0 and alpha 128 / 255, about 0.5.
void SetColor(cairo_t* cr, uint32_t argb) {
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                          (argb & 0xFF) / 255.0, ((argb >> 24) & 0xFF) / 255.0);
}

// A decoded skin image: a cairo image surface.
class CairoImage : public CanvasImage {
  public:
    // Takes over the caller's reference to the surface. The destructor drops it, and copying is
    // deleted so that it is dropped only once.
    explicit CairoImage(cairo_surface_t* surface) : surface_(surface) {}
    ~CairoImage() override { cairo_surface_destroy(surface_); }
    CairoImage(const CairoImage&) = delete;
    CairoImage& operator=(const CairoImage&) = delete;
    int Width() const override { return cairo_image_surface_get_width(surface_); }
    int Height() const override { return cairo_image_surface_get_height(surface_); }
    cairo_surface_t* Surface() const { return surface_; }

  private:
    cairo_surface_t* surface_;
};

// Feeds cairo's PNG reader from a string; the closure pairs the string with the position reached.
// Cairo wants exactly length bytes, so a short rest is an error: at position 8 of 10, a request
// for 4 fails. The position never passes the size, so the subtraction cannot wrap.
cairo_status_t ReadFromString(void* closure, unsigned char* data, unsigned int length) {
    auto* cursor = static_cast<std::pair<const std::string*, size_t>*>(closure);
    const std::string& s = *cursor->first;
    if (s.size() - cursor->second < length)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, s.data() + cursor->second, length);
    cursor->second += length;
    return CAIRO_STATUS_SUCCESS;
}

// Makes fontconfig answer a request for the aliased family with the preferred ones, in their
// order. The binding "same" gives the substitutes the same matching strength as the family that
// was asked for.
const char kAliasConfig[] =
    "<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"fonts.dtd\"><fontconfig>"
    "<alias binding=\"same\"><family>\xe5\xbe\xae\xe8\xbd\xaf\xe9\x9b\x85\xe9\xbb\x91</family>"
    "<prefer><family>Noto Sans CJK SC</family><family>WenQuanYi Micro Hei</family>"
    "<family>DejaVu Sans</family></prefer></alias>"
    "</fontconfig>";

bool HasKana(const std::wstring& text) {
    for (wchar_t c : text) {
        // The range spans the Hiragana and Katakana blocks. Text made of ideographs alone does not
        // count and keeps the usual face order.
        if (c >= 0x3040 && c <= 0x30FF)
            return true;
    }
    return false;
}

PangoFontDescription* MakeFont(const FontSpec& font, const std::wstring& text) {
    PangoFontDescription* desc = pango_font_description_new();
    std::string face = WideToUtf8(font.face.empty() ? FontSpec().face : font.face);
    // The layout face first, then faces that carry every script the skins use;
    // Japanese text takes the Japanese forms of the shared ideographs.
    if (HasKana(text))
        face = "Noto Sans CJK JP," + face;
    // Pango takes a comma-separated list and tries the families in order, so a glyph missing from
    // the first face can come from a later one.
    face += ",Noto Sans CJK SC,WenQuanYi Micro Hei,DejaVu Sans";
    pango_font_description_set_family(desc, face.c_str());
    // Sizes are held to 1 to 512 pixels: 0 becomes 1 and 600 becomes 512.
    int size = font.size < 1 ? 1 : (font.size > 512 ? 512 : font.size);
    // An absolute size is in device units rather than points, so the screen's resolution does not
    // change it. Pango counts in 1024ths: 12 pixels are passed as 12288.
    pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
    pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    if (font.italic)
        pango_font_description_set_style(desc, PANGO_STYLE_ITALIC);
    return desc;
}

// A layout of the text on one line when wrapWidth is 0, else broken into
// lines of at most wrapWidth pixels (at its own line breaks too) and aligned
// within that width.
PangoLayout* MakeLayout(cairo_t* cr, const std::wstring& text, const TextStyle& style,
                        int wrapWidth) {
    // The alias has to be in the configuration before pango looks up a font for this layout.
    EnsureFontFallback();
    PangoLayout* layout = pango_cairo_create_layout(cr);
    cairo_font_options_t* options = cairo_font_options_create();
    if (style.renderHint == 1 || style.renderHint == 2) {
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
    } else {
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    }
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
    // A layout does not notice changes made directly to its context, so it must be told to drop
    // what it worked out with the old font options.
    pango_layout_context_changed(layout);
    cairo_font_options_destroy(options);

    PangoFontDescription* desc = MakeFont(style.font, text);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    // Only a wrapped layout keeps the text's own line breaks. The length passed below is in UTF-8
    // bytes, not characters.
    std::string utf8 = WideToUtf8(wrapWidth > 0 ? text : OneLine(text));
    pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
    if (style.font.underline) {
        // The list takes over the attribute, which by default covers the whole text. The layout
        // takes its own reference to the list, so ours is released.
        PangoAttrList* attrs = pango_attr_list_new();
        pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
    }
    if (wrapWidth > 0) {
        pango_layout_set_width(layout, wrapWidth * PANGO_SCALE);
        // Breaks between words where it can, and inside a word that is wider than the line by
        // itself.
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_alignment(layout, style.align == kAlignCenter  ? PANGO_ALIGN_CENTER
                                           : style.align == kAlignRight ? PANGO_ALIGN_RIGHT
                                                                        : PANGO_ALIGN_LEFT);
    }
    // Without a width pango never breaks a line.
    return layout;
}

// A context to measure text in, kept for the process and freed at its end.
cairo_t* MeasureContext() {
    struct Context {
        Context()
            : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1)),
              cr(cairo_create(surface)) {}
        ~Context() {
            cairo_destroy(cr);
            cairo_surface_destroy(surface);
        }
        // Must stay declared before cr: members are initialised in declaration order, and cr is
        // created from the surface.
        cairo_surface_t* surface;
        cairo_t* cr;
    };
    static Context context;
    return context.cr;
}

}  // namespace

CairoCanvas::~CairoCanvas() {
    // Undoes the clips still open, so the caller's context gets back the state stack it had.
    while (clips_ > 0)
        PopClip();
}

void CairoCanvas::PushClip(const RECT& r) {
    // A cairo clip can only shrink; restoring a saved state is how PopClip widens it again. Nested
    // clips intersect: 0 to 100 and then 50 to 150 leaves 50 to 100.
    cairo_save(cr_);
    cairo_rectangle(cr_, r.left, r.top, Width(r), Height(r));
    cairo_clip(cr_);
    ++clips_;
}

void CairoCanvas::PopClip() {
    // Without this check an extra pop would restore a state that the owner of the context had
    // saved.
    if (clips_ == 0)
        return;
    --clips_;
    cairo_restore(cr_);
}

void CairoCanvas::FillRect(const RECT& r, uint32_t argb) {
    if ((argb >> 24) == 0 || IsEmpty(r))
        return;
    SetColor(cr_, argb);
    cairo_rectangle(cr_, r.left, r.top, Width(r), Height(r));
    cairo_fill(cr_);
}

void CairoCanvas::StrokeRect(const RECT& r, uint32_t argb, int width) {
    if ((argb >> 24) == 0 || width <= 0 || IsEmpty(r))
        return;
    SetColor(cr_, argb);
    cairo_set_line_width(cr_, width);
    // Cairo centres a line on its path, so the path is moved in by half the width to keep the line
    // inside r. From 10 to 20 with width 2, the path runs from 11 to 19 and the line covers 10 to
    // 12 and 18 to 20.
    cairo_rectangle(cr_, r.left + width / 2.0, r.top + width / 2.0, Width(r) - width,
                    Height(r) - width);
    cairo_stroke(cr_);
}

void CairoCanvas::DrawImagePart(const CanvasImage& image, const Area& src, const Area& dst) {
    cairo_save(cr_);
    // The clip is set before the transform because dst is in canvas coordinates; it also limits
    // cairo_paint below to that area.
    cairo_rectangle(cr_, dst.x, dst.y, dst.w, dst.h);
    cairo_clip(cr_);
    cairo_translate(cr_, dst.x, dst.y);
    // Maps the slice onto dst. With src x 10 and width 20, and dst x 100 and width 40, the scale
    // is 2: image column 10 lands at 100 and column 30 at 140.
    cairo_scale(cr_, dst.w / src.w, dst.h / src.h);
    cairo_set_source_surface(cr_, static_cast<const CairoImage&>(image).Surface(), -src.x, -src.y);
    // The pattern belongs to the context, so it is not destroyed here. Filter and extend can be
    // set only after the source is, as they are kept on the pattern.
    cairo_pattern_t* pattern = cairo_get_source(cr_);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    // Pad rather than fade to transparent at the slice edges.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_paint(cr_);
    cairo_restore(cr_);
}

void CairoCanvas::DrawText(const std::wstring& text, const RECT& r, const TextStyle& style) {
    if (text.empty() || IsEmpty(r) || (style.color >> 24) == 0)
        return;
    // Measured on one line first; that size lets WrapsInto decide whether a second, wrapped layout
    // is needed.
    PangoLayout* layout = MakeLayout(cr_, text, style, 0);
    SIZE size{};
    pango_layout_get_pixel_size(layout, &size.cx, &size.cy);
    const bool wrapped = WrapsInto(style, text, size, r);
    if (wrapped) {
        // pango aligns each of the lines within the width.
        g_object_unref(layout);
        layout = MakeLayout(cr_, text, style, Width(r));
        pango_layout_get_pixel_size(layout, &size.cx, &size.cy);
    }
    const POINT at = TextOrigin(style, size, wrapped, r);
    PushClip(r);
    SetColor(cr_, style.color);
    // Pango puts the layout's top left corner, not its baseline, at the current point.
    cairo_move_to(cr_, at.x, at.y);
    pango_cairo_show_layout(cr_, layout);
    PopClip();
    g_object_unref(layout);
}

SIZE MeasureText(const std::wstring& text, const TextStyle& style, int maxWidth) {
    SIZE s{};
    if (text.empty())
        return s;
    PangoLayout* layout =
        MakeLayout(MeasureContext(), text, style, style.wrap && maxWidth > 0 ? maxWidth : 0);
    pango_layout_get_pixel_size(layout, &s.cx, &s.cy);
    g_object_unref(layout);
    return s;
}

int UnknownGlyphs(const std::wstring& text, const TextStyle& style) {
    PangoLayout* layout = MakeLayout(MeasureContext(), text, style, 0);
    int n = pango_layout_get_unknown_glyphs_count(layout);
    g_object_unref(layout);
    return n;
}

std::string FontFacesFor(const std::wstring& text, const TextStyle& style) {
    PangoLayout* layout = MakeLayout(MeasureContext(), text, style, 0);
    std::string faces;
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    do {
        PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
        // A null run marks the end of a line. In a do-while loop, continue goes to the condition,
        // which still advances the iterator.
        if (!run)
            continue;
        PangoFontDescription* desc = pango_font_describe(run->item->analysis.font);
        // Without its size the description names just the face and its style. Faces are listed run
        // by run, so one may appear more than once.
        pango_font_description_unset_fields(desc, PANGO_FONT_MASK_SIZE);
        char* name = pango_font_description_to_string(desc);
        if (!faces.empty())
            faces += "|";
        faces += name;
        g_free(name);
        pango_font_description_free(desc);
    } while (pango_layout_iter_next_run(iter));
    pango_layout_iter_free(iter);
    g_object_unref(layout);
    return faces;
}

void EnsureFontFallback() {
    static std::once_flag once;
    std::call_once(once, [] {
        FcInit();
        FcConfig* config = FcConfigGetCurrent();
        if (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kAliasConfig),
                                            FcTrue)) {
            DUI_LOG_E("font alias for the layout face could not be loaded");
        }
    });
}

std::unique_ptr<CanvasImage> DecodePng(const std::string& bytes) {
    // The cursor may live on the stack, as cairo reads the stream to its end before it returns.
    std::pair<const std::string*, size_t> cursor(&bytes, 0);
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(&ReadFromString, &cursor);
    // On failure cairo returns an error surface rather than null, so the status is what to test,
    // and that surface is released like any other.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return std::make_unique<CairoImage>(surface);
}

bool PaintOffscreen(int width, int height, const std::function<void(Canvas&)>& paint,
                    std::vector<uint32_t>& premultiplied) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return false;
    }
    cairo_t* cr = cairo_create(surface);
    {
        // The inner scope ends the canvas, and with it any clips left open, before the context it
        // draws on is destroyed.
        CairoCanvas canvas(cr);
        paint(canvas);
    }
    cairo_destroy(cr);
    // Pending drawing must reach memory before the pixels are read directly.
    cairo_surface_flush(surface);
    premultiplied.resize(size_t(width) * height);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Cairo sets the length of a row in bytes, so rows are copied one at a time into the tightly
    // packed result.
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        std::memcpy(&premultiplied[size_t(y) * width], data + size_t(y) * stride,
                    size_t(width) * 4);
    }
    cairo_surface_destroy(surface);
    return true;
}

bool WritePngFile(int width, int height, const std::vector<uint32_t>& straight, const char* path) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return false;
    }
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        // The surface format holds premultiplied pixels while the input is straight, so each pixel
        // is converted on its way in.
        auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
        for (int x = 0; x < width; ++x)
            row[x] = Premultiply(straight[size_t(y) * width + x]);
    }
    // Tells cairo that the pixels were changed behind its back, so that it does not write from
    // stale data.
    cairo_surface_mark_dirty(surface);
    const bool ok = cairo_surface_write_to_png(surface, path) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

}  // namespace dui
