// Inside the library only: what each drawing backend provides besides its
// canvas. The build picks one backend (cairo and pango, or GDI+).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dui/Render.h"

namespace dui {

// A PNG file's bytes decoded for drawing; null when they are not a usable PNG.
std::unique_ptr<CanvasImage> DecodePng(const std::string& bytes);

// Runs paint on a canvas over a transparent image of width by height pixels
// and hands back its pixels, premultiplied 0xAARRGGBB, row by row. False when
// no such image can be made.
bool PaintOffscreen(int width, int height, const std::function<void(Canvas&)>& paint,
                    std::vector<uint32_t>& premultiplied);

// Writes straight 0xAARRGGBB pixels as a PNG file.
bool WritePngFile(int width, int height, const std::vector<uint32_t>& straight, const char* path);

}  // namespace dui
