// Painting: the canvas that controls draw on, and the rules every backend
// shares. Controls say what and where (a fill, an image with its 9-slice
// corners and source rectangle, text with its font, colour, alignment and
// wrapping, a clip); the backend behind the canvas says how, with cairo and
// pango on Linux and GDI+ on Windows.
#pragma once
#include <cstdint>
#include <string>

#include "dui/Attributes.h"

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

// A decoded skin image; the skin source owns it, the backend draws it.
class DUI_API CanvasImage {
  public:
    virtual ~CanvasImage() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
};

// A rectangle in fractional pixels, for the slices of a scaled image.
struct Area {
    double x = 0, y = 0, w = 0, h = 0;
};

class DUI_API Canvas {
  public:
    virtual ~Canvas() = default;

    virtual void FillRect(const RECT& r, uint32_t argb) = 0;
    // A frame of that width drawn inside r.
    virtual void StrokeRect(const RECT& r, uint32_t argb, int width) = 0;
    // The part src of the image scaled onto dst and clipped there; past the
    // edges of src the image's border pixels repeat, so slices meet without a
    // fade. Both areas are non-empty.
    virtual void DrawImagePart(const CanvasImage& image, const Area& src, const Area& dst) = 0;
    // The text inside r, clipped there, by the rules of WrapsInto and
    // TextOrigin below.
    virtual void DrawText(const std::wstring& text, const RECT& r, const TextStyle& style) = 0;
    // Clips are nested: each one narrows the one around it until popped.
    virtual void PushClip(const RECT& r) = 0;
    virtual void PopClip() = 0;

    // Draws the skin image into dest: the corner margins unscaled, the middle
    // stretched. With a source rectangle only that part of the image is used.
    // Nothing is drawn for a missing image.
    void DrawImage(const ImageSpec& look, const RECT& dest);
};

// Clips the canvas to r for as long as it lives.
class ClipScope {
  public:
    ClipScope(Canvas& canvas, const RECT& r) : canvas_(canvas) { canvas_.PushClip(r); }
    ~ClipScope() { canvas_.PopClip(); }
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;

  private:
    Canvas& canvas_;
};

// ---- the text rules, the same for every backend ----

// One line of text: line breaks show as blanks, as a one-line label draws them.
std::wstring OneLine(const std::wstring& text);
bool HasLineBreak(const std::wstring& text);
// Wrapping text breaks into lines only where its one line (oneLine pixels)
// does not fit r, or holds its own line breaks, and r has room for a second
// line; otherwise it stays one line, like a label.
bool WrapsInto(const TextStyle& style, const std::wstring& text, SIZE oneLine, const RECT& r);
// Where text of that size starts in r. One line aligns by itself, and one too
// wide for its place starts at the left edge, so that what is cut off is the
// end, not both ends; wrapped lines start at the left and are aligned each
// within the width by the backend. Lines taller than r show from their top.
POINT TextOrigin(const TextStyle& style, SIZE size, bool wrapped, const RECT& r);

// ---- asked of the backend ----

// The pixel size of a skin image (0,0 when missing).
DUI_API SIZE ImageSize(const std::wstring& file);
// Width and height the text takes in that font: one line, or broken into lines
// of at most maxWidth pixels when the style wraps and maxWidth is given.
DUI_API SIZE MeasureText(const std::wstring& text, const TextStyle& style, int maxWidth = 0);

// How the text would be set: the number of characters no installed font
// carries, and the faces chosen, one "Family Weight" per run, joined by "|".
DUI_API int UnknownGlyphs(const std::wstring& text, const TextStyle& style);
DUI_API std::string FontFacesFor(const std::wstring& text, const TextStyle& style);

// Makes the layouts' font face resolve to installed fonts that carry Chinese,
// Japanese and Vietnamese, with real bold faces. Idempotent; called before the
// first text is laid out.
DUI_API void EnsureFontFallback();

}  // namespace dui
