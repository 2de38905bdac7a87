// Drawing primitives over cairo and pango: solid fills, images with a 9-slice
// corner, and text in a layout font, so that controls only say what and where.
#pragma once
#include <cstdint>
#include <string>

#include "dui/Attributes.h"

typedef struct _cairo cairo_t;

namespace dui {

struct FontSpec {
    std::wstring face = L"\u5fae\u8f6f\u96c5\u9ed1";
    int size = 12;  // pixels
    bool bold = false;
    bool underline = false;
    bool italic = false;
};

enum TextAlign { kAlignLeft = 0, kAlignCenter = 1, kAlignRight = 2 };
enum TextVAlign { kAlignTop = 0, kAlignVCenter = 1, kAlignBottom = 2 };

struct TextStyle {
    FontSpec font;
    uint32_t color = 0xFF000000u;
    TextAlign align = kAlignLeft;
    TextVAlign valign = kAlignVCenter;
    // False: one line, clipped at its rectangle. True: breaks into lines
    // where one line will not do and the rectangle has room for two.
    bool wrap = false;
    int renderHint = 0;  // rhaa: 0 default, 1-2 no antialias, 3-5 antialias
};

void FillRect(cairo_t* cr, const RECT& r, uint32_t argb);
void StrokeRect(cairo_t* cr, const RECT& r, uint32_t argb, int width);
// Draws the image into dest: the corner margins unscaled, the middle stretched.
// With a source rectangle only that part of the image is used. Nothing is
// drawn for a missing image.
void DrawImage(cairo_t* cr, const ImageSpec& look, const RECT& dest);
// The pixel size of an image (0,0 when missing).
SIZE ImageSize(const std::wstring& file);
// Draws the text inside r, clipped there. Line breaks in one-line text show as
// blanks; one line wider than r starts at its left edge whatever the alignment.
void DrawText(cairo_t* cr, const std::wstring& text, const RECT& r, const TextStyle& style);
// Width and height the text takes in that font: one line, or broken into lines
// of at most maxWidth pixels when the style wraps and maxWidth is given.
SIZE MeasureText(const std::wstring& text, const TextStyle& style, int maxWidth = 0);

// How the text would be set: the number of characters no installed font
// carries, and the faces chosen, one "Family Weight" per run, joined by "|".
int UnknownGlyphs(const std::wstring& text, const TextStyle& style);
std::string FontFacesFor(const std::wstring& text, const TextStyle& style);

// Makes the layouts' font face resolve to installed fonts that carry Chinese,
// Japanese and Vietnamese, with real bold faces. Idempotent; called before the
// first text is laid out.
void EnsureFontFallback();

}  // namespace dui
