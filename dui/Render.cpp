#include "dui/Render.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "dui/DuiLog.h"
#include "dui/SkinSource.h"
#include "dui/Utf8.h"

namespace dui {

namespace {

void SetColor(cairo_t* cr, uint32_t argb) {
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                          (argb & 0xFF) / 255.0, ((argb >> 24) & 0xFF) / 255.0);
}

// Copies the part (sx,sy,sw,sh) of the image onto (dx,dy,dw,dh), scaled.
void Blit(cairo_t* cr, cairo_surface_t* image, double sx, double sy, double sw, double sh,
          double dx, double dy, double dw, double dh) {
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
        return;
    cairo_save(cr);
    cairo_rectangle(cr, dx, dy, dw, dh);
    cairo_clip(cr);
    cairo_translate(cr, dx, dy);
    cairo_scale(cr, dw / sw, dh / sh);
    cairo_set_source_surface(cr, image, -sx, -sy);
    cairo_pattern_t* pattern = cairo_get_source(cr);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    // Pad rather than fade to transparent at the slice edges.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_restore(cr);
}

const char kAliasConfig[] =
    "<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"fonts.dtd\"><fontconfig>"
    "<alias binding=\"same\"><family>\xe5\xbe\xae\xe8\xbd\xaf\xe9\x9b\x85\xe9\xbb\x91</family>"
    "<prefer><family>Noto Sans CJK SC</family><family>WenQuanYi Micro Hei</family>"
    "<family>DejaVu Sans</family></prefer></alias>"
    "</fontconfig>";

bool HasKana(const std::wstring& text) {
    for (wchar_t c : text) {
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
    face += ",Noto Sans CJK SC,WenQuanYi Micro Hei,DejaVu Sans";
    pango_font_description_set_family(desc, face.c_str());
    int size = font.size < 1 ? 1 : (font.size > 512 ? 512 : font.size);
    pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
    pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    if (font.italic)
        pango_font_description_set_style(desc, PANGO_STYLE_ITALIC);
    return desc;
}

bool HasLineBreak(const std::wstring& text) {
    return text.find_first_of(L"\r\n\u2028\u2029") != std::wstring::npos;
}

// One line of text: line breaks show as blanks, as a one-line label draws them.
std::wstring OneLine(const std::wstring& text) {
    std::wstring line = text;
    for (wchar_t& c : line) {
        if (c == L'\r' || c == L'\n' || c == L'\u2028' || c == L'\u2029')
            c = L' ';
    }
    return line;
}

// A layout of the text on one line when wrapWidth is 0, else broken into
// lines of at most wrapWidth pixels (at its own line breaks too) and aligned
// within that width.
PangoLayout* MakeLayout(cairo_t* cr, const std::wstring& text, const TextStyle& style,
                        int wrapWidth) {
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
    pango_layout_context_changed(layout);
    cairo_font_options_destroy(options);

    PangoFontDescription* desc = MakeFont(style.font, text);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    std::string utf8 = WideToUtf8(wrapWidth > 0 ? text : OneLine(text));
    pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
    if (style.font.underline) {
        PangoAttrList* attrs = pango_attr_list_new();
        pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
    }
    if (wrapWidth > 0) {
        pango_layout_set_width(layout, wrapWidth * PANGO_SCALE);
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
        cairo_surface_t* surface;
        cairo_t* cr;
    };
    static Context context;
    return context.cr;
}

}  // namespace

void FillRect(cairo_t* cr, const RECT& r, uint32_t argb) {
    if ((argb >> 24) == 0 || IsEmpty(r))
        return;
    SetColor(cr, argb);
    cairo_rectangle(cr, r.left, r.top, Width(r), Height(r));
    cairo_fill(cr);
}

void StrokeRect(cairo_t* cr, const RECT& r, uint32_t argb, int width) {
    if ((argb >> 24) == 0 || width <= 0 || IsEmpty(r))
        return;
    SetColor(cr, argb);
    cairo_set_line_width(cr, width);
    cairo_rectangle(cr, r.left + width / 2.0, r.top + width / 2.0, Width(r) - width,
                    Height(r) - width);
    cairo_stroke(cr);
}

SIZE ImageSize(const std::wstring& file) {
    SIZE s;
    cairo_surface_t* image = file.empty() ? nullptr : GetSkinImage(file);
    if (image) {
        s.cx = cairo_image_surface_get_width(image);
        s.cy = cairo_image_surface_get_height(image);
    }
    return s;
}

void DrawImage(cairo_t* cr, const ImageSpec& look, const RECT& dest) {
    if (look.file.empty() || IsEmpty(dest))
        return;
    cairo_surface_t* image = GetSkinImage(look.file);
    if (!image)
        return;
    double iw = cairo_image_surface_get_width(image);
    double ih = cairo_image_surface_get_height(image);
    double sx = 0, sy = 0, sw = iw, sh = ih;
    if (look.hasSource) {
        sx = std::max(0, look.source.left);
        sy = std::max(0, look.source.top);
        sw = std::min<double>(look.source.right, iw) - sx;
        sh = std::min<double>(look.source.bottom, ih) - sy;
        if (sw <= 0 || sh <= 0)
            return;
    }
    const RECT& c = look.corner;
    double cl = std::max(0, c.left), ct = std::max(0, c.top);
    double cr_ = std::max(0, c.right), cb = std::max(0, c.bottom);
    double dx = dest.left, dy = dest.top, dw = Width(dest), dh = Height(dest);
    if (cl + cr_ >= sw || ct + cb >= sh || (cl == 0 && ct == 0 && cr_ == 0 && cb == 0)) {
        Blit(cr, image, sx, sy, sw, sh, dx, dy, dw, dh);
        return;
    }
    // Corners keep their size unless the destination is smaller than both together.
    double scaleX = std::min(1.0, dw / (cl + cr_));
    double scaleY = std::min(1.0, dh / (ct + cb));
    double dl = cl * scaleX, dr = cr_ * scaleX, dt = ct * scaleY, db = cb * scaleY;
    // Squeezed corners meet on a whole pixel: two slices that each covered part
    // of one pixel would leave it lighter than both.
    if (scaleX < 1) {
        dl = std::round(dl);
        dr = dw - dl;
    }
    if (scaleY < 1) {
        dt = std::round(dt);
        db = dh - dt;
    }
    const double sxs[3] = {sx, sx + cl, sx + sw - cr_};
    const double sws[3] = {cl, sw - cl - cr_, cr_};
    const double sys[3] = {sy, sy + ct, sy + sh - cb};
    const double shs[3] = {ct, sh - ct - cb, cb};
    const double dxs[3] = {dx, dx + dl, dx + dw - dr};
    const double dws[3] = {dl, dw - dl - dr, dr};
    const double dys[3] = {dy, dy + dt, dy + dh - db};
    const double dhs[3] = {dt, dh - dt - db, db};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            Blit(cr, image, sxs[col], sys[row], sws[col], shs[row], dxs[col], dys[row], dws[col],
                 dhs[row]);
        }
    }
}

