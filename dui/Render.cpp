/*
 * Turns skin images and measured text into positions for the drawing backend. DrawImage gets the
 * picture from SkinSource, cuts it into up to nine slices and passes each non-empty one to
 * DrawImagePart. The text functions keep no state: WrapsInto chooses between one line and several
 * from a size measured beforehand, and TextOrigin takes such a choice as its wrapped argument.
 */
#include "dui/Render.h"

#include <algorithm>
#include <cmath>

#include "dui/SkinSource.h"

namespace dui {

void Canvas::DrawImage(const ImageSpec& look, const RECT& dest) {
    if (look.file.empty() || IsEmpty(dest))
        return;
    const CanvasImage* image = SkinSource::Get().Image(look.file);
    if (!image)
        return;
    const double iw = image->Width();
    const double ih = image->Height();
    double sx = 0, sy = 0, sw = iw, sh = ih;
    if (look.hasSource) {
        sx = std::max<int>(0, look.source.left);
        sy = std::max<int>(0, look.source.top);
        sw = std::min<double>(look.source.right, iw) - sx;
        sh = std::min<double>(look.source.bottom, ih) - sy;
        if (sw <= 0 || sh <= 0)
            return;
    }
    auto blit = [&](double x, double y, double w, double h, double dx, double dy, double dw,
                    double dh) {
        if (w <= 0 || h <= 0 || dw <= 0 || dh <= 0)
            return;
        DrawImagePart(*image, Area{x, y, w, h}, Area{dx, dy, dw, dh});
    };
    const RECT& c = look.corner;
    const double cl = std::max<int>(0, c.left), ct = std::max<int>(0, c.top);
    const double cr = std::max<int>(0, c.right), cb = std::max<int>(0, c.bottom);
    const double dx = dest.left, dy = dest.top, dw = Width(dest), dh = Height(dest);
    // Corners that leave no middle in the source, or no corners at all, fall back to stretching
    // the whole source part.
    if (cl + cr >= sw || ct + cb >= sh || (cl == 0 && ct == 0 && cr == 0 && cb == 0)) {
        blit(sx, sy, sw, sh, dx, dy, dw, dh);
        return;
    }
    // Corners keep their size unless the destination is smaller than both together.
    const double scaleX = std::min(1.0, dw / (cl + cr));
    // Margins of 0 on both sides are fine here: the division of doubles gives infinity and min
    // brings the scale back to 1.
    const double scaleY = std::min(1.0, dh / (ct + cb));
    double dl = cl * scaleX, dr = cr * scaleX, dt = ct * scaleY, db = cb * scaleY;
    // Squeezed corners meet on a whole pixel: two slices that each covered part
    // of one pixel would leave it lighter than both.
    if (scaleX < 1) {
        // Corners of 10 and 10 in a width of 15 scale to 7.5 each; they become 8 and 7, and the
        // middle, now 0 wide, is skipped by blit.
        dl = std::round(dl);
        dr = dw - dl;
    }
    if (scaleY < 1) {
        dt = std::round(dt);
        db = dh - dt;
    }
    // Columns and rows run start, middle, end. A source 30 wide with corners of 10, drawn 100
    // wide, maps columns at 0, 10, 20 onto 0, 10, 90, with widths 10, 80, 10.
    const double sxs[3] = {sx, sx + cl, sx + sw - cr};
    const double sws[3] = {cl, sw - cl - cr, cr};
    const double sys[3] = {sy, sy + ct, sy + sh - cb};
    const double shs[3] = {ct, sh - ct - cb, cb};
    const double dxs[3] = {dx, dx + dl, dx + dw - dr};
    const double dws[3] = {dl, dw - dl - dr, dr};
    const double dys[3] = {dy, dy + dt, dy + dh - db};
    const double dhs[3] = {dt, dh - dt - db, db};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col)
            blit(sxs[col], sys[row], sws[col], shs[row], dxs[col], dys[row], dws[col], dhs[row]);
    }
}

// Each break character becomes its own blank, so the length stays the same and a CR LF pair gives
// two blanks.
std::wstring OneLine(const std::wstring& text) {
    std::wstring line = text;
    for (wchar_t& c : line) {
        if (c == L'\r' || c == L'\n' || c == L'\u2028' || c == L'\u2029')
            c = L' ';
    }
    return line;
}

bool HasLineBreak(const std::wstring& text) {
    return text.find_first_of(L"\r\n\u2028\u2029") != std::wstring::npos;
}

bool WrapsInto(const TextStyle& style, const std::wstring& text, SIZE oneLine, const RECT& r) {
    return style.wrap && (oneLine.cx > Width(r) || HasLineBreak(text)) &&
           Height(r) >= 2 * oneLine.cy;
}

POINT TextOrigin(const TextStyle& style, SIZE size, bool wrapped, const RECT& r) {
    const int width = Width(r), height = Height(r);
    POINT p{};
    p.x = r.left;
    if (!wrapped && size.cx < width) {
        if (style.align == kAlignCenter) {
            p.x = r.left + (width - size.cx) / 2;
        } else if (style.align == kAlignRight) {
            p.x = r.right - size.cx;
        }
    }
    p.y = r.top;
    if (size.cy < height || !wrapped) {
        if (style.valign == kAlignVCenter) {
            // Floor rounds the same way when the text is taller than r: height 15 and text 18 give
            // -2, where integer division would give -1.
            p.y = r.top + static_cast<int>(std::floor((height - size.cy) / 2.0));
        } else if (style.valign == kAlignBottom) {
            p.y = r.bottom - size.cy;
        }
    }
    return p;
}

SIZE ImageSize(const std::wstring& file) {
    SIZE s{};
    const CanvasImage* image = file.empty() ? nullptr : SkinSource::Get().Image(file);
    if (image) {
        s.cx = image->Width();
        s.cy = image->Height();
    }
    return s;
}

}  // namespace dui
