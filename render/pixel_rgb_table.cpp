// The pixel-to-RGB table of a save: the colour of every pixel value a window picture can hold,
// from the constant colours and the colour table (per channel on visuals with channel masks).
#include "render/render.hpp"

#include <cstdint>

namespace {

uint64_t lowest_bit(unsigned long mask) { return (uint64_t)mask & (~(uint64_t)mask + 1); }

template <class F> void for_each_colour(F &&f) {
    for (const color_cell &c : const_colors)
        f(c);
    for (int i = 0; i < ncolors && i < MAX_COLORS; i++)
        f(colors[i]);
}

} // namespace

void setup_ps_colors(color_cell *table) {
    const int n = bytes_per_pixel == 1 ? 256 : PIXEL_RGB_ENTRIES;
    if (red_mask && green_mask && blue_mask) {
        const uint64_t r = lowest_bit(red_mask), g = lowest_bit(green_mask),
                       b = lowest_bit(blue_mask);
        // Entry i holds, per channel, the colour whose channel value is i; later colours win.
        for_each_colour([&](const color_cell &c) {
            const uint64_t pr = c.pixel & red_mask, pg = c.pixel & green_mask,
                           pb = c.pixel & blue_mask;
            if (pr % r == 0 && pr / r < (uint64_t)n) table[pr / r].red = c.red;
            if (pg % g == 0 && pg / g < (uint64_t)n) table[pg / g].green = c.green;
            if (pb % b == 0 && pb / b < (uint64_t)n) table[pb / b].blue = c.blue;
        });
        return;
    }
    for_each_colour([&](const color_cell &c) {
        if (c.pixel < (unsigned long)n) {
            table[c.pixel].red = c.red;
            table[c.pixel].green = c.green;
            table[c.pixel].blue = c.blue;
        }
    });
}

bool picture_indexed() { return bytes_per_pixel <= 1 && (myclass == 1 || myclass == 3); }

void picture_rgb(uint32_t p, const color_cell *table, unsigned char *rgb) {
    auto high = [](unsigned short c) { return (unsigned char)(c >> 8); };
    auto entry = [&](uint64_t i) -> const color_cell * {
        static const color_cell black{};
        return i < (uint64_t)PIXEL_RGB_ENTRIES ? &table[i] : &black;
    };
    rgb[3] = 0;
    if ((bytes_per_pixel == 1 && !readonly_visual) || myclass == 1 || myclass == 3) {
        const color_cell *c = entry(p);
        rgb[0] = high(c->red), rgb[1] = high(c->green), rgb[2] = high(c->blue);
    } else if (myclass == 5) {
        auto channel = [](uint32_t v, unsigned long mask) {
            const int shift = mask ? __builtin_ctzl(mask) : 0;
            return (uint64_t)((v & mask) >> shift);
        };
        rgb[0] = high(entry(channel(p, red_mask))->red);
        rgb[1] = high(entry(channel(p, green_mask))->green);
        rgb[2] = high(entry(channel(p, blue_mask))->blue);
    } else {
        make_rgb(p, rgb, 1, 0);
    }
}
