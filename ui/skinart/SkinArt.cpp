// Draws the skin's images and the application icon from simple shapes, so
// that the art can be changed here and drawn again:
//
//   skinart <skin folder> <icon file>
//
// Most control images are drawn at three times the control's size, so that
// they stay crisp when the layouts scale them down; the places of the cards
// and the header follow from the layouts' trees (root inset, paddings,
// heights), so that texts and buttons land on the parts of the background
// drawn for them.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "ui/skinart/Canvas.h"

using namespace skinart;

namespace {

const Color kBlue{23, 149, 255};
const Color kBlueHot{46, 159, 255};
const Color kBluePushed{20, 133, 229};
const Color kGrey{221, 221, 221};
const Color kGreyHot{238, 238, 238};
const Color kWhite{255, 255, 255};
const Color kBand{247, 248, 249};
const Color kShadow{8, 32, 64, 0.42};

// The updater window (520 by 370): the root's inset 20,0,20,20 and the
// caption band from y 30 leave the card at x 20..500, y 30..350. The
// headline (y 56..96) and the version row (y 96..118) sit on the header; the
// note list starts at y 151, on white.
const Box kMainCard{20, 30, 480, 320, 8};
const double kHeaderBottom = 140;

// The box (526 by 284): the root's inset 33,13,33,53 gives the card; its first
// row (height 54) holds the title and the close button on the grey band, and
// the buttons end 20 pixels above the card's bottom.
const Box kTipsCard{33, 13, 460, 218, 8};
const double kBandBottom = 67;

std::string g_folder;
bool g_ok = true;

void Save(const Canvas& canvas, const std::string& path) {
    if (!canvas.WritePng(path)) {
        std::fprintf(stderr, "skinart: cannot write %s\n", path.c_str());
        g_ok = false;
    }
}

void Save(const Canvas& canvas, const char* name) {
    Save(canvas, g_folder + "/" + name);
}

void Circle(cairo_t* cr, double x, double y, double r, const Color& c) {
    cairo_new_path(cr);
    cairo_arc(cr, x, y, r, 0, 2 * M_PI);
    SetColor(cr, c);
    cairo_fill(cr);
}

// A four-pointed sparkle.
void Sparkle(cairo_t* cr, double x, double y, double r, const Color& c) {
    cairo_new_path(cr);
    cairo_move_to(cr, x, y - r);
    cairo_curve_to(cr, x + r * 0.15, y - r * 0.15, x + r * 0.15, y - r * 0.15, x + r, y);
    cairo_curve_to(cr, x + r * 0.15, y + r * 0.15, x + r * 0.15, y + r * 0.15, x, y + r);
    cairo_curve_to(cr, x - r * 0.15, y + r * 0.15, x - r * 0.15, y + r * 0.15, x - r, y);
    cairo_curve_to(cr, x - r * 0.15, y - r * 0.15, x - r * 0.15, y - r * 0.15, x, y - r);
    cairo_close_path(cr);
    SetColor(cr, c);
    cairo_fill(cr);
}

// The rocket, nose up, in its own units: the nose at y -50, the flame's tip
// at y 62, the fins 28 to each side. The caller places, turns and scales it.
void Rocket(cairo_t* cr) {
    const Color flame{255, 153, 51};
    const Color flameCore{255, 222, 110};
    const Color accent{255, 107, 84};
    const Color shade{214, 232, 250};
    const Color nozzle{64, 84, 118};
    const Color frame{22, 74, 148};
    const Color glass{150, 212, 255};

    cairo_new_path(cr);
    cairo_move_to(cr, -10, 28);
    cairo_curve_to(cr, -10, 42, -3, 52, 0, 64);
    cairo_curve_to(cr, 3, 52, 10, 42, 10, 28);
    cairo_close_path(cr);
    SetColor(cr, flame);
    cairo_fill(cr);
    cairo_move_to(cr, -5.5, 28);
    cairo_curve_to(cr, -5.5, 37, -2, 43, 0, 51);
    cairo_curve_to(cr, 2, 43, 5.5, 37, 5.5, 28);
    cairo_close_path(cr);
    SetColor(cr, flameCore);
    cairo_fill(cr);

    // Fins behind the body.
    for (int side : {-1, 1}) {
        cairo_new_path(cr);
        cairo_move_to(cr, side * 12, -2);
        cairo_curve_to(cr, side * 24, 6, side * 29, 16, side * 29, 30);
        cairo_line_to(cr, side * 29, 36);
        cairo_curve_to(cr, side * 24, 31, side * 18, 28, side * 12, 27);
        cairo_close_path(cr);
        SetColor(cr, accent);
        cairo_fill(cr);
    }
    Box nozzleBox{-9, 22, 18, 11, 3};
    FillRoundedRect(cr, nozzleBox, nozzle);

    // The body, its right half in shade.
    auto body = [cr] {
        cairo_new_path(cr);
        cairo_move_to(cr, 0, -50);
        cairo_curve_to(cr, 13, -41, 17, -22, 16, -2);
        cairo_line_to(cr, 14, 26);
        cairo_line_to(cr, -14, 26);
        cairo_line_to(cr, -16, -2);
        cairo_curve_to(cr, -17, -22, -13, -41, 0, -50);
        cairo_close_path(cr);
    };
    body();
    SetColor(cr, kWhite);
    cairo_fill_preserve(cr);
    cairo_save(cr);
    cairo_clip(cr);
    cairo_rectangle(cr, 4, -60, 30, 100);
    SetColor(cr, shade);
    cairo_fill(cr);
    // The nose cap.
    cairo_rectangle(cr, -30, -60, 60, 26);
    SetColor(cr, accent);
    cairo_fill(cr);
    cairo_restore(cr);

    Circle(cr, 0, -12, 9, frame);
    Circle(cr, 0, -12, 6, glass);
    cairo_new_path(cr);
    cairo_arc(cr, 0, -12, 3.6, M_PI * 1.05, M_PI * 1.55);
    cairo_set_line_width(cr, 1.6);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    SetColor(cr, kWhite);
    cairo_stroke(cr);
}

// Puffs of cloud along a base line, cut off by the clip of the caller.
void Clouds(cairo_t* cr, double x, double base, double scale, double alpha) {
    const double puffs[][3] = {{0, 4, 11}, {14, -4, 14}, {30, 2, 11}, {44, 6, 9}};
    for (const auto& p : puffs)
        Circle(cr, x + p[0] * scale, base + p[1] * scale, p[2] * scale, {255, 255, 255, alpha});
}

void DrawMainBackground() {
    Canvas c(520, 370);
    cairo_t* cr = c.cr();
    PaintShadow(c, kMainCard, 4, 6, kShadow);
    FillRoundedRect(cr, kMainCard, kWhite);
    cairo_save(cr);
    RoundedRectPath(cr, kMainCard);
    cairo_clip(cr);
    cairo_rectangle(cr, kMainCard.x, kMainCard.y, kMainCard.w, kHeaderBottom - kMainCard.y);
    cairo_clip(cr);
    SetColor(cr, kBlue);
    cairo_paint(cr);
    // Right of the texts: the longest headline (Japanese, in its smaller
    // bold font) ends near x 380, and the close button is at x 477..490,
    // y 40..53. The band of the headline (y 56..96) stays clear left of 396.
    Clouds(cr, 372, kHeaderBottom + 2, 1.1, 0.18);
    Clouds(cr, 424, kHeaderBottom + 6, 0.8, 0.28);
    Sparkle(cr, 398, 44, 4.5, {255, 255, 255, 0.85});
    Sparkle(cr, 488, 108, 3.5, {255, 255, 255, 0.7});
    Circle(cr, 456, 40, 1.5, {255, 255, 255, 0.7});
    Circle(cr, 470, 128, 1.4, {255, 255, 255, 0.6});
    Circle(cr, 388, 112, 1.4, {255, 255, 255, 0.55});
    cairo_translate(cr, 442, 89);
    cairo_rotate(cr, M_PI / 4);
    cairo_scale(cr, 0.74, 0.74);
    Rocket(cr);
    cairo_restore(cr);
    Save(c, "bg.png");
}

void DrawTipsBackground() {
    Canvas c(526, 284);
    cairo_t* cr = c.cr();
    PaintShadow(c, kTipsCard, 4, 5, kShadow);
    FillRoundedRect(cr, kTipsCard, kWhite);
    cairo_save(cr);
    RoundedRectPath(cr, kTipsCard);
    cairo_clip(cr);
    cairo_rectangle(cr, kTipsCard.x, kTipsCard.y, kTipsCard.w, kBandBottom - kTipsCard.y);
    SetColor(cr, kBand);
    cairo_fill(cr);
    cairo_rectangle(cr, kTipsCard.x, kBandBottom - 1, kTipsCard.w, 1);
    SetColor(cr, {234, 236, 239});
    cairo_fill(cr);
    cairo_restore(cr);
    Save(c, "bg_tips.png");
}

// Buttons of 120 by 32, drawn at 360 by 96 with corners of 4 pixels on screen.
void DrawButton(const char* name, const Color& fill, const Color* edge) {
    Canvas c(360, 96);
    const Box box{0, 0, 360, 96, 12};
    FillRoundedRect(c.cr(), box, fill);
    if (edge)
        StrokeInside(c.cr(), box, 3, *edge);
    Save(c, name);
}

void DrawButtons() {
    DrawButton("sure_normal.png", kBlue, nullptr);
    DrawButton("sure_hot.png", kBlueHot, nullptr);
    DrawButton("sure_push.png", kBluePushed, nullptr);
    DrawButton("cancel_normal.png", kGrey, nullptr);
    DrawButton("cancel_hot.png", kGreyHot, nullptr);
    // Pushed keeps the normal grey and gains a darker edge, so a press shows.
    const Color pressedEdge{190, 190, 190};
    DrawButton("cancel_push.png", kGrey, &pressedEdge);
}

void Cross(const char* name, int size, double inset, double width, const Color& c) {
    Canvas canvas(size, size);
    cairo_t* cr = canvas.cr();
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, inset, inset);
    cairo_line_to(cr, size - inset, size - inset);
    cairo_move_to(cr, size - inset, inset);
    cairo_line_to(cr, inset, size - inset);
    // One stroke of both bars, so their crossing is not drawn twice.
    SetColor(cr, c);
    cairo_stroke(cr);
    Save(canvas, name);
}

