/*
 * Draws rectangles, images and text through GDI+, and supplies the helpers that measure text,
 * decode PNG bytes, paint into memory and write PNG files. GDI+ has to be started before its
 * objects are made, so the helpers that create them call EnsureGdiplus first. MakeText chooses the
 * font and format for both measuring and drawing, which keeps the two in step. Decoded images and
 * painted surfaces hold premultiplied pixels, while WritePngFile takes straight ones. A canvas
 * borrows its graphics and keeps a stack of saved states, one for each open clip.
 */
#include "dui/gdiplus/GdiplusCanvas.h"

// clang-format off
#include "dui/DuiDefs.h"
#include <objidl.h>
#include <shlwapi.h>
#include <gdiplus.h>
// clang-format on

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "dui/CanvasBackend.h"
#include "dui/DuiLog.h"
#include "dui/Pixels.h"
#include "dui/Utf8.h"

namespace dui {

namespace {

using namespace Gdiplus;

// A decoded skin image: premultiplied pixels of our own, which the bitmap
// draws from.
class GdiplusImage : public CanvasImage {
  public:
    // The bitmap uses the vector's memory and does not copy it. So pixels_ must stay declared
    // before bitmap_, to be filled before the bitmap is made and freed after it is gone, and must
    // not be resized.
    GdiplusImage(int width, int height, std::vector<uint32_t> pixels)
        : width_(width),
          height_(height),
          pixels_(std::move(pixels)),
          bitmap_(std::make_unique<Bitmap>(width, height, width * 4, PixelFormat32bppPARGB,
                                           reinterpret_cast<BYTE*>(pixels_.data()))) {}
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    Bitmap* Get() const { return bitmap_.get(); }

