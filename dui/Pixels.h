// Straight and premultiplied 0xAARRGGBB pixels, converted both ways with one
// rounding rule (to the nearest value), so that a premultiplied pixel that is
// made straight and premultiplied again comes back unchanged.
#pragma once
#include <cstdint>

namespace dui {

inline uint32_t Premultiply(uint32_t straight) {
    const uint32_t a = straight >> 24;
    auto channel = [a](uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (channel((straight >> 16) & 0xFF) << 16) |
           (channel((straight >> 8) & 0xFF) << 8) | channel(straight & 0xFF);
}

// Fully transparent pixels become 0.
inline uint32_t Unpremultiply(uint32_t premultiplied) {
    const uint32_t a = premultiplied >> 24;
    if (a == 0)
        return 0;
    auto channel = [a](uint32_t c) {
        const uint32_t v = (c * 255 + a / 2) / a;
        return v > 255 ? 255u : v;
    };
    return (a << 24) | (channel((premultiplied >> 16) & 0xFF) << 16) |
           (channel((premultiplied >> 8) & 0xFF) << 8) | channel(premultiplied & 0xFF);
}

}  // namespace dui