void DrawCrosses() {
    // 13 pixels on the blue header: bars from 3 to 10, 1.5 thick.
    Cross("btn_close.png", 39, 9.5, 4.5, {255, 255, 255, 0.7});
    // 24 pixels on the grey band: bars from 7.5 to 16.5, 1.5 thick.
    Cross("close_normal.png", 72, 22.5, 4.5, {150, 150, 150});
}

void DrawTipsIcon() {
    Canvas c(120, 120);
    cairo_t* cr = c.cr();
    Circle(cr, 60, 60, 60, {255, 184, 0});
    FillRoundedRect(cr, {53, 24, 14, 52, 7}, kWhite);
    Circle(cr, 60, 91, 7.5, kWhite);
    Save(c, "tips_icon.png");
}

// The percentage label is 60 by 35 and its text sits in the top 21 pixels
// (text padding 6,4,6,14): the bubble's body covers them with 2 pixels to
// spare on each side, so that at 0 % it stays inside the card, and its
// pointer, at the bottom centre, points at the bar just below the label.
void DrawPercentBubble() {
    Canvas c(68, 39);
    cairo_t* cr = c.cr();
    const double side = 4.5, bodyBottom = 28;
    RoundedRectPath(cr, {side, 0, 68 - 2 * side, bodyBottom, 6});
    // Clockwise like the body, so that the overlap stays filled.
    cairo_move_to(cr, 41.5, bodyBottom - 1);
    cairo_line_to(cr, 34, 37.5);
    cairo_line_to(cr, 26.5, bodyBottom - 1);
    cairo_close_path(cr);
    SetColor(cr, kBlue);
    cairo_fill(cr);
    Save(c, "tip_per.png");
}