  private:
    int width_;
    int height_;
    std::vector<uint32_t> pixels_;
    std::unique_ptr<Bitmap> bitmap_;
};

// Each cast keeps the low byte of the shifted value: 0x80FF0000 gives alpha 0x80, red 0xFF, green
// 0 and blue 0.
Color ColorOf(uint32_t argb) {
    return Color(static_cast<BYTE>(argb >> 24), static_cast<BYTE>(argb >> 16),
                 static_cast<BYTE>(argb >> 8), static_cast<BYTE>(argb));
}

// The styles are bit flags, so bold, italic and underline combine freely.
int FontStyleOf(const FontSpec& font) {
    int style = font.bold ? FontStyleBold : FontStyleRegular;
    if (font.italic)
        style |= FontStyleItalic;
    if (font.underline)
        style |= FontStyleUnderline;
    return style;
}

// The layout's face, or the system's sans-serif face where it is missing.
std::unique_ptr<FontFamily> FamilyOf(const FontSpec& font) {
    const std::wstring face = font.face.empty() ? FontSpec().face : font.face;
    // The constructor does not report a missing face; the status does. The generic family is a
    // shared object of GDI+, so a clone is taken for the unique_ptr to own.
    auto family = std::make_unique<FontFamily>(face.c_str());
    if (family->GetLastStatus() != Ok)
        family.reset(FontFamily::GenericSansSerif()->Clone());
    return family;
}

// What a GDI+ text call needs besides the text. Measuring and drawing with the same setup is what
// makes the measured size fit the drawn text.
struct TextSetup {
    std::unique_ptr<FontFamily> family;
    std::unique_ptr<Font> font;
    std::unique_ptr<StringFormat> format;
};

// The font and the format of the text: one line (line breaks as blanks), or
// lines broken at words within wrapWidth and aligned there.
TextSetup MakeText(Graphics& g, const TextStyle& style, int wrapWidth) {
    TextSetup t;
    t.family = FamilyOf(style.font);
    const int size = std::clamp(style.font.size, 1, 512);
    // UnitPixel keeps the size independent of the resolution of the graphics.
    t.font = std::make_unique<Font>(t.family.get(), static_cast<REAL>(size),
                                    FontStyleOf(style.font), UnitPixel);
    // Typographic: no padding of a sixth of an em around the text.
    t.format.reset(StringFormat::GenericTypographic()->Clone());
    // Trailing blanks count towards the width, which GDI+ would otherwise leave out. NoClip lets
    // glyphs reach past the layout rectangle; DrawText sets its own clip.
    INT flags = StringFormatFlagsMeasureTrailingSpaces | StringFormatFlagsNoClip;
    if (wrapWidth <= 0)
        flags |= StringFormatFlagsNoWrap;
    // Replaces the flags that the cloned format came with instead of adding to them.
    t.format->SetFormatFlags(flags);
    t.format->SetTrimming(StringTrimmingNone);
    // A single line needs no alignment here, as TextOrigin gives its starting point.
    if (wrapWidth > 0) {
        t.format->SetAlignment(style.align == kAlignCenter  ? StringAlignmentCenter
                               : style.align == kAlignRight ? StringAlignmentFar
                                                            : StringAlignmentNear);
    }
    // Greyscale antialiasing keeps the alpha of a layered window right; the
    // layouts' 1 and 2 ask for none.
    g.SetTextRenderingHint(style.renderHint == 1 || style.renderHint == 2
                               ? TextRenderingHintSingleBitPerPixelGridFit
                               : TextRenderingHintAntiAliasGridFit);
    return t;
}

SIZE Measure(Graphics& g, const std::wstring& text, const TextSetup& t, int wrapWidth) {
    RectF bounds;
    if (wrapWidth > 0) {
        // The height of a million pixels is a bound that text does not reach in practice, so the
        // lines are limited by the width alone.
        g.MeasureString(text.c_str(), static_cast<INT>(text.size()), t.font.get(),
                        RectF(0, 0, static_cast<REAL>(wrapWidth), 1.0e6f), t.format.get(), &bounds);
    } else {
        g.MeasureString(text.c_str(), static_cast<INT>(text.size()), t.font.get(), PointF(0, 0),
                        t.format.get(), &bounds);
    }
    SIZE s{};
    // Rounded up so that the whole-pixel box is not smaller than the text: a width of 41.2 becomes
    // 42. The height is at least that of one line of the font.
    s.cx = static_cast<LONG>(std::ceil(bounds.Width));
    s.cy = static_cast<LONG>(std::ceil(std::max(bounds.Height, t.font->GetHeight(&g))));
    return s;
}

// A graphics to measure text in, kept for the process.
Graphics& MeasureGraphics() {
    // Allocated and not deleted, so no GDI+ object is torn down among the statics at exit. The
    // first call creates GDI+ objects, so EnsureGdiplus must have succeeded before it.
    static Bitmap* bitmap = new Bitmap(1, 1, PixelFormat32bppPARGB);
    static Graphics* graphics = new Graphics(bitmap);
    return *graphics;
}

void Prepare(Graphics& g) {
    // Pixel centres on the half pixel, as the images and the layout assume.
    g.SetPixelOffsetMode(PixelOffsetModeHalf);
    // Source-over blends what is drawn with the pixels already there by its alpha. Without
    // smoothing, rectangle edges stay sharp.
    g.SetCompositingMode(CompositingModeSourceOver);
    g.SetSmoothingMode(SmoothingModeNone);
}

bool EncoderOf(const wchar_t* mime, CLSID& clsid) {
    UINT count = 0, bytes = 0;
    if (GetImageEncodersSize(&count, &bytes) != Ok || bytes == 0)
        return false;
    // Sized by the byte count, not by count entries: the strings that the entries point to, such
    // as MimeType, lie in the same buffer.
    std::vector<unsigned char> buffer(bytes);
    auto* codecs = reinterpret_cast<ImageCodecInfo*>(buffer.data());
    if (GetImageEncoders(count, bytes, codecs) != Ok)
        return false;
    for (UINT i = 0; i < count; ++i) {
        if (std::wcscmp(codecs[i].MimeType, mime) == 0) {
            // Written only on a match; on every false return clsid keeps what it held.
            clsid = codecs[i].Clsid;
            return true;
        }
    }
    return false;
}

}  // namespace

bool EnsureGdiplus() {
    // Started once and never shut down: images of the skin live until the
    // process ends, and the end of the process frees GDI+ too.
    static bool ok = [] {
        ULONG_PTR token = 0;
        GdiplusStartupInput input;
        return GdiplusStartup(&token, &input, nullptr) == Ok;
    }();
    // The result of the first attempt is kept, so a failed start is not tried again.
    return ok;
}

GdiplusCanvas::GdiplusCanvas(Graphics& graphics) : g_(graphics) {
    // These modes are set outside any saved state, so they remain on the caller's graphics after
    // the canvas is gone.
    Prepare(g_);
}

GdiplusCanvas::~GdiplusCanvas() {
    // Restores the states still open, last one first, so the graphics is left without the canvas's
    // clips.
    while (!states_.empty())
        PopClip();
}

void GdiplusCanvas::PushClip(const RECT& r) {
    // The state is saved before the clip is narrowed, so restoring it brings back the wider clip.
    // Intersecting keeps a nested clip inside the outer one.
    states_.push_back(g_.Save());
    g_.SetClip(Rect(r.left, r.top, Width(r), Height(r)), CombineModeIntersect);
}

void GdiplusCanvas::PopClip() {
    // A pop without a push does nothing, as back() on an empty vector is undefined.
    if (states_.empty())
        return;
    g_.Restore(states_.back());
    states_.pop_back();
}

void GdiplusCanvas::FillRect(const RECT& r, uint32_t argb) {
    if ((argb >> 24) == 0 || IsEmpty(r))
        return;
    SolidBrush brush(ColorOf(argb));
    g_.FillRectangle(&brush, Rect(r.left, r.top, Width(r), Height(r)));
}

void GdiplusCanvas::StrokeRect(const RECT& r, uint32_t argb, int width) {
    if ((argb >> 24) == 0 || width <= 0 || IsEmpty(r))
        return;
    // The band of that width just inside the edges, as four fills that never
    // overlap: a pen's far edges land a pixel outside under some GDI+ (wine's
    // drops the right and bottom lines), fills are exact everywhere.
    SolidBrush brush(ColorOf(argb));
    const int w = Width(r), h = Height(r);
    // Top and left take their share first, and bottom and right get what remains. With a height of
    // 5 and a width of 3, top is 3, bottom is 2 and side is 0, so no row is filled twice; a
    // half-transparent colour would show darker there.
    const int top = std::min(width, h), bottom = std::min(width, h - top);
    const int left = std::min(width, w), right = std::min(width, w - left);
    const int side = h - top - bottom;
    g_.FillRectangle(&brush, Rect(r.left, r.top, w, top));
    if (bottom > 0)
        g_.FillRectangle(&brush, Rect(r.left, r.bottom - bottom, w, bottom));
    // The side bands fill only the rows between top and bottom, which keeps the corners from being
    // painted again.
    if (side > 0) {
        g_.FillRectangle(&brush, Rect(r.left, r.top + top, left, side));
        if (right > 0)
            g_.FillRectangle(&brush, Rect(r.right - right, r.top + top, right, side));
    }
}

void GdiplusCanvas::DrawImagePart(const CanvasImage& image, const Area& src, const Area& dst) {
    // The saved state covers the clip and the interpolation mode, so the Restore at the end undoes
    // both.
    GraphicsState state = g_.Save();
    const RectF to(static_cast<REAL>(dst.x), static_cast<REAL>(dst.y), static_cast<REAL>(dst.w),
                   static_cast<REAL>(dst.h));
    g_.SetClip(to, CombineModeIntersect);
    // Bilinear: the higher qualities are not all there under every GDI+.
    g_.SetInterpolationMode(InterpolationModeBilinear);
    // Past the slice's edges its border pixels show again rather than a fade
    // to transparent.
    ImageAttributes attributes;
    // Sampling outside the slice meets a mirrored copy of the image, so the neighbour of a border
    // pixel is that pixel again.
    attributes.SetWrapMode(WrapModeTileFlipXY);
    g_.DrawImage(static_cast<const GdiplusImage&>(image).Get(), to, static_cast<REAL>(src.x),
                 static_cast<REAL>(src.y), static_cast<REAL>(src.w), static_cast<REAL>(src.h),
                 UnitPixel, &attributes);
    g_.Restore(state);
}

void GdiplusCanvas::DrawText(const std::wstring& text, const RECT& r, const TextStyle& style) {
    if (text.empty() || IsEmpty(r) || (style.color >> 24) == 0)
        return;
    const std::wstring line = OneLine(text);
    TextSetup t = MakeText(g_, style, 0);
    SIZE size = Measure(g_, line, t, 0);
    // Decided from the one-line size but on the original text, since line has already been through
    // OneLine.
    const bool wrapped = WrapsInto(style, text, size, r);
    if (wrapped) {
        // The one-line format forbids wrapping and has no alignment, so the setup is made anew for
        // the width of r and the text measured again.
        t = MakeText(g_, style, Width(r));
        size = Measure(g_, text, t, Width(r));
    }
    const POINT at = TextOrigin(style, size, wrapped, r);
    SolidBrush brush(ColorOf(style.color));
    PushClip(r);
    if (wrapped) {
        // The rectangle is as wide as r, so the format can align each line within it; its height
        // is the one just measured.
        g_.DrawString(text.c_str(), static_cast<INT>(text.size()), t.font.get(),
                      RectF(static_cast<REAL>(at.x), static_cast<REAL>(at.y),
                            static_cast<REAL>(Width(r)), static_cast<REAL>(size.cy)),
                      t.format.get(), &brush);
    } else {
        g_.DrawString(line.c_str(), static_cast<INT>(line.size()), t.font.get(),
                      PointF(static_cast<REAL>(at.x), static_cast<REAL>(at.y)), t.format.get(),
                      &brush);
    }
    PopClip();
}

bool PaintPremultiplied(uint32_t* pixels, int width, int height,
                        const std::function<void(Canvas&)>& paint) {
    if (!EnsureGdiplus() || !pixels || width <= 0 || height <= 0)
        return false;
    // Drawing blends with what the buffer holds, so it must start fully transparent.
    std::memset(pixels, 0, size_t(width) * height * 4);
    // The surface draws straight into the caller's pixels, with rows of width * 4 bytes and no
    // padding. The buffer must hold width * height values and outlive the surface.
    Bitmap surface(width, height, width * 4, PixelFormat32bppPARGB,
                   reinterpret_cast<BYTE*>(pixels));
    if (surface.GetLastStatus() != Ok)
        return false;
    Graphics g(&surface);
    if (g.GetLastStatus() != Ok)
        return false;
    {
        // The canvas ends in its own scope, closing any open clips while the graphics still
        // exists.
        GdiplusCanvas canvas(g);
        paint(canvas);
    }
    // Waits for the drawing to finish, as the caller reads the pixels once this returns.
    g.Flush(FlushIntentionSync);
    return true;
}

std::unique_ptr<CanvasImage> DecodePng(const std::string& bytes) {
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Bitmap::FromStream reads other formats too, so the signature check keeps this to PNG. The
    // length is tested before memcmp reads the eight bytes, and the upper limit keeps the size
    // within the UINT passed below.
    if (!EnsureGdiplus() || bytes.size() < sizeof kSignature ||
        std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0 || bytes.size() > 0x7FFFFFFF)
        return nullptr;
    IStream* stream = SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()),
                                        static_cast<UINT>(bytes.size()));
    if (!stream)
        return nullptr;
    std::unique_ptr<CanvasImage> result;
    std::unique_ptr<Bitmap> decoded(Bitmap::FromStream(stream));
    if (decoded && decoded->GetLastStatus() == Ok) {
        const int w = static_cast<int>(decoded->GetWidth());
        const int h = static_cast<int>(decoded->GetHeight());
        BitmapData data{};
        Rect all(0, 0, w, h);
        // With at most 16384 pixels a side, a row is at most 65536 bytes and an image at most 1
        // GiB, so the int arithmetic for the stride cannot overflow.
        if (w > 0 && h > 0 && w <= 16384 && h <= 16384 &&
            decoded->LockBits(&all, ImageLockModeRead, PixelFormat32bppARGB, &data) == Ok) {
            std::vector<uint32_t> pixels(size_t(w) * h);
            for (int y = 0; y < h; ++y) {
                // The stride is in bytes and can be negative for an image stored bottom up, so the
                // row offset is worked out in a signed type.
                const auto* row = reinterpret_cast<const uint32_t*>(
                    static_cast<const unsigned char*>(data.Scan0) + ptrdiff_t(y) * data.Stride);
                for (int x = 0; x < w; ++x)
                    pixels[size_t(y) * w + x] = Premultiply(row[x]);
            }
            decoded->UnlockBits(&data);
            result = std::make_unique<GdiplusImage>(w, h, std::move(pixels));
        }
    }
    // GDI+ may read from the stream for as long as the bitmap lives, so the bitmap goes first.
    decoded.reset();
    stream->Release();
    return result;
}

