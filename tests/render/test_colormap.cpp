// Colour ramps: Gray, Heat and Rainbow, the contrast curve, inversion and tiny ramps.
#include "render/render.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

struct rgb {
    int r, g, b;
    bool operator==(const rgb &) const = default;
};
rgb at(int i) { return {colors[i].red, colors[i].green, colors[i].blue}; }

// The ramps of a writable colour map, not inverted, whatever a test before left.
struct Colormap : testing::Test {
    void SetUp() override {
        readonly_visual = 0;
        invert_colors = 0;
    }
};

void fill(int n, int flag, double a = 1.3, int invert = 0) {
    invert_colors = invert;
    init_colors(colors, n, nullptr, flag, a, 1.0);
    invert_colors = 0;
}

TEST_F(Colormap, GrayRunsFromWhiteToBlack) {
    fill(64, 1);
    EXPECT_EQ(at(0), (rgb{65535, 65535, 65535}));
    EXPECT_EQ(at(63), (rgb{0, 0, 0}));
    for (int i = 1; i < 63; i++)
        EXPECT_LT(colors[i].red, colors[i - 1].red);
    const float a = 1.3f, step = 65535 / a, f = 10 / 63.0f;
    EXPECT_EQ(colors[10].red, (int)(((1 - f) + a - 1) * (double)step + 0.5));
    fill(64, 1, 0.5);
    for (int i = 0; i < 64; i++)
        if (i / 63.0 >= 0.5) {
            EXPECT_EQ(colors[i].red, 0) << i;
        }
}

TEST_F(Colormap, HeatSteps) {
    fill(64, 0);
    EXPECT_EQ(at(0), (rgb{0, 0, 0}));
    EXPECT_EQ(at(10), (rgb{31207, 0, 0}));
    EXPECT_EQ(at(21), (rgb{65535, 0, 0}));
    EXPECT_EQ(at(22), (rgb{65535, 3120, 0}));
    EXPECT_EQ(at(42), (rgb{65535, 65535, 0}));
    EXPECT_EQ(at(43), (rgb{65535, 65535, 3120}));
    EXPECT_EQ(at(63), (rgb{65535, 65535, 65535}));
}

TEST_F(Colormap, TinyRampsKeepTheirEnds) {
    fill(2, 0);
    EXPECT_EQ(at(0), (rgb{0, 0, 0}));
    EXPECT_EQ(at(1), (rgb{65535, 65535, 65535}));
    for (int flag : {0, 1, 2}) {
        fill(1, flag);
        EXPECT_EQ(at(0), (rgb{0, 0, 0})) << flag;
    }
}

TEST_F(Colormap, RainbowChannels) {
    const int n = 64;
    fill(n, 2);
    for (int i = 0; i < n; i++) {
        double f = i / 63.0;
        if (f <= 0.3) {
            EXPECT_EQ(colors[i].red, 0) << i;
        }
        if (f >= 0.8) {
            EXPECT_EQ(colors[i].blue, 0) << i;
        }
    }
    EXPECT_EQ(at(63), (rgb{65535, 0, 0}));
    EXPECT_EQ(at(0), (rgb{0, 0, 0}));
    EXPECT_GT(colors[32].green, 60000); // the green curve peaks mid-ramp
    EXPECT_GT(colors[10].blue, 60000);  // blue leads in the lower part
}

// The spline of three knots, with the end conditions of the spline routine, is the parabola
// through them; here in Lagrange form, double precision.
double parabola3(const double (&x)[3], const double (&y)[3], double u) {
    double s = 0;
    for (int j = 0; j < 3; j++) {
        double l = 1;
        for (int k = 0; k < 3; k++)
            if (k != j) l *= (u - x[k]) / (x[j] - x[k]);
        s += y[j] * l;
    }
    return s;
}

int level(double s) {
    const double v = std::trunc(s * 65535 + 0.5);
    return (int)std::clamp(v, 0.0, 65535.0);
}

TEST_F(Colormap, RainbowFollowsItsSplinesAtEverySize) {
    const double red_x[3] = {0.3, 0.75, 1.0}, red_y[3] = {0.0, 0.9, 1.0};
    const double green_x[3] = {0.0, 0.5, 1.0}, green_y[3] = {0.0, 1.0, 0.0};
    const double blue1_x[3] = {0.0, 0.05, 0.15}, blue1_y[3] = {0.0, 0.8, 1.0};
    const double blue2_x[3] = {0.15, 0.4, 0.8}, blue2_y[3] = {1.0, 0.95, 0.0};
    for (int n : {5, 64, 255, 1024}) {
        fill(n, 2);
        for (int i = 1; i < n - 1; i++) { // the two ends are fixed colours
            const double x = (double)i / (n - 1);
            const int r = x <= 0.3 ? 0 : level(parabola3(red_x, red_y, x));
            const int g = level(parabola3(green_x, green_y, x));
            const int b = x >= 0.8    ? 0
                          : x <= 0.15 ? level(parabola3(blue1_x, blue1_y, x))
                                      : level(parabola3(blue2_x, blue2_y, x));
            // The ramp is computed in single precision: a level or two of rounding.
            EXPECT_NEAR(colors[i].red, r, 2) << n << " " << i;
            EXPECT_NEAR(colors[i].green, g, 2) << n << " " << i;
            EXPECT_NEAR(colors[i].blue, b, 2) << n << " " << i;
        }
    }
}

