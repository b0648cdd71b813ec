// The OpenGL surface of the Magnify window's 3-D mode: one GLX context bound to the Magnify
// window, the surface compiled into display list 1 when the region changes, and each frame only
// the arcball matrix, pan and scales around that list.
#include "views/views_x.hpp"

#include "views/gl_library_x.hpp"

#include <cmath>
#include <cstring>

namespace {

GLXContext gl_ctx = nullptr; // the one rendering context, bound to the Magnify window

void debug_line(const char *line) {
    if (!debug) return;
    say("%s", line);
}

// Whether colours go to OpenGL as red, green and blue or as colormap indices. The background, the
// vertex colours and the byte order of the region's pixels all depend on this answer and have to
// agree.
bool rgb_visual() { return myclass == DirectColor || readonly_visual; }

// Colour cell 0's pixel as the clear colour (RGB visuals) or clear index.
void set_background() {
    const uint32_t cell = static_cast<uint32_t>(colors[0].pixel);
    // make_rgb gets the cell through display_order_pixel, to match the pixels that
    // region_pixels_gl leaves unswapped on RGB visuals.
    const uint32_t p = rgb_visual() ? display_order_pixel(cell) : cell;
    if (rgb_visual()) {
        unsigned char rgb[4] = {};
        make_rgb(p, rgb, 1, 0);
        gl_api.glClearColor(rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f, 1.0f);
    } else {
        gl_api.glClearIndex(static_cast<GLfloat>(p));
    }
}

// The region's display pixels, one per region pixel, into magnification_cdata in host order.
// 1, or -1 without memory.
int region_pixels_gl() {
    const int nx = magnification_width, ny = magnification_height;
    // Sizes other than 1 and 2 count as 4, the same three cases myglindex reads back.
    const int bpp = bytes_per_pixel == 1 || bytes_per_pixel == 2 ? bytes_per_pixel : 4;
    if (debug) {
        say(bpp == 1   ? "Called mag_czoom_gl\n"
            : bpp == 2 ? "Called mag_szoom_gl\n"
                       : "Called mag_izoom_gl\n");
    }
    const int64_t n = static_cast<int64_t>(nx) * ny;
    if (alloc_magnification_cdata(n * bpp) != 1) return -1;
    unsigned char *out = magnification_cdata.data();
    const bool whole = image_width > 0 && image_height > 0 &&
                       mar.idata.size() >= static_cast<size_t>(image_width) * image_height;
    const bool cdata_whole =
        whole && mar.cdata.size() >= static_cast<size_t>(image_width) * image_height * bpp;
    // The image's ready-made pixels are used only if they cover the whole image and no scale
    // factor applies on a read-only visual. Otherwise the region's values are coloured afresh.
    if ((scale_factor != 1.0 && readonly_visual) || !cdata_whole) {
        if (alloc_magnification_idata(n) != 1) return -1;
        if (whole)
            icut(mar.idata.data(), image_width, image_height, magnification_idata.data(), nx, ny,
                 magnification_x, magnification_y);
        data_to_pixel_magnify(magnification_idata.data(), out, nx, ny, hist_begin, hist_end, pixels,
                              ncolors);
        return 1;
    }
    // The same colour cell that set_background clears with.
    const int fill = static_cast<int>(colors[0].pixel);
    const unsigned char *src = mar.cdata.data();
    if (bpp == 1) {
        ccut(src, image_width, image_height, out, nx, ny, magnification_x, magnification_y, fill);
        return 1;
    }
    if (bpp == 2)
        scut(reinterpret_cast<const uint16_t *>(src), image_width, image_height,
             reinterpret_cast<uint16_t *>(out), nx, ny, magnification_x, magnification_y, fill);
    else
        intcut(reinterpret_cast<const int32_t *>(src), image_width, image_height,
               reinterpret_cast<int32_t *>(out), nx, ny, magnification_x, magnification_y, fill);
    // myglindex reads a colormap index as a host number, so display-order bytes are turned back
    // here: 0x1234 would otherwise be read as 0x3412. One-byte pixels have already returned.
    if (swap_pixel_bytes && !rgb_visual()) {
        if (bpp == 2)
            swapbytes(out, static_cast<size_t>(n) * 2);
        else
            swabw(out, static_cast<size_t>(n) * 4);
    }
    return 1;
}

// The current GL colour from region pixel index.
void myglindex(int index) {
    const unsigned char *c = magnification_cdata.data();
    uint32_t p = 0;
    if (bytes_per_pixel == 1) {
        p = c[index];
    } else if (bytes_per_pixel == 2) {
        uint16_t s = 0;
        // Copied out because the buffer is plain bytes; index counts pixels, not bytes.
        std::memcpy(&s, c + static_cast<size_t>(index) * 2, 2);
        p = s;
    } else {
        std::memcpy(&p, c + static_cast<size_t>(index) * 4, 4);
    }
    if (rgb_visual()) {
        unsigned char rgb[4] = {};
        make_rgb(p, rgb, 1, 0);
        gl_api.glColor3ub(rgb[0], rgb[1], rgb[2]);
    } else if (bytes_per_pixel == 1) {
        gl_api.glIndexub(static_cast<GLubyte>(p));
    } else if (bytes_per_pixel == 2) {
        gl_api.glIndexs(static_cast<GLshort>(p));
    } else {
        gl_api.glIndexi(static_cast<GLint>(p));
    }
}

surface_geometry geometry; // the last surface built, kept for its buffers

// What the context was last set up for: the window size of its projection and the region
// compiled into its list. A new context has neither.
struct surface_setup {
    // Zeros mean not set up: drawn windows and regions are at least 1 by 1, so the first frame
    // after a reset differs and sets up both the projection and the list.
    int window_width = 0, window_height = 0;
    int magnification_x = 0, magnification_y = 0;
    int region_width = 0, region_height = 0;
};
surface_setup context_setup;

} // namespace

