// The colours that never follow the colour map: black, white, red, green, yellow, the spot
// overlay colours and the interface colours; the colour map is chosen on the way.
#include "render/render_x.hpp"

#include <cstdlib>

// Index of the highest set bit, or -1 for a zero mask. 0x00ff0000 is shifted left 8 times before
// its top bit is set, giving 31 - 8 = 23. The unsigned copy keeps the shifts well defined for
// masks with bit 31 set.
int highbit(int32_t mask) {
    int count = 31;
    uint32_t m = static_cast<uint32_t>(mask);
    while (count >= 0 && !(m & 0x80000000u)) {
        count--;
        m <<= 1;
    }
    return count;
}

// Composes the pixel from the channel masks without asking the server, so the display and colour
// map arguments are ignored and the result is 1 in every case. It suits visuals whose pixels
// encode the colour directly; cells of a writable map must come from XAllocColorCells instead.
int my_XAllocColor(Display *, Colormap, color_cell *cell) {
    // Right shifts from 16-bit channels to the mask widths (a commented cache: the masks are
    // fixed for the run once the visual is chosen; recomputed should they change).
    static int shifts[3];
    static uint32_t cached[3] = {0, 0, 0};
    static bool ready = false;
    const uint32_t masks[3] = {static_cast<uint32_t>(red_mask), static_cast<uint32_t>(green_mask),
                               static_cast<uint32_t>(blue_mask)};
    if (!ready || masks[0] != cached[0] || masks[1] != cached[1] || masks[2] != cached[2]) {
        for (int i = 0; i < 3; i++) {
            cached[i] = masks[i];
            int width =
                highbit(static_cast<int32_t>(masks[i])) - lowbit(static_cast<int>(masks[i])) + 1;
            // Without this a width of zero or less would give a shift of 16 or more and lose the
            // whole channel.
            if (width <= 0) width = 8;
            shifts[i] = 16 - width;
        }
        ready = true;
    }
    // Each channel keeps its top bits: a mask 5 bits wide gives a shift of 11, so 65535 becomes 31
    // before it is moved to its place in the pixel.
    const uint32_t pixel = ((static_cast<uint32_t>(cell->red) >> shifts[0]) << rShift) |
                           ((static_cast<uint32_t>(cell->green) >> shifts[1]) << gShift) |
                           ((static_cast<uint32_t>(cell->blue) >> shifts[2]) << bShift);
    // The pixel is sign-extended: where long has 64 bits, 0xff000000 becomes 0xffffffffff000000.
    // Compare it only with pixels made the same way, or mask both to 32 bits first.
    cell->pixel = static_cast<unsigned long>(static_cast<long>(static_cast<int32_t>(pixel)));
    return 1;
}

// Publishes the pixels under their global names. The meaning of an entry is its position in
// const_colors and spot_colors, so reordering those tables changes the colours on screen. Call it
// only after the pixel fields have been filled.
static void set_constant_pixel_globals() {
    blackpixel = const_colors[0].pixel;
    whitepixel = const_colors[1].pixel;
    redpixel = unf_pixel = const_colors[2].pixel;
    greenpixel = const_colors[3].pixel;
    yellowpixel = ovf_pixel = const_colors[4].pixel;
    spot_pixel = spot_ovlp = spot_colors[0].pixel;
    guard_pixel = spot_wide = spot_colors[1].pixel;
    spot_full = spot_colors[2].pixel;
    spot_part = spot_colors[3].pixel;
}

static void set_bx_pixel_globals(const color_cell *cells) {
    peachpuffpixel = cells[0].pixel;
    papayawhippixel = cells[1].pixel;
    gray40pixel = cells[2].pixel;
    gray65pixel = cells[3].pixel;
    bluepixel = cells[4].pixel;
}

int init_ryzo_colors_truecolor() {
    for (auto &c : const_colors) {
        // 7 is DoRed | DoGreen | DoBlue, so all three channels are marked valid.
        c.flags = 7;
        my_XAllocColor(display, mycolormap, &c);
    }
    for (auto &c : spot_colors) {
        c.flags = 7;
        my_XAllocColor(display, mycolormap, &c);
    }
    set_constant_pixel_globals();
    return 0;
}

// Fills in pixels only; on a writable map the colours show once store_cells has sent them. Returns
// -1 when the map has too few free cells, which init_constant_colors answers by changing to a
// private map.
int init_ryzo_colors(Colormap cmap) {
    if (readonly_visual) return init_ryzo_colors_truecolor();
    unsigned long plane_masks[1];
    // A trial for 13 cells, released at once; only 5 + 4 = 9 are then kept, so a map with fewer
    // than 13 free is refused. const_pixels receives all 13 values here and must have room for
    // them.
    if (!XAllocColorCells(display, cmap, False, plane_masks, 0, const_pixels, 13)) return -1;
    XFreeColors(display, cmap, const_pixels, 13, 0);
    if (!XAllocColorCells(display, cmap, False, plane_masks, 0, const_pixels, 5)) return -1;
    if (!XAllocColorCells(display, cmap, False, plane_masks, 0, spot_pixels, 4)) return -1;
    for (int i = 0; i < 5; i++) {
        const_colors[i].pixel = const_pixels[i];
        const_colors[i].flags = 7;
    }
    for (int i = 0; i < 4; i++) {
        spot_colors[i].pixel = spot_pixels[i];
        spot_colors[i].flags = 7;
    }
    set_constant_pixel_globals();
    return 0;
}