bool PaintOffscreen(int width, int height, const std::function<void(Canvas&)>& paint,
                    std::vector<uint32_t>& premultiplied) {
    if (width <= 0 || height <= 0)
        return false;
    premultiplied.assign(size_t(width) * height, 0);
    return PaintPremultiplied(premultiplied.data(), width, height, paint);
}

bool WritePngFile(int width, int height, const std::vector<uint32_t>& straight, const char* path) {
    CLSID png;
    if (!EnsureGdiplus() || width <= 0 || height <= 0 || !EncoderOf(L"image/png", png))
        return false;
    // The bitmap wants writable memory, so it gets a copy. The pixels stay straight, which is what
    // PixelFormat32bppARGB means.
    std::vector<uint32_t> pixels = straight;
    Bitmap bitmap(width, height, width * 4, PixelFormat32bppARGB,
                  reinterpret_cast<BYTE*>(pixels.data()));
    return bitmap.Save(Utf8ToWide(path).c_str(), &png, nullptr) == Ok;
}

SIZE MeasureText(const std::wstring& text, const TextStyle& style, int maxWidth) {
    SIZE s{};
    if (text.empty() || !EnsureGdiplus())
        return s;
    Graphics& g = MeasureGraphics();
    // Wrapping needs both the style and a positive maxWidth; otherwise 0 selects one line, and the
    // text passes through OneLine to match.
    const int wrap = style.wrap && maxWidth > 0 ? maxWidth : 0;
    TextSetup t = MakeText(g, style, wrap);
    return Measure(g, wrap > 0 ? text : OneLine(text), t, wrap);
}