void DrawText(cairo_t* cr, const std::wstring& text, const RECT& r, const TextStyle& style) {
    if (text.empty() || IsEmpty(r) || (style.color >> 24) == 0)
        return;
    const int width = Width(r), height = Height(r);
    PangoLayout* layout = MakeLayout(cr, text, style, 0);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    // Wrapping text breaks into lines only where one line will not do and the
    // rectangle has room for a second line; otherwise it stays one line, like
    // a label. Its lines are then aligned by pango within the width.
    const bool wrapped = style.wrap && (w > width || HasLineBreak(text)) && height >= 2 * h;
    if (wrapped) {
        g_object_unref(layout);
        layout = MakeLayout(cr, text, style, width);
        pango_layout_get_pixel_size(layout, &w, &h);
    }
    int x = r.left;
    // One line aligns by hand; one too wide for its place starts at the left
    // edge, so that what is cut off is the end, not both ends.
    if (!wrapped && w < width) {
        if (style.align == kAlignCenter) {
            x = r.left + (width - w) / 2;
        } else if (style.align == kAlignRight) {
            x = r.right - w;
        }
    }
    int y = r.top;
    // Lines taller than the place show from their top.
    if (h < height || !wrapped) {
        if (style.valign == kAlignVCenter) {
            y = r.top + static_cast<int>(std::floor((height - h) / 2.0));
        } else if (style.valign == kAlignBottom) {
            y = r.bottom - h;
        }
    }
    cairo_save(cr);
    cairo_rectangle(cr, r.left, r.top, width, height);
    cairo_clip(cr);
    SetColor(cr, style.color);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
}

SIZE MeasureText(const std::wstring& text, const TextStyle& style, int maxWidth) {
    SIZE s;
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
        if (!run)
            continue;
        PangoFontDescription* desc = pango_font_describe(run->item->analysis.font);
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

}  // namespace dui
