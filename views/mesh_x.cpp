// The X11 mesh drawn: one polyline along each row of the region and one along each column, white
// on black (black on white with inverted colours); and the redraw after a turn, pan or scale.
#include "views/views_x.hpp"

static_assert(sizeof(XPoint) == sizeof(screen_point));

int alloc_mesh_lines(int64_t count) {
    // Two points per region point; the capacity is counted in region points.
    static int64_t prev_size = 0;
    if (count <= prev_size) return 1;
    if (debug) {
        say("Alloc: %lld bytes for mesh_lines\n", static_cast<long long>(count * 8));
    }
    std::vector<XPoint>().swap(mesh_lines);
    prev_size = 0;
    try {
        mesh_lines.resize(static_cast<size_t>(count) * 2);
    } catch (const std::exception &) {
        std::vector<XPoint>().swap(mesh_lines);
        say("Error: not enough memory\n");
        return -1;
    }
    prev_size = count;
    return 1;
}

void display_mesh_xdrawlines(XPoint *lines) {
    if (!magnify_dA_drawable || !magnify_dA_gc || !lines) return;
    const int nx = magnification_width, ny = magnification_height;
    XGCValues solid = {};
    solid.line_style = LineSolid;
    XChangeGC(display, magnify_dA_gc, GCLineStyle, &solid);
    XSetForeground(display, magnify_dA_gc, invert_colors == 1 ? whitepixel : blackpixel);
    XFillRectangle(display, magnify_dA_drawable, magnify_dA_gc, 0, 0,
                   static_cast<unsigned>(std::max(magnifyWindow_width, 0)),
                   static_cast<unsigned>(std::max(magnifyWindow_height, 0)));
    XSetForeground(display, magnify_dA_gc, invert_colors == 1 ? blackpixel : whitepixel);
    for (int j = 0; j < ny; j++)
        XDrawLines(display, magnify_dA_drawable, magnify_dA_gc, lines + static_cast<size_t>(j) * nx,
                   nx, CoordModeOrigin);
    XPoint *columns = lines + static_cast<size_t>(nx) * ny;
    for (int k = 0; k < nx; k++)
        XDrawLines(display, magnify_dA_drawable, magnify_dA_gc,
                   columns + static_cast<size_t>(k) * ny, ny, CoordModeOrigin);
    if (magnify_dA_window) XClearWindow(display, magnify_dA_window);
}

void rotate_mesh() {
    const int nx = magnification_width, ny = magnification_height;
    const int64_t n = static_cast<int64_t>(nx) * ny;
    if (nx < 1 || ny < 1 || static_cast<int64_t>(magnification_idata.size()) < n) return;
    if (use_gl) {
        gl_make_mesh(magnification_idata.data(), nx, ny, magnifyWindow_width, magnifyWindow_height,
                     0);
        return;
    }
    if (make_mesh(magnification_idata.data(), nx, ny, magnifyWindow_width, magnifyWindow_height) !=
        1)
        return;
    // The region has not changed since draw_magnify sized the lines; a resize may have.
    if (static_cast<int64_t>(mesh_lines.size()) < 2 * n && alloc_mesh_lines(n) != 1) return;
    convert_to_xdrawlines(nx, ny, reinterpret_cast<screen_point *>(mesh_lines.data()));
    display_mesh_xdrawlines(mesh_lines.data());
}