void init_gl() {
    if (!use_gl) return;
    int error_base = 0, event_base = 0;
    // The order matters: the GLX pointers are null until gl_api_open succeeds, so the query has to
    // come after it.
    if (!display || !gl_api_open() ||
        !gl_api.glXQueryExtension(display, &error_base, &event_base)) {
        say("GLX Extension not supported.\n");
        use_gl = 0;
        return;
    }
    int major = 0, minor = 0;
    gl_api.glXQueryVersion(display, &major, &minor);
    if (debug) {
        say("GLX Version: %d.%d\n", major, minor);
    }
    gl_ctx = gl_api.glXCreateContext(display, &xvisualinfo, nullptr, True);
    // A new context has no projection or list, so the next frame must build both.
    context_setup = {};
    if (!gl_ctx || !magnify_dA_window ||
        !gl_api.glXMakeCurrent(display, magnify_dA_window, gl_ctx)) {
        say("Warning: glXMakeCurrent returned 0\n");
        return;
    }
    gl_api.glMatrixMode(GL_MODELVIEW);
    gl_api.glEnable(GL_DEPTH_TEST);
    set_background();
    gl_api.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // gl_make_mesh scales the surface, which changes the length of its normals; without
    // renormalizing, the lighting would shift with the zoom.
    gl_api.glEnable(GL_NORMALIZE);
    gl_api.glLineWidth(1.0f);
}

// Compiles the region into list 1. Lighting and smoothing are set outside the list and hold until
// the next build. nx and ny must match magnification_width and magnification_height, which size
// the pixel buffer that the vertices index.
void build_mesh(const int32_t *values, int nx, int ny) {
    set_background();
    if (debug) {
        say("Called build_mesh nx=%d ny=%d\n", nx, ny);
    }
    int baseline = 0;
    double range = 1;
    surface_levels(values, nx, ny, &baseline, &range);
    set_background();
    if (gl_lighting) {
        debug_line("Lighting is ON...\n");
        // The last 0 makes this a direction, not a place. OpenGL transforms it by the matrix
        // current here, before the arcball is applied, so the light stays still while the surface
        // turns.
        const GLfloat position[4] = {0.5f, 0.5f, 4.0f, 0.0f};
        gl_api.glLightfv(GL_LIGHT0, GL_POSITION, position);
        gl_api.glEnable(GL_LIGHTING);
        gl_api.glEnable(GL_LIGHT0);
        // Lets the vertex colours act as the material; otherwise the lit surface would not show
        // the pixel colours.
        gl_api.glEnable(GL_COLOR_MATERIAL);
    } else {
        debug_line("Lighting is OFF...\n");
        gl_api.glDisable(GL_LIGHTING);
    }
    if (gl_smoothlines && readonly_visual) {
        debug_line("GL_LINE_SMOOTH ON\n");
        debug_line("GL_POLYGON_SMOOTH ON\n");
        gl_api.glEnable(GL_LINE_SMOOTH);
        gl_api.glEnable(GL_POLYGON_SMOOTH);
    } else {
        debug_line("GL_LINE_SMOOTH OFF\n");
        debug_line("GL_POLYGON_SMOOTH OFF\n");
        gl_api.glDisable(GL_LINE_SMOOTH);
        gl_api.glDisable(GL_POLYGON_SMOOTH);
    }
    if (region_pixels_gl() != 1) return; // the old list stays
    if (!gl_lines && debug) {
        say("gl_quad_strip_bug=%d, using %s\n", gl_quad_strip_bug,
            gl_quad_strip_bug == 1 ? "GL_QUADS" : "GL_QUAD_STRIP");
    }
    make_surface_geometry(values, nx, ny, magnifyWindow_width, magnifyWindow_height, magnification,
                          baseline, range, gl_lines, gl_quad_strip_bug == 1, geometry);
    // GL_COMPILE only records; the drawing happens at glCallList.
    gl_api.glNewList(1, GL_COMPILE);
    for (const surface_primitive &p : geometry.primitives) {
        gl_api.glBegin(p.kind == SURFACE_LINES        ? GL_LINES
                       : p.kind == SURFACE_QUAD_STRIP ? GL_QUAD_STRIP
                                                      : GL_QUADS);
        // The colour is sent only when the pixel changes, so a separate tile of four vertices
        // needs one colour call. No pixel is -1, so each primitive sets its own first colour.
        int pixel = -1;
        for (int i = p.first; i < p.first + p.count; i++) {
            const surface_vertex &v = geometry.vertices[static_cast<size_t>(i)];
            if (v.pixel != pixel) {
                pixel = v.pixel;
                myglindex(pixel);
            }
            gl_api.glNormal3f(v.nx, v.ny, v.nz);
            gl_api.glVertex3f(v.x, v.y, v.z);
        }
        gl_api.glEnd();
    }
    gl_api.glEndList();
}