// The bar is 432 by 20 on screen; the filled part shows the blue image cut
// at the value, so both images share one rounded shape.
void DrawProgress() {
    const Box bar{0, 4, 432, 12, 6};
    Canvas back(432, 20);
    FillRoundedRect(back.cr(), bar, {170, 180, 192, 0.35});
    Save(back, "gray.png");
    Canvas fore(432, 20);
    FillRoundedRect(fore.cr(), bar, kBlue);
    Save(fore, "blue.png");
}

// Coverage of the pixel square (x0,y0)-(x1,y1) by a bar 4 wide with round
// ends of radius 2, whose top is at y 0 and bottom at `bottom`.
double ThumbCoverage(double x0, double y0, double x1, double y1, double bottom) {
    const int n = 8;
    int inside = 0;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            double x = x0 + (x1 - x0) * (i + 0.5) / n;
            double y = y0 + (y1 - y0) * (j + 0.5) / n;
            double cy = std::clamp(y, 2.0, bottom - 2.0);
            if (x >= 0 && x <= 4 && std::hypot(x - 2, y - cy) <= 2)
                ++inside;
        }
    }
    return double(inside) / (n * n);
}

// The list's scrollbar is 4 wide. The normal thumb is drawn with corner
// 6,3,3,6: its top 3 and bottom 6 rows keep their height, its columns 0..5
// are squeezed into the first 3 pixels and 9..11 into the last one (the
// squeezed slices meet on a whole pixel), and the middle ones are dropped.
// The image is drawn for that mapping so that the thumb shows round ends of 2
// pixels. The hot and pushed thumbs are stretched whole.
void DrawThumbs() {
    const Color normal{200, 203, 208};
    Canvas n(12, 120);
    const double h = 40;  // any thumb height: only the ends are drawn here
    n.FillByCoverage(normal, [h](int x, int y) {
        double x0 = 3, x1 = 3.01;  // the dropped middle: a sliver at the seam
        if (x < 6) {
            x0 = x * 0.5;
            x1 = x0 + 0.5;
        } else if (x >= 9) {
            x0 = 3 + (x - 9) / 3.0;
            x1 = x0 + 1 / 3.0;
        }
        double y0 = y < 3 ? y : y >= 114 ? h - (120 - y) : 10, y1 = y0 + 1;
        return ThumbCoverage(x0, y0, x1, y1, h);
    });
    Save(n, "rollnormal.png");
    const Color states[2] = {{165, 170, 178}, {135, 141, 150}};
    const char* names[2] = {"rollhot.png", "rollclick.png"};
    for (int i = 0; i < 2; ++i) {
        Canvas c(12, 120);
        cairo_t* cr = c.cr();
        // Ends 5 rows high on a 12 by 120 image: about 2 pixels on a thumb of
        // 50, the usual height for a few screens of notes.
        cairo_save(cr);
        cairo_scale(cr, 1, 5.0 / 6.0);
        RoundedRectPath(cr, {0, 0, 12, 120 * 6.0 / 5.0, 6});
        cairo_restore(cr);
        SetColor(cr, states[i]);
        cairo_fill(cr);
        Save(c, names[i]);
    }
}

