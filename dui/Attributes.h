// Reading attribute values of the layout dialect: numbers, rectangles, colours,
// booleans, attribute lists and the parts of an image description. Every
// reader is total: bad text gives a default, sizes are kept in a sane range.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dui/DuiDefs.h"

namespace dui {

// No window or control is bigger than this; larger numbers are clamped so that
// a hostile layout cannot make us allocate huge surfaces.
constexpr int kMaxExtent = 4096;

DUI_API int ParseInt(const std::wstring& text, int fallback = 0);
// A size: clamped to 0..kMaxExtent.
DUI_API int ParseSize(const std::wstring& text);
// "l,t,r,b"; each value clamped to -kMaxExtent..kMaxExtent; missing parts are 0.
DUI_API RECT ParseRect(const std::wstring& text);
DUI_API SIZE ParseSizePair(const std::wstring& text);
// "0xAARRGGBB", "#AARRGGBB" or "#RRGGBB" (opaque); anything else is 0 (nothing drawn).
DUI_API uint32_t ParseColor(const std::wstring& text);
DUI_API bool ParseBool(const std::wstring& text);

// name="value" pairs; a value runs to the next double quote.
DUI_API std::vector<std::pair<std::wstring, std::wstring>> ParseAttributeList(
    const std::wstring& list);

// An image description: either a bare file name or file='..' corner='..'
// source='..' (each in single quotes).
struct ImageSpec {
    std::wstring file;
    RECT corner{};
    RECT source{};
    bool hasSource = false;
};
DUI_API ImageSpec ParseImageSpec(const std::wstring& text);

inline int Width(const RECT& r) {
    return r.right - r.left;
}
inline int Height(const RECT& r) {
    return r.bottom - r.top;
}
inline bool Contains(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}
inline bool IsEmpty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

}  // namespace dui