int init_bx_colors_truecolor(Colormap, color_cell *cells) {
    for (int i = 0; i < 5; i++)
        my_XAllocColor(display, mycolormap, &cells[i]);
    set_bx_pixel_globals(cells);
    return 0;
}

// Needs room for five entries in both arrays. The red, green and blue values must already be in
// cells, as only pixel and flags are set here.
int init_bx_colors(Colormap cmap, unsigned long *cell_pixels, color_cell *cells) {
    if (readonly_visual) return init_bx_colors_truecolor(cmap, cells);
    unsigned long plane_masks[1];
    if (!XAllocColorCells(display, cmap, False, plane_masks, 0, cell_pixels, 5)) return -1;
    for (int i = 0; i < 5; i++) {
        cells[i].pixel = cell_pixels[i];
        cells[i].flags = 7;
    }
    set_bx_pixel_globals(cells);
    return 0;
}

// XStoreColors on n cells of ours (XColor has the same fields; copied, not cast).
static void store_cells(Colormap cmap, const color_cell *cells, int n) {
    // Room for 16 entries bounds n; the callers pass 4 or 5.
    XColor x[16];
    for (int i = 0; i < n; i++) {
        x[i].pixel = cells[i].pixel;
        x[i].red = cells[i].red;
        x[i].green = cells[i].green;
        x[i].blue = cells[i].blue;
        x[i].flags = static_cast<char>(cells[i].flags);
        x[i].pad = 0;
    }
    XStoreColors(display, cmap, x, n);
}

// AllocNone leaves all cells of the new map free, which the later XAllocColorCells calls rely on.
// Pixels obtained from the previous map do not carry over, so colours must be allocated again
// after this call.
static Colormap new_private_colormap() {
    use_colormap = 1;
    mycolormap = XCreateColormap(display, RootWindow(display, screen_number), myvisual, AllocNone);
    return mycolormap;
}

static void allocate_and_store_bx(const char *debug_line) {
    if (init_bx_colors(mycolormap, bx_pixels, bx_colors) == -1) {
        say("Error: can not allocate %d BX colors\n", 5);
        end_run(255);
    }
    if (debug) say("%s\n", debug_line);
    store_cells(mycolormap, bx_colors, 5);
}

// Chooses mycolormap and fills the fixed colours. On read-only visuals the pixels are merely
// computed. Otherwise the order matters: settle on a map, allocate and store the interface
// colours, allocate the constant and spot colours, and store those last, when the map can no
// longer change.
void init_constant_colors() {
    if (readonly_visual) {
        for (auto &c : bx_colors)
            my_XAllocColor(display, mycolormap, &c);
        set_bx_pixel_globals(bx_colors);
        init_ryzo_colors_truecolor();
        return;
    }
    // For any other visual mycolormap is left alone here, so it must already hold a map that fits
    // the visual.
    if (myvisual == defaultvisual) {
        if (use_colormap == 1)
            new_private_colormap();
        else
            mycolormap = defaultcolormap;
    }
    // 18 is the 5 interface cells plus the 13 that init_ryzo_colors tries for. Probing for the sum
    // first avoids finding the shortage halfway through.
    unsigned long probe[18], plane_masks[1];
    if (XAllocColorCells(display, mycolormap, False, plane_masks, 0, probe, 18)) {
        XFreeColors(display, mycolormap, probe, 18, 0);
    } else {
        say("Couldn't Allocate %d colors. Creating New colormap.\n", 18);
        new_private_colormap();
    }
    allocate_and_store_bx("XStoreColors12");
    if (init_ryzo_colors(mycolormap) == -1) {
        say("Can not allocate %d colors - Trying unique colormap.\n", 9);
        // Only the shared default map is worth replacing: a private map that ran short would be
        // followed by another just like it, so the run ends.
        if (mycolormap != defaultcolormap) end_run(255);
        new_private_colormap();
        // The interface colours were allocated in the abandoned map and need cells in the new one.
        allocate_and_store_bx("XStoreColors13");
        if (init_ryzo_colors(mycolormap) == -1) {
            say("Error: Can not allocate %d colors\n", 5);
            end_run(255);
        }
    }
    if (debug) say("XStoreColors14\n");
    store_cells(mycolormap, spot_colors, 4);
    store_cells(mycolormap, const_colors, 5);
}

// On writable visuals yellow is a read-only cell requested on first use, while the other colours
// use the pixels set at start-up. Call it after init_constant_colors, since the request goes to
// whatever mycolormap is then.
unsigned long fixed_colour_pixel(fixed_colour colour) {
    switch (colour) {
    case FIXED_BLACK:
        return blackpixel;
    case FIXED_RED:
        return redpixel;
    case FIXED_GREEN:
        return greenpixel;
    case FIXED_YELLOW:
        break;
    }
    if (readonly_visual) return yellowpixel;
    static bool tried = false; // one allocation per run
    static unsigned long yellow = 0;
    static bool have = false;
    // The attempt is marked only once a display is open, so an earlier call does not use it up. A
    // failed attempt is remembered too, and yellowpixel serves from then on.
    if (!tried && display) {
        tried = true;
        XColor c = {};
        c.red = c.green = 65535;
        c.blue = 0;
        c.flags = DoRed | DoGreen | DoBlue;
        if (XAllocColor(display, mycolormap, &c)) {
            yellow = c.pixel;
            have = true;
        }
    }
    return have ? yellow : yellowpixel;
}