void DrawIcon(const std::string& path) {
    Canvas c(256, 256);
    cairo_t* cr = c.cr();
    const Box tile{8, 8, 240, 240, 54};
    FillRoundedRect(cr, tile, kBlue);
    cairo_save(cr);
    RoundedRectPath(cr, tile);
    cairo_clip(cr);
    Clouds(cr, 8, 238, 2.6, 0.25);
    Sparkle(cr, 62, 62, 11, {255, 255, 255, 0.9});
    Sparkle(cr, 206, 196, 8, {255, 255, 255, 0.75});
    // The rocket's axis (nose at -50, flame tip at 64) centred on the tile,
    // large enough to read at 16 pixels.
    cairo_translate(cr, 138, 118);
    cairo_rotate(cr, M_PI / 4);
    cairo_scale(cr, 2.0, 2.0);
    Rocket(cr);
    cairo_restore(cr);
    Save(c, path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: skinart <skin folder> <icon file>\n");
        return 2;
    }
    g_folder = argv[1];
    DrawMainBackground();
    DrawTipsBackground();
    DrawButtons();
    DrawCrosses();
    DrawTipsIcon();
    DrawPercentBubble();
    DrawProgress();
    DrawThumbs();
    DrawIcon(argv[2]);
    return g_ok ? 0 : 1;
}
