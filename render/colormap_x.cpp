// Colour cells of the image ramp on visuals with writable cells: as many as asked, or the
// largest count the colour map still has (found by bisection).
#include "render/render_x.hpp"

#include <algorithm>
#include <vector>

// The request is all or nothing: either n writable cells are reserved and their pixels filled in,
// or the result is 0 and nothing is taken. The cells need not be contiguous, and with zero planes
// the mask array is only a formal argument.
static int alloc_cells(Colormap cmap, unsigned long *cell_pixels, int n) {
    unsigned long plane_masks[1];
    return XAllocColorCells(display, cmap, False, plane_masks, 0, cell_pixels,
                            static_cast<unsigned>(n));
}

int init_colormap(Colormap cmap, int n, unsigned long *cell_pixels) {
    if (debug) {
        say("In init_colormap ncolors=%d max_ncolors=%d\n", n, MAX_COLORS);
    }
    if (readonly_visual) {
        if (n >= 1 && n <= MAX_COLORS) return n;
        say("%d Colors.\n", MAX_COLORS);
        return MAX_COLORS;
    }
    const int want = std::min(n, MAX_COLORS);
    if (n > 0 && alloc_cells(cmap, cell_pixels, want)) {
        if (n > MAX_COLORS) {
            say("%d Colors.\n", want);
        }
        return want;
    }
    // Bisection between low, the largest count that has fitted (2 is assumed untested), and high,
    // a count that failed. With 40 asked and 35 free the trials are 32 (fits), 36 (fails), 34 and
    // 35 (fit); the next trial would be 36, equal to high, so 35 is left.
    int low = 2, high = n > 0 ? want : MAX_COLORS;
    int trial = n > 0 && n < 32 ? n : 32;
    do {
        if (alloc_cells(cmap, cell_pixels, trial)) {
            // Each successful trial is given back at once, or the next one would see fewer free
            // cells.
            XFreeColors(display, cmap, cell_pixels, trial, 0);
            low = trial;
        } else {
            high = trial;
        }
        trial = (low + high + 1) / 2;
    } while (trial != high && trial != low);
    // The loop keeps nothing, so the final count is allocated here; it can still fail, and 0 tells
    // the caller so.
    if (!alloc_cells(cmap, cell_pixels, low)) {
        say("Error: could not allocate %d colors\n", low);
        return 0;
    }
    if (n == 0 || n > MAX_COLORS) say("%d Colors.\n", low);
    return low;
}

void store_colors(Colormap cmap, const color_cell *cells, int n) {
    // A negative n gives an empty vector rather than a huge size.
    std::vector<XColor> x(static_cast<size_t>(std::max(n, 0)));
    for (int i = 0; i < n; i++) {
        x[i].pixel = cells[i].pixel;
        x[i].red = cells[i].red;
        x[i].green = cells[i].green;
        x[i].blue = cells[i].blue;
        x[i].flags = DoRed | DoGreen | DoBlue;
        x[i].pad = 0;
    }
    if (n > 0) XStoreColors(display, cmap, x.data(), n);
}

static void compose_pixel(color_cell *cell) { my_XAllocColor(display, mycolormap, cell); }

void install_pixel_composer() { compose_pixel_hook = compose_pixel; }