int UnknownGlyphs(const std::wstring& text, const TextStyle& style) {
    // The characters the layout's face itself lacks (the system may still
    // link another font in for them).
    HDC dc = CreateCompatibleDC(nullptr);
    // When the system cannot be asked, here or in the call below, the whole text counts as
    // unknown.
    if (!dc)
        return static_cast<int>(text.size());
    const std::wstring face = style.font.face.empty() ? FontSpec().face : style.font.face;
    // A negative height asks for the character height rather than the cell height, which includes
    // internal leading. That matches the pixel size MakeText uses.
    HFONT font =
        CreateFontW(-std::max(1, style.font.size), 0, 0, 0, style.font.bold ? FW_BOLD : FW_NORMAL,
                    style.font.italic, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, face.c_str());
    HGDIOBJ old = SelectObject(dc, font);
    std::vector<WORD> glyphs(text.size() + 1);
    int unknown = 0;
    if (GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()), glyphs.data(),
                         GGI_MARK_NONEXISTING_GLYPHS) != GDI_ERROR) {
        // Glyphs the face lacks are marked 0xFFFF. Blanks and control characters are not counted,
        // so a line break does not appear as a missing glyph.
        for (size_t i = 0; i < text.size(); ++i)
            unknown += glyphs[i] == 0xFFFF && text[i] > L' ';
    } else {
        unknown = static_cast<int>(text.size());
    }
    // The font is taken out of the context before it is deleted, since GDI objects must not be
    // deleted while selected.
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    return unknown;
}

std::string FontFacesFor(const std::wstring& text, const TextStyle& style) {
    (void)text;
    if (!EnsureGdiplus())
        return std::string();
    // Names the one family the style resolves to, whatever the text; where the layout's face is
    // missing, that is the generic sans-serif.
    std::unique_ptr<FontFamily> family = FamilyOf(style.font);
    WCHAR name[LF_FACESIZE] = {};
    family->GetFamilyName(name);
    return WideToUtf8(name) + (style.font.bold ? " Bold" : " Regular");
}

void EnsureFontFallback() {
    // The system resolves the layouts' face itself (a wine prefix for tests
    // maps it in its registry).
}

}  // namespace dui