// The contrast curve c = alpha / 1.3 reshapes Heat and Rainbow: at alpha 0.65 (c = 0.5) a
// channel level v below half scale doubles, from half scale up it saturates. Gray takes
// alpha in its own formula instead: (1 - f / 0.65) x 65535 at f = 40 / 63 is 1520, not 3040.
TEST_F(Colormap, ContrastCurveShapesHeatAndRainbowOnly) {
    fill(64, 0, 0.65);
    EXPECT_EQ(at(10), (rgb{62414, 0, 0})); // 31207 doubled
    EXPECT_EQ(at(16), (rgb{65535, 0, 0})); // 49931 saturates
    EXPECT_EQ(at(22), (rgb{65535, 6240, 0}));
    rgb plain[64];
    fill(64, 2);
    for (int i = 0; i < 64; i++)
        plain[i] = at(i);
    fill(64, 2, 0.65);
    auto curved = [](int v) { return v <= 32767 ? 2 * v : 65535; };
    for (int i = 1; i < 63; i++) {
        const rgb want{curved(plain[i].r), curved(plain[i].g), curved(plain[i].b)};
        EXPECT_EQ(at(i), want) << i;
    }
    fill(64, 1, 0.65);
    EXPECT_EQ(at(40), (rgb{1520, 1520, 1520}));
    EXPECT_EQ(at(41), (rgb{0, 0, 0}));
}

TEST_F(Colormap, InvertSwapsChannelsNotPixels) {
    fill(5, 0);
    rgb plain[5];
    for (int i = 0; i < 5; i++)
        plain[i] = at(i);
    unsigned long px[5] = {10, 11, 12, 13, 14};
    invert_colors = 1;
    init_colors(colors, 5, px, 0, 1.3, 1.0);
    invert_colors = 0;
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(at(i), plain[4 - i]);
        EXPECT_EQ(colors[i].pixel, px[i]);
    }
}

TEST_F(Colormap, StretchAndInterpolation) {
    for (double x : {0.0, 3.0, 7.5, 63.0})
        EXPECT_DOUBLE_EQ(stretch(64, 20, 20, x), x);
    double t[5] = {0, 5, 10, 20, 40};
    EXPECT_DOUBLE_EQ(interp_index(t, 5, 2.25), 12.5);
    EXPECT_DOUBLE_EQ(interp_index(t, 5, -1), 0);
    EXPECT_DOUBLE_EQ(interp_index(t, 5, 9), 40);
}

} // namespace

// The words -colors takes (whole names in any case, and grey) and each map's overload colour.
TEST_F(Colormap, NamesAndOverloadColours) {
    const struct {
        const char *word;
        int code; // -1: no map
    } words[] = {{"gray", 1},     {"GRAY", 1}, {"Grey", 1},    {"gReY", 1},
                 {"heat", 0},     {"Heat", 0}, {"RAINBOW", 2}, {"gra", -1},
                 {"grayish", -1}, {"", -1},    {"Heat ", -1},  {"Invert", -1}};
    for (const auto &w : words) {
        const color_map_entry *m = color_map_named(w.word);
        EXPECT_EQ(m ? m->code : -1, w.code) << '"' << w.word << '"';
    }
    const struct {
        int code;
        unsigned short red, green, blue;
    } overloads[] = {{0, 0, 0, 65535}, {1, 65535, 65535, 0}, {2, 0, 65535, 0}};
    for (const auto &o : overloads) {
        const color_map_entry *m = color_map_by_code(o.code);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->code, o.code);
        EXPECT_EQ(m->over.red, o.red) << o.code;
        EXPECT_EQ(m->over.green, o.green) << o.code;
        EXPECT_EQ(m->over.blue, o.blue) << o.code;
    }
    EXPECT_EQ(color_map_by_code(-1), nullptr);
    EXPECT_EQ(color_map_by_code(3), nullptr);
}

// Every map's row, hand-worked: the -colors word that names it, its code, the ends of a
// 64-colour ramp at the default contrast (index 0 the minimum, 63 the maximum) and its
// overload colour. A map added without a row here fails the count.
TEST_F(Colormap, EveryMapsRow) {
    const struct {
        const char *word;
        int code;
        rgb bottom, top, over;
    } maps[] = {{"Gray", 1, {65535, 65535, 65535}, {0, 0, 0}, {65535, 65535, 0}},
                {"Heat", 0, {0, 0, 0}, {65535, 65535, 65535}, {0, 0, 65535}},
                {"Rainbow", 2, {0, 0, 0}, {65535, 0, 0}, {0, 65535, 0}}};
    EXPECT_EQ(std::size(color_maps), std::size(maps));
    for (const auto &c : maps) {
        const color_map_entry *m = color_map_named(c.word);
        ASSERT_NE(m, nullptr) << c.word;
        EXPECT_EQ(m->code, c.code) << c.word;
        EXPECT_EQ(color_map_by_code(c.code), m) << c.word;
        fill(64, c.code);
        EXPECT_EQ(at(0), c.bottom) << c.word;
        EXPECT_EQ(at(63), c.top) << c.word;
        EXPECT_EQ((rgb{m->over.red, m->over.green, m->over.blue}), c.over) << c.word;
        // A read-only visual's ramp has the same ends.
        readonly_visual = 1;
        fill(64, c.code);
        readonly_visual = 0;
        EXPECT_EQ(at(0), c.bottom) << c.word;
        EXPECT_EQ(at(63), c.top) << c.word;
    }
    // A code of no map leaves the channels as they were and falls back to Gray where a map
    // must be had.
    for (int i = 0; i < 4; i++)
        colors[i].red = colors[i].green = colors[i].blue = 7;
    fill(4, 3);
    EXPECT_EQ(at(0), (rgb{7, 7, 7}));
    EXPECT_EQ(at(3), (rgb{7, 7, 7}));
    EXPECT_EQ(color_map_or_gray(3).code, 1);
}
