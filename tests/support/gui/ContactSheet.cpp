/*
 * Paints borrowed window pictures and their captions onto one cairo image, cell by cell, and hands
 * it to WritePng. The pictures must stay alive until WriteContactSheet returns; the page is
 * created and destroyed here.
 */
#include "tests/support/gui/ContactSheet.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "dui/Utf8.h"
#include "dui/cairo/CairoCanvas.h"

namespace dui_test {

bool WriteContactSheet(const std::vector<std::vector<SheetCell>>& rows, const std::string& path) {
    // A cell is 550 by 410: a picture of 526 by 370 with 12 pixels on either side, 30 above for
    // the caption and 10 below.
    const int cellW = 526 + 24, cellH = 370 + 40;
    size_t columns = 0;
    for (const auto& row : rows)
        columns = std::max(columns, row.size());
    cairo_surface_t* page =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, cellW * static_cast<int>(columns),
                                   cellH * static_cast<int>(rows.size()));
    cairo_t* cr = cairo_create(page);
    // A desktop grey, so that the windows' edges and shadows show as a
    // compositor would draw them.
    cairo_set_source_rgb(cr, 0.55, 0.58, 0.62);
    cairo_paint(cr);
    {
        // This scope ends the canvas before cairo_destroy releases the context it draws on.
        dui::CairoCanvas canvas(cr);
        dui::TextStyle caption;
        caption.font.size = 14;
        caption.color = 0xFF101010;
        for (size_t row = 0; row < rows.size(); ++row) {
            for (size_t col = 0; col < rows[row].size(); ++col) {
                const SheetCell& cell = rows[row][col];
                if (!cell.picture)
                    continue;
                const int x = static_cast<int>(col) * cellW + 12;
                const int y = static_cast<int>(row) * cellH + 30;
                canvas.DrawText(dui::Utf8ToWide(cell.caption.c_str()),
                                RECT{x, y - 26, x + 526, y - 4}, caption);
                cairo_set_source_surface(cr, cell.picture, x, y);
                cairo_paint(cr);
            }
        }
    }
    cairo_destroy(cr);
    bool ok = WritePng(page, path);
    cairo_surface_destroy(page);
    return ok;
}

bool WritePng(cairo_surface_t* surface, const std::string& path) {
    // The process id keeps test programs writing the same picture apart, and staying in the
    // target's folder lets rename replace the old file in one step.
    const std::string temp = path + ".tmp" + std::to_string(getpid());
    bool ok = cairo_surface_write_to_png(surface, temp.c_str()) == CAIRO_STATUS_SUCCESS &&
              std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok)
        unlink(temp.c_str());
    return ok;
}

}  // namespace dui_test
