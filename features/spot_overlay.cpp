// The arithmetic of the spot overlays: where boxes, circles and crosses of the spot list go on
// the Image and Magnify windows. Positions are clamped to the range of X's 16-bit fields, so
// a spot far outside the window at a high zoom never wraps around onto it.
#include "features/features.hpp"

#include <algorithm>
#include <cmath>

namespace {

constexpr double COORD_MIN = -32768, COORD_MAX = 32767, SIZE_MAX16 = 65535;
constexpr double FAR_OUTSIDE = 1e9; // window positions beyond are never drawn

int clamp_coord(double v) { return static_cast<int>(std::clamp(v, COORD_MIN, COORD_MAX)); }
int clamp_size(double v) { return static_cast<int>(std::clamp(v, 0.0, SIZE_MAX16)); }

} // namespace

int image_spot_box(double x, double y, double bw, double bh, double s, int xpos, int ypos,
                   screen_rect *r) {
    const double left = x - bw / 2, top = y - bh / 2;
    const double sx = std::rint(left * s) + xpos, sy = std::rint(top * s) + ypos;
    const double w = std::rint(bw * s), h = std::rint(bh * s);
    if (!std::isfinite(sx) || !std::isfinite(sy) || !std::isfinite(w) || !std::isfinite(h))
        return 0;
    r->x = clamp_coord(sx);
    r->y = clamp_coord(sy);
    r->width = clamp_size(w);
    r->height = clamp_size(h);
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
    return std::isfinite(r) && r > 0 ? static_cast<int>(std::min(r, 4096.0)) : 0;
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

int magnify_spot_centre(double x, double y, int *wx, int *wy) {
    double fx = 0, fy = 0;
    mm_xy_to_xy(&fx, &fy, x + 0.5, y + 0.5);
    if (!std::isfinite(fx) || !std::isfinite(fy) || std::fabs(fx) > FAR_OUTSIDE ||
        std::fabs(fy) > FAR_OUTSIDE)
        return 0;
    *wx = clamp_coord(std::trunc(fx + 0.5));
    *wy = clamp_coord(std::trunc(fy + 0.5));
    return 1;
}

int magnify_box_corner(double x, double y, int bw, int bh, int *wx, int *wy) {
    const double cx = std::trunc(x - bw / 2.0 + 1), cy = std::trunc(y - bh / 2.0 + 1);
    if (!std::isfinite(cx) || !std::isfinite(cy)) return 0;
    double fx = 0, fy = 0;
    mm_xy_to_xy(&fx, &fy, cx, cy);
    if (!std::isfinite(fx) || !std::isfinite(fy) || std::fabs(fx) > FAR_OUTSIDE ||
        std::fabs(fy) > FAR_OUTSIDE)
        return 0;
    *wx = clamp_coord(std::trunc(fx + 0.5));
    *wy = clamp_coord(std::trunc(fy + 0.5));
    return 1;
}

int magnify_in_view(int wx, int wy, int bw, int bh) {
    return wx > -bw && wx < magnifyWindow_width + bw && wy > -bh && wy < magnifyWindow_height + bh;
}
