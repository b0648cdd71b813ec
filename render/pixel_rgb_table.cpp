// The pixel-to-RGB table of a save: the colour of every pixel value a window picture can hold,
// from the constant colours and the colour table (per channel on visuals with channel masks);
// and make_rgb, which splits a pixel of a visual with channel masks into 8-bit channels.
#include "render/render.hpp"

#include <cstdint>

namespace {

// Keeps just the lowest set bit, so 0xf800 gives 0x800, and gives 0 for a zero mask.
// setup_ps_colors divides by the result, so it tests the masks first.
uint64_t lowest_bit(unsigned long mask) { return (uint64_t)mask & (~(uint64_t)mask + 1); }

// The constant colours come first and the colour table second, so where both claim an entry the
// colour table wins. ncolors is cut off at MAX_COLORS to stay inside the array.
template <class F> void for_each_colour(F &&f) {
    for (const color_cell &c : const_colors)
        f(c);
    for (int i = 0; i < ncolors && i < MAX_COLORS; i++)
        f(colors[i]);
}

} // namespace

// The table needs room for n entries. Entries that no colour maps to keep what they held before
// the call.
void setup_ps_colors(color_cell *table) {
    const int n = bytes_per_pixel == 1 ? 256 : PIXEL_RGB_ENTRIES;
    if (red_mask && green_mask && blue_mask) {
        // Dividing by the lowest bit moves a channel down to bit 0: with red_mask 0xf800, pixel
        // 0xf800 gives 0xf800 / 0x800 = 31, so its red goes to entry 31.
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

// rgb must have room for four bytes, since the fourth is written too: 0 on the table paths, 255
// through make_rgb.
void picture_rgb(uint32_t p, const color_cell *table, unsigned char *rgb) {
    auto high = [](unsigned short c) { return (unsigned char)(c >> 8); };
    auto entry = [&](uint64_t i) -> const color_cell * {
        // An index past the table yields black instead of a read out of bounds.
        static const color_cell black{};
        return i < (uint64_t)PIXEL_RGB_ENTRIES ? &table[i] : &black;
    };
    rgb[3] = 0;
    if ((bytes_per_pixel == 1 && !readonly_visual) || myclass == 1 || myclass == 3) {
        const color_cell *c = entry(p);
        rgb[0] = high(c->red), rgb[1] = high(c->green), rgb[2] = high(c->blue);
    } else if (myclass == 5) {
        auto channel = [](uint32_t v, unsigned long mask) {
            // __builtin_ctzl is undefined for 0, hence the test. An empty mask selects entry 0.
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

// Shifts and maxima are fixed at the first call, while the masks are read again on each call, so
// the masks must not change afterwards.
void make_rgb(uint32_t pixel, unsigned char *rgb, int rescale, int swap) {
    // Shifts and maxima of the three channels, derived from the masks at the first call.
    static bool init = false;
    static int shift[3];
    static unsigned char channel_max[3];
    unsigned long *masks[3] = {&red_mask, &green_mask, &blue_mask};
    if (!init) {
        for (int c = 0; c < 3; c++) {
            uint32_t mask = (uint32_t)*masks[c];
            int top = -1;
            for (int b = 31; b >= 0; b--)
                if (mask & (1u << b)) {
                    top = b;
                    break;
                }
            // The channel's top bit is moved to bit 7. Mask 0xf800 has top 15, hence shift -8 and
            // maximum 0xf8 = 248; mask 0x1f has top 4, hence shift 3 and the same maximum.
            shift[c] = 7 - top;
            uint32_t low = mask & 0xff;
            int mx =
                top <= 7 ? (int)((low << (7 - top)) & 0xff) : (int)((mask >> (top - 7)) & 0xff);
            if (top < 0) mx = 0;
            channel_max[c] = (unsigned char)mx;
            // A channel without mask bits takes the low eight bits of the pixel. This overwrites
            // the global mask, which other users of the masks then see.
            if (channel_max[c] == 0) {
                shift[c] = 0;
                channel_max[c] = 255;
                *masks[c] = 0xffffffffu;
            }
        }
        init = true;
        if (debug) {
            say(" in make_rgb red_max=%d green_max=%d blue_max=%d\n", channel_max[0],
                channel_max[1], channel_max[2]);
        }
    }
    if (swap && swap_pixel_bytes == 1 && (myclass == 5 || readonly_visual == 1) &&
        bytes_per_pixel != 1) {
        if (bytes_per_pixel == 2)
            pixel = ((pixel & 0x00ff00ffu) << 8) | ((pixel >> 8) & 0x00ff00ffu);
        else
            pixel = __builtin_bswap32(pixel);
    }
    for (int c = 0; c < 3; c++) {
        uint32_t v = pixel & (uint32_t)*masks[c];
        v = shift[c] >= 0 ? v << shift[c] : v >> -shift[c];
        v &= 0xff;
        // Stretches the channel to 0..255, and half the divisor rounds to nearest: with maximum
        // 248, 248 becomes 255 and 128 becomes 132.
        if (rescale == 1) v = (v * 255 + channel_max[c] / 2) / channel_max[c];
        rgb[c] = (unsigned char)v;
    }
    rgb[3] = 255;
}
