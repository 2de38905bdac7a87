// Contact sheets of window pictures for people to look at: a grid of cells,
// each picture over a desktop grey with its name above it, and the PNG writer
// behind them.
#pragma once
#include <cairo.h>

#include <string>
#include <vector>

namespace dui_test {

struct SheetCell {
    std::string caption;
    // Not owned; null leaves the cell empty, caption and all.
    cairo_surface_t* picture = nullptr;
};

// Writes the rows of cells as one sheet at path, as many columns wide as the
// longest row. A cell holds the updater window with its shadow.
bool WriteContactSheet(const std::vector<std::vector<SheetCell>>& rows, const std::string& path);

// Writes the surface as a PNG at path: aside first and then renamed, so that a
// reader never sees half a file.
bool WritePng(cairo_surface_t* surface, const std::string& path);

}  // namespace dui_test