// Draws one frame, redoing the projection only for a new window size and the list only for a new
// region or on redraw. Changed values, lighting or line mode do not show in that comparison, so
// they need redraw set.
void gl_make_mesh(const int32_t *values, int nx, int ny, int window_w, int window_h, int redraw) {
    if (!gl_ctx) return;
    set_background();
    if (static_cast<int64_t>(nx) * ny <= 0) return;
    set_background();
    gl_api.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Flat shading gives each tile and wall one colour; smooth shading blends a line between the
    // colours of its two pixels.
    gl_api.glShadeModel(gl_lines ? GL_SMOOTH : GL_FLAT);
    const int W = magnifyWindow_width, H = magnifyWindow_height;
    (void)window_w;
    (void)window_h;
    if (W < 1 || H < 1) return;
    gl_api.glViewport(0, 0, W, H);
    if (W != context_setup.window_width || H != context_setup.window_height) {
        context_setup.window_width = W;
        context_setup.window_height = H;
        gl_api.glMatrixMode(GL_PROJECTION);
        gl_api.glLoadIdentity();
        const double aspect = static_cast<double>(W) / H;
        // At distance 4 the view is 4 * 0.25 = 1 unit high, the window height in the geometry's
        // units, so an unturned, unscaled surface at height 0 appears at its size in window
        // pixels.
        gl_api.glFrustum(-0.125 * aspect, 0.125 * aspect, -0.125, 0.125, 1.0, 10.0);
        gl_api.glMatrixMode(GL_MODELVIEW);
        gl_api.glLoadIdentity();
        // Half a turn about z, negating x and y. The frame's scale negates x again, so row 0 is at
        // the top and column 0 at the left.
        const GLdouble half_turn[16] = {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        gl_api.glMultMatrixd(half_turn);
        gl_api.glTranslated(0, 0, -4);
    }
    if (magnification_x != context_setup.magnification_x ||
        magnification_y != context_setup.magnification_y || nx != context_setup.region_width ||
        ny != context_setup.region_height || redraw) {
        context_setup.magnification_x = magnification_x;
        context_setup.magnification_y = magnification_y;
        context_setup.region_width = nx;
        context_setup.region_height = ny;
        build_mesh(values, nx, ny);
    }
    double m[16];
    Ball_Value(&ball, m);
    // Turns the pan from pixels into surface units: a shorter side of 101 at magnification 4 gives
    // D 400, so 40 pixels move it by 0.1. A side of one pixel gives 0, and the pan is skipped.
    const double D = static_cast<double>(std::min(nx, ny) - 1) * magnification;
    if (D != 0) {
        // Elements 12 and 13 are the x and y translation in OpenGL's column order.
        m[12] += mesh_delta_x / D;
        m[13] += -mesh_delta_y / D;
    }
    gl_api.glPushMatrix();
    gl_api.glMultMatrixd(m);
    // Written back to the shared value and held so that the power below stays at 1e-40 or more.
    mesh_delta_scale = std::max(mesh_delta_scale, -20.0 * H);
    mesh_delta_zscale = std::max(mesh_delta_zscale, -20.0 * H);
    // Exponential zoom: in a window 400 high, 200 gives a factor of 10 and -200 gives 0.1.
    const double sx = std::pow(10.0, 2 * mesh_delta_scale / H);
    const double sz = std::pow(10.0, 2 * mesh_delta_zscale / H);
    // Given after the arcball matrix, so it acts first: height is stretched along the surface's
    // own axis, then turned.
    gl_api.glScaled(-sx, sx, sz);
    gl_api.glCallList(1);
    // Brings back the half turn and the distance, which the next frame relies on unless the window
    // size changes.
    gl_api.glPopMatrix();
    gl_api.glXSwapBuffers(display, magnify_dA_window);
    gl_api.glFlush();
}
