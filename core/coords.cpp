// Coordinate frames and resolution. Positions are held in the internal pixel frame of the
// image as loaded (x right from the left edge, y down from the top, pixels); these convert to
// and from the user's pixel and mm coordinates (chosen origin corner and fast-scan direction)
// and give the d-spacing at an offset from the beam centre.
#include "core/core.hpp"

#include <algorithm>
#include <cmath>

namespace {

constexpr double two_pi = 6.283185307179586;

// Mirrors (x, y) for an origin corner: 1 UL, 2 UR, 3 LL, 4 LR; false for any other code.
bool mirror(int origin, double &x, double &y) {
    if (origin < 1 || origin > 4) return false;
    if (origin == 2 || origin == 4) x = image_width - 1 - x;
    if (origin == 3 || origin == 4) y = image_height - 1 - y;
    return true;
}

} // namespace

void ryzo_to_px(double *px, double *py, double x, double y) {
    if (!px || !py || !mirror(scan_origin_px, x, y)) return;
    if (fast_scan_px == 1) {
        *px = x;
        *py = y;
    } else {
        *px = y;
        *py = x;
    }
}

void px_to_ryzo(double *x, double *y, double px, double py) {
    if (!x || !y) return;
    if (fast_scan_px != 1) std::swap(px, py);
    if (!mirror(scan_origin_px, px, py)) return;
    *x = px;
    *y = py;
}

void ryzo_to_mm(double *xmm, double *ymm, double x, double y) {
    ryzo_to_mm_at(xmm, ymm, x, y, pixelsize);
}

void ryzo_to_mm_at(double *xmm, double *ymm, double x, double y, double p) {
    if (!xmm || !ymm || !mirror(scan_origin_mm, x, y)) return;
    const double a = x * p + 0.5 * p, b = y * p + 0.5 * p; // the pixel's centre
    if (fast_scan_mm == 1) {
        *xmm = a;
        *ymm = b;
    } else {
        *xmm = b;
        *ymm = a;
    }
}

void mm_to_ryzo(double *x, double *y, double xmm, double ymm) {
    if (!x || !y) return;
    const double q = pixelsize > 0 ? pixelsize : 0.1;
    if (fast_scan_mm != 1) std::swap(xmm, ymm);
    double x1 = xmm / q - 0.5, y1 = ymm / q - 0.5;
    if (!mirror(scan_origin_mm, x1, y1)) return;
    *x = x1;
    *y = y1;
}

double my_hypot(double a, double b) { return std::sqrt(b * b + a * a); }

double degtorad(double degrees) { return degrees * two_pi / 360; }

int point_inside_detector2(int x, int y) {
    const double w = image_width, h = image_height;
    return x >= -0.5 * w && x < 1.5 * w && y >= -0.5 * h && y < 1.5 * h;
}

double xy_to_resolution(double dx, double dy) {
    const double d_px = distance / pixelsize; // crystal to detector, in pixels
    const double g = d_px * std::tan(twotheta * two_pi / 360);
    double u = dx, v = dy;
    if (rotation_angle != 0 || flip_axis != 0) {
        switch (rotation_angle) {
        case 90:
            u = -dy, v = dx;
            break;
        case -90:
            u = dy, v = -dx;
            break;
        case 180:
        case -180:
            u = -dx, v = -dy;
            break;
        default:
            break;
        }
        if (flip_axis & 1) v = -v;
        if (flip_axis & 2) u = -u;
    }
    double cos2t;
    if (pilatus12m == 0) {
        const double a = twotheta_vertical == 1 ? g + v : g + u;
        const double b = twotheta_vertical == 1 ? u : v;
        cos2t = (g * a + d_px * d_px) /
                (std::sqrt(g * g + d_px * d_px) * std::sqrt(a * a + b * b + d_px * d_px));
    } else {
        // Curved detector: only points within half an image of it have a resolution.
        const double ix = std::trunc(dx + beam_x_pixels), iy = std::trunc(dy + beam_y_pixels);
        const double w = image_width, h = image_height;
        if (ix < -0.5 * w || ix >= 1.5 * w || iy >= 1.5 * h || iy < -0.5 * h) return 0;
        const double phi = std::min(two_pi / 2, (twotheta_vertical == 1 ? g + v : v) / d_px);
        const double z = twotheta_vertical == 1 ? u : g + u;
        cos2t = d_px * std::cos(phi) / std::sqrt(d_px * d_px + z * z);
    }
    // Rounding can put the cosine a hair above 1 next to the beam: that is no angle at all.
    const double two_theta = std::acos(std::min(cos2t, 1.0));
    if (two_theta == 0) return 9999;
    return wavelength / (2 * std::sin(two_theta / 2));
}

// ---- window positions ----------------------------------------------------------------------

void xy_to_xy(int wx, int wy, int *x, int *y) {
    const double s = (float)scale_factor;
    *x = (int)std::nearbyint((wx - (image_xpos + 0.5 * s)) / s);
    *y = (int)std::nearbyint((wy - (image_ypos + 0.5 * s)) / s);
}

void xy_to_xy_d(int wx, int wy, double *x, double *y) {
    const float s = (float)scale_factor;
    *x = (double)((float)(wx - image_xpos) / s) - 0.5;
    *y = (double)((float)(wy - image_ypos) / s) - 0.5;
}

void i_xy_to_xy(int x, int y, int *wx, int *wy) {
    const float s = (float)scale_factor;
    *wx = (int)std::nearbyint((float)x * s) + image_xpos;
    *wy = (int)std::nearbyint((float)y * s) + image_ypos;
}

namespace {

// Pixels-mode layout: an odd number of cells covers the window, centred on mag_xpos/_ypos.
struct magnify_layout {
    int first_x, first_y; // image column and row of the first cell
    int offx, offy;       // window offset of the first cell's corner
};

magnify_layout pixels_layout() {
    const int m = magnification > 0 ? magnification : 1;
    const int nx = ((m + magnifyWindow_width - 1) / m) | 1;
    const int ny = ((m + magnifyWindow_height - 1) / m) | 1;
    return {mag_xpos - nx / 2, mag_ypos - ny / 2, (nx * m) / 2 - magnifyWindow_width / 2,
            (ny * m) / 2 - magnifyWindow_height / 2};
}

} // namespace

void mm_xy_to_xy(double *wx, double *wy, double x, double y) {
    const magnify_layout l = pixels_layout();
    *wx = (x - l.first_x) * magnification - l.offx;
    *wy = (y - l.first_y) * magnification - l.offy;
}

void m_xy_to_xy(double *x, double *y, double wx, double wy) {
    const magnify_layout l = pixels_layout();
    const double m = magnification > 0 ? magnification : 1;
    *x = (l.offx + wx) / m + l.first_x - 0.5;
    *y = (l.offy + wy) / m + l.first_y - 0.5;
}

void mmv_xy_to_xy(double *wx, double *wy, double x, double y) {
    const double fw = magnify_font_width, fh = magnify_font_height, nd = ndigits;
    *wx = (nd * 0.5 + 0.5) * fw + (v_mag_width / 2 + x - mag_xpos) * fw * nd + offset_x;
    *wy = (v_mag_height / 2 + y - mag_ypos) * fw * nd - 0.5 * fh + offset_y;
}
