// The arithmetic of the spot overlays: where boxes, circles and crosses of the spot list go on
// the Image and Magnify windows. Positions are clamped to the range of X's 16-bit fields, so
// a spot far outside the window at a high zoom never wraps around onto it.
#include "features/features.hpp"

#include <algorithm>
#include <cmath>

namespace {

constexpr double COORD_MIN = -32768, COORD_MAX = 32767, SIZE_MAX16 = 65535;
constexpr double FAR_OUTSIDE = 1e9; // window positions beyond are never drawn

int clamp_coord(double v) { return saturate_to_int32(v, COORD_MIN, COORD_MAX); }
int clamp_size(double v) { return saturate_to_int32(v, 0.0, SIZE_MAX16); }

} // namespace

int image_spot_rect(double x, double y, double bw, double bh, double s, int xpos, int ypos,
                    exact_rect *r) {
    const double left = x - bw / 2, top = y - bh / 2;
    r->x = std::rint(left * s) + xpos;
    r->y = std::rint(top * s) + ypos;
    r->w = std::rint(bw * s);
    r->h = std::rint(bh * s);
    return std::isfinite(r->x) && std::isfinite(r->y) && std::isfinite(r->w) &&
           std::isfinite(r->h);
}

int image_spot_box(double x, double y, double bw, double bh, double s, int xpos, int ypos,
                   screen_rect *r) {
    exact_rect e;
    if (!image_spot_rect(x, y, bw, bh, s, xpos, ypos, &e)) return 0;
    r->x = clamp_coord(e.x);
    r->y = clamp_coord(e.y);
    r->width = clamp_size(e.w);
    r->height = clamp_size(e.h);
    return 1;
}

void image_box_size(const spot_list &list, int *bw, int *bh) {
    *bw = list.raster_width;
    *bh = list.raster_height;
    if (*bw < 1 || *bh < 1) *bw = *bh = 28;
}

int image_integration_radius(const spot_list &list, double pixel_size_mm) {
    const double r =
        std::rint((list.spot_ellipse[0] + list.spot_ellipse[1]) / (2 * pixel_size_mm) - 1);
    return std::isfinite(r) ? saturate_to_int32(r, 0, 4096) : 0;
}

double magnify_integration_radius(const spot_list &list, double pixel_size_mm) {
    const double q = (list.spot_ellipse[0] + list.spot_ellipse[1]) / (2 * pixel_size_mm);
    return std::isfinite(q) ? std::min(q, 4096.0) : 0;
}

int magnify_line_width(int m) { return m > 15 ? 3 : std::max(m / 4, 2); }

int spot_type_radius(float size) {
    if (!std::isfinite(size) || size < 0 || size > 4096) return 0;
    return static_cast<int>(std::rint(size));
}

namespace {
// A window point, truncated after adding 0.5; 0 when not finite or far outside.
int window_point(double fx, double fy, int *wx, int *wy, bool clamp) {
    if (!std::isfinite(fx) || !std::isfinite(fy) || std::fabs(fx) > FAR_OUTSIDE ||
        std::fabs(fy) > FAR_OUTSIDE)
        return 0;
    const double x = std::trunc(fx + 0.5), y = std::trunc(fy + 0.5);
    *wx = clamp ? clamp_coord(x) : static_cast<int>(x);
    *wy = clamp ? clamp_coord(y) : static_cast<int>(y);
    return 1;
}

int box_corner(double x, double y, int bw, int bh, int *wx, int *wy, bool clamp) {
    const double cx = std::trunc(x - bw / 2.0 + 1), cy = std::trunc(y - bh / 2.0 + 1);
    if (!std::isfinite(cx) || !std::isfinite(cy)) return 0;
    double fx = 0, fy = 0;
    mm_xy_to_xy(&fx, &fy, cx, cy);
    return window_point(fx, fy, wx, wy, clamp);
}
} // namespace

int magnify_spot_centre(double x, double y, int *wx, int *wy) {
    double fx = 0, fy = 0;
    mm_xy_to_xy(&fx, &fy, x + 0.5, y + 0.5);
    return window_point(fx, fy, wx, wy, true);
}

int magnify_box_corner(double x, double y, int bw, int bh, int *wx, int *wy) {
    return box_corner(x, y, bw, bh, wx, wy, true);
}

int magnify_box_corner_exact(double x, double y, int bw, int bh, int *wx, int *wy) {
    return box_corner(x, y, bw, bh, wx, wy, false);
}

int magnify_in_view(int wx, int wy, int bw, int bh) {
    return wx > -bw && wx < magnifyWindow_width + bw && wy > -bh && wy < magnifyWindow_height + bh;
}

namespace {
// Beyond the view by more than this, a line (at most 3 pixels wide, projecting caps) shows
// nothing.
constexpr double VIEW_MARGIN = 8;
} // namespace

int rect_meets_view(double x, double y, double w, double h, int vw, int vh) {
    const double m = VIEW_MARGIN;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h))
        return 0;
    return x + w >= -m && x <= vw + m && y + h >= -m && y <= vh + m;
}

int outline_rect_in_view(double x, double y, double w, double h, int vw, int vh, screen_rect *r) {
    const double m = VIEW_MARGIN;
    if (!rect_meets_view(x, y, w, h, vw, vh)) return 0;
    const double L = x, R = x + w, T = y, B = y + h;
    if (L < -m && R > vw + m && T < -m && B > vh + m) return 0; // the view lies inside
    const double L1 = std::max(L, -m), R1 = std::min(R, vw + m);
    const double T1 = std::max(T, -m), B1 = std::min(B, vh + m);
    r->x = clamp_coord(L1);
    r->y = clamp_coord(T1);
    r->width = clamp_size(R1 - L1);
    r->height = clamp_size(B1 - T1);
    return 1;
}

int outline_circle_in_view(double x, double y, double d, int vw, int vh, screen_rect *r) {
    const double m = VIEW_MARGIN;
    if (!(d >= 0) || !rect_meets_view(x, y, d, d, vw, vh)) return 0;
    // The view inside the circle: its farthest corner lies within.
    const double cx = x + d / 2, cy = y + d / 2;
    const double fx = std::max(std::fabs(cx + m), std::fabs(vw + m - cx));
    const double fy = std::max(std::fabs(cy + m), std::fabs(vh + m - cy));
    if (std::hypot(fx, fy) < d / 2 - m) return 0;
    r->x = clamp_coord(x);
    r->y = clamp_coord(y);
    r->width = clamp_size(d);
    r->height = clamp_size(d);
    return 1;
}
