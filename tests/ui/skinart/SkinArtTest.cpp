// The skin's images as the windows need them: every file a PNG of 8-bit RGBA
// at the size the layouts were made for, in its fill colour; and the two
// backgrounds usable with and without a compositor, so nothing outside the
// card reaches the half-opaque mark that shapes a window without one.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "dui/Pixels.h"
#include "tests/support/Process.h"
#include "tests/support/Sandbox.h"

namespace {

const std::string kSkin = std::string(UPDATER_SOURCE_DIR) + "/ui/skin/";

struct Rgba {
    int r, g, b, a;
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

std::ostream& operator<<(std::ostream& os, const Rgba& c) {
    return os << "rgba(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
}

// A decoded image, colours straight (not premultiplied).
class Image {
  public:
    explicit Image(const std::string& path)
        : surface_(cairo_image_surface_create_from_png(path.c_str())) {}
    ~Image() { cairo_surface_destroy(surface_); }
    bool ok() const { return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS; }
    int width() const { return cairo_image_surface_get_width(surface_); }
    int height() const { return cairo_image_surface_get_height(surface_); }
    Rgba At(int x, int y) const {
        const unsigned char* row =
            cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
        uint32_t p = dui::Unpremultiply(reinterpret_cast<const uint32_t*>(row)[x]);
        return {int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF), int(p >> 24)};
    }

  private:
    cairo_surface_t* surface_;
};

std::vector<char> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), {});
}

struct Header {
    uint32_t width = 0, height = 0;
    int depth = -1, colorType = -1, interlace = -1;
};

std::optional<Header> ReadHeader(const std::string& path) {
    std::vector<char> bytes = ReadAll(path);
    std::vector<unsigned char> b(bytes.begin(), bytes.end());
    const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (b.size() < 33 || !std::equal(signature, signature + 8, b.begin()) ||
        std::string(b.begin() + 12, b.begin() + 16) != "IHDR")
        return std::nullopt;
    auto be32 = [&b](size_t i) {
        return uint32_t(b[i]) << 24 | uint32_t(b[i + 1]) << 16 | uint32_t(b[i + 2]) << 8 | b[i + 3];
    };
    Header h;
    h.width = be32(16);
    h.height = be32(20);
    h.depth = b[24];
    h.colorType = b[25];
    h.interlace = b[28];
    return h;
}

struct Art {
    const char* file;
    int width, height;
    std::optional<Rgba> centre;  // the fill colour where it is given
};

const Rgba kBlue{23, 149, 255, 255};

const Art kArt[] = {
    {"bg.png", 520, 370, std::nullopt},
    {"bg_tips.png", 526, 284, std::nullopt},
    {"btn_close.png", 39, 39, std::nullopt},
    {"close_normal.png", 72, 72, std::nullopt},
    {"sure_normal.png", 360, 96, kBlue},
    {"sure_hot.png", 360, 96, Rgba{46, 159, 255, 255}},
    {"sure_push.png", 360, 96, Rgba{20, 133, 229, 255}},
    {"cancel_normal.png", 360, 96, Rgba{221, 221, 221, 255}},
    {"cancel_hot.png", 360, 96, Rgba{238, 238, 238, 255}},
    {"cancel_push.png", 360, 96, Rgba{221, 221, 221, 255}},
    {"gray.png", 432, 20, std::nullopt},
    {"blue.png", 432, 20, kBlue},
    {"tip_per.png", 68, 39, std::nullopt},
    {"tips_icon.png", 120, 120, std::nullopt},
    {"rollnormal.png", 12, 120, std::nullopt},
    {"rollhot.png", 12, 120, std::nullopt},
    {"rollclick.png", 12, 120, std::nullopt},
    // The application icon, resource ICON 101, lives beside the skin.
    {"../icon/updater.png", 256, 256, std::nullopt},
};

TEST(SkinArt, EveryImageIsRgbaPngAtItsSizeAndColour) {
    for (const Art& art : kArt) {
        SCOPED_TRACE(art.file);
        std::optional<Header> h = ReadHeader(kSkin + art.file);
        ASSERT_TRUE(h) << "not a PNG";
        EXPECT_EQ(8, h->depth);
        EXPECT_EQ(6, h->colorType) << "colour type 6 is RGBA";
        EXPECT_EQ(0, h->interlace);
        Image image(kSkin + art.file);
        ASSERT_TRUE(image.ok()) << "does not decode";
        EXPECT_EQ(art.width, image.width());
        EXPECT_EQ(art.height, image.height());
        if (art.centre) {
            EXPECT_EQ(*art.centre, image.At(art.width / 2, art.height / 2));
        }
    }
}

TEST(SkinArt, UpdaterCarriesTheIcon) {
    std::vector<char> icon = ReadAll(kSkin + "../icon/updater.png");
    std::vector<char> exe = ReadAll(std::string(UPDATER_BIN_DIR) + "/updater");
    ASSERT_FALSE(icon.empty());
    EXPECT_NE(exe.end(), std::search(exe.begin(), exe.end(), icon.begin(), icon.end()))
        << "the updater was linked without its icon";
}

TEST(SkinArt, CommittedArtIsWhatTheProgramDraws) {
    // The PNGs are kept in the tree beside their program: a change to one
    // without drawing again (or a PNG edited by hand) shows here, and so
    // would a drawing that is not the same on every run.
    testing_support::Sandbox box;
    testing_support::RunResult run = testing_support::RunProgram(
        {testing_support::BinDir() + "/skinart", box.Root(), box.Path("updater.png")}, 30000);
    ASSERT_TRUE(run.finished && run.exitCode == 0) << run.output;
    for (const Art& art : kArt) {
        std::string name = art.file;
        std::string drawn =
            name.find('/') == std::string::npos ? box.Path(name) : box.Path("updater.png");
        EXPECT_TRUE(ReadAll(kSkin + name) == ReadAll(drawn))
            << name << " differs from what ui/skinart draws: cmake --build build --target skin-art";
    }
}

TEST(SkinArt, TranslucentBarAndButtonStatesTellApart) {
    Image gray(kSkin + "gray.png");
    int a = gray.At(216, 10).a;
    EXPECT_GT(a, 0);
    EXPECT_LT(a, 255) << "the bar's back is translucent";
    // The pushed grey keeps the normal fill; something else must show the press.
    Image normal(kSkin + "cancel_normal.png"), pushed(kSkin + "cancel_push.png");
    int differing = 0;
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 360; ++x)
            differing += !(normal.At(x, y) == pushed.At(x, y));
    EXPECT_GT(differing, 360 * 2) << "pushed and normal grey buttons look the same";
}

// Distance of the pixel's centre from a rounded rectangle (negative inside).
double Distance(int px, int py, double x, double y, double w, double h, double r) {
    double qx = std::fabs(px + 0.5 - (x + w / 2)) - (w / 2 - r);
    double qy = std::fabs(py + 0.5 - (y + h / 2)) - (h / 2 - r);
    return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - r;
}

struct Card {
    const char* file;
    double x, y, w, h, radius;
    int headerBottom;  // the blue header or grey band ends here; white below
    Rgba header;
};

TEST(SkinArt, BackgroundCardIsOpaqueAndItsShadowStaysBelowHalf) {
    // Where the layouts put their texts and buttons: the updater window's
    // root inset and caption band, and the box's root inset.
    const Card cards[] = {
        {"bg.png", 20, 30, 480, 320, 8, 140, kBlue},
        {"bg_tips.png", 33, 13, 460, 218, 8, 66, Rgba{247, 248, 249, 255}},
    };
    for (const Card& c : cards) {
        SCOPED_TRACE(c.file);
        Image image(kSkin + c.file);
        ASSERT_TRUE(image.ok());
        int shadowMax = 0, notOpaque = 0, notWhite = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                double d = Distance(x, y, c.x, c.y, c.w, c.h, c.radius);
                Rgba p = image.At(x, y);
                if (d > 0.71) {
                    shadowMax = std::max(shadowMax, p.a);
                } else if (d < -0.71) {
                    notOpaque += p.a != 255;
                    notWhite += y > c.headerBottom + 1 && !(p == Rgba{255, 255, 255, 255});
                }
            }
        }
        EXPECT_LT(shadowMax, 128) << "the shadow would be cut into the window's shape";
        EXPECT_GT(shadowMax, 8) << "no shadow";
        EXPECT_EQ(0, notOpaque);
        EXPECT_EQ(0, notWhite) << "the card below the header is plain white";
        EXPECT_EQ(c.header, image.At(int(c.x) + 20, int(c.y) + 16));
    }
}

}  // namespace
