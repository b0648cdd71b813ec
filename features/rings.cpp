// Resolution rings without X: radius and resolution on a flat detector, the ellipse of a ring
// on a detector swung out by two-theta, the ray searches that trace a ring point by point
// (tilted and Pilatus 12M detectors), the parts of an ellipse that fall on the picture, and
// where each ring goes with its label.
#include "features/features.hpp"
#include "render/render.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr double TWO_PI = 6.283185307179586;
constexpr double DEG = TWO_PI / 360; // radians per degree

// Screen and label coordinates are held to +-SCREEN_LIMIT: far beyond any window, and far
// enough inside int that the sums made of them cannot overflow.
constexpr double SCREEN_LIMIT = 1e9;

double res_at(double x, double y) { return xy_to_resolution(x - beam_x_pixels, y - beam_y_pixels); }

// The point of the ray at parameter u, and the first bracket end B, for an azimuth a (radians,
// within (-2 pi, 2 pi)); the ray starts at offset (ox, oy) from the beam centre.
struct ray {
    double ox, oy;
    double ux = 0, uy = 0; // offset per unit of u
    bool along_y = false;  // u is the y offset (vertical rays)
    double B = 0;
    double last_case_factor = 1000; // how far the fall-back search reaches
    void at(double u, double &x, double &y) const {
        x = ox + (along_y ? 0 : u);
        y = oy + (along_y ? u : uy * u);
    }
};

ray make_ray(double a, double ox, double oy) {
    ray r{ox, oy};
    const double pi = TWO_PI / 2;
    if (std::fabs(a) < 0.001) {
        r.B = 10000;
    } else if (std::fabs(a - pi) < 0.001) {
        r.B = -10000;
    } else if (std::fabs(a - pi / 2) < 0.001) {
        r.along_y = true;
        r.B = -10000;
    } else if (std::fabs(a - 3 * pi / 2) < 0.001) {
        r.along_y = true;
        r.B = 10000;
    } else if (a >= 0 && a < pi / 2) {
        r.uy = -std::tan(a);
        r.B = 10000 * std::sin(a);
    } else if (a >= pi / 2 && a < pi) {
        const double al = pi - a;
        r.uy = std::tan(al);
        r.B = -10000 * std::sin(al);
    } else if (a >= pi && a < 3 * pi / 2) {
        const double al = a - pi;
        r.uy = -std::tan(al);
        r.B = -10000 * std::sin(al);
    } else {
        const double al = TWO_PI - a;
        r.uy = std::tan(al);
        r.B = 10000 * std::sin(al);
        r.last_case_factor = 100000;
    }
    return r;
}

double bring_into_turn(double azimuth) {
    if (!std::isfinite(azimuth)) return 0;
    return std::fmod(azimuth, 360.0); // (-360, 360), as repeated steps of 360 would
}

// Bisection for the parameter where the ray reaches resolution d: the middle of the final
// bracket (at most 0.01 pixel); *inner is the bracket's inner end.
double bisect_ray(const ray &r, double B, double d, double *inner) {
    double lo = 0, hi = B;
    if (std::fabs(B) > 0.01) {
        while (std::fabs(hi - lo) > 0.01) {
            const double mid = 0.5 * (lo + hi);
            double x, y;
            r.at(mid, x, y);
            const double res = xy_to_resolution(x, y);
            if (res < d && res != 9999)
                hi = mid;
            else
                lo = mid;
        }
    }
    *inner = lo;
    return 0.5 * (lo + hi);
}

} // namespace

double radius_from_resolution(double d) {
    const double r = std::tan(2 * std::asin(wavelength / (2 * d))) * distance / pixelsize;
    return r >= 0 ? r : 1e10; // beyond 90 degrees, or no such angle at all (NaN)
}

double resolution_from_radius(double r) {
    if (r == 0 || distance <= 0) return 0;
    const double a = std::atan(std::fabs(r) * pixelsize / distance);
    if (a == 0) return 9999;
    return wavelength / (2 * std::sin(a / 2));
}

const char *ring_label_format_first() {
    return nrshells > 0 && res_shells[0] >= 10 ? "%5.2f^A" : "%4.2f^A";
}

const char *ring_label_format_radius(double q) {
    if (q == 0 || distance <= 0) return "%4.2f^A";
    return resolution_from_radius(q) >= 10 ? "%5.2f^A" : "%4.2f^A";
}

double ring_two_theta_deg(double d) {
    const double q = wavelength / d;
    return std::acos((2 - q * q) / 2) * 360 / TWO_PI;
}

int isellipse(double d) { return std::fabs(twotheta) + ring_two_theta_deg(d) < 88 ? 1 : 0; }

int point_inside_detector(double x, double y) {
    const double ix = std::trunc(x), iy = std::trunc(y);
    return ix >= 0 && ix < image_width && iy >= 0 && iy < image_height ? 1 : 0;
}

double skew_angle(double a, double w, double h) {
    a = std::fmod(a, 360.0);
    if (a < 0) a += 360;
    const double adjust = a <= 90 ? 0 : a <= 270 ? 180 : 360;
    return std::atan(std::tan(a * DEG) * w / h) / DEG + adjust;
}

double delta_angle(double a, double b) {
    double e = std::fmod(b - a, 360.0);
    if (e < 0) e += 360;
    return e;
}

void findtheta(double *x0, double *y0, double *xa, double *xb, double *ya, double *yb, double d) {
    *x0 = *y0 = *xa = *xb = *ya = *yb = 0;
    if (!(d > 0)) return;
    const double A = distance / pixelsize, t = twotheta * TWO_PI / 360;
    const double q = wavelength / d, v = 2 - q * q, beta = std::acos(v / 2), T = std::tan(t);
    double b_y = A * std::tan(beta - t) + A * T;
    double a_y = A * std::tan(-beta - t) + A * T;
    double c_y = (a_y + b_y) / 2;
    const double mu = std::atan(c_y / A - T) + t;
    const double vc = v / std::cos(mu);
    const double e = std::sqrt(1 - vc * vc / 4);
    const double c = std::cos(mu - t) * std::sqrt(1 - e * e);
    const double a_x = -e * A / c, b_x = e * A / c, c_x = (a_x + b_x) / 2;
    a_y = -a_y;
    b_y = -b_y;
    c_y = -c_y;
    if (twotheta_vertical == 1) {
        *x0 = c_x, *y0 = c_y, *xa = a_x, *xb = b_x, *ya = a_y, *yb = b_y;
    } else {
        *x0 = c_y, *y0 = c_x, *xb = b_y, *yb = b_x, *xa = a_y, *ya = a_x;
    }
}

void angle_to_xy_pilatus12m(double *x, double *y, double azimuth, double d) {
    const double a = bring_into_turn(azimuth) * DEG;
    const double pi = TWO_PI / 2;
    double c = std::cos(a), s = -std::sin(a);
    bool axis = true;
    if (std::fabs(a) < 0.001 || std::fabs(a + 2 * pi) < 0.001) {
        c = 1, s = 0;
    } else if (std::fabs(std::fabs(a) - pi) < 0.001) {
        c = -1, s = 0;
    } else if (std::fabs(a - pi / 2) < 0.001 || std::fabs(a + 3 * pi / 2) < 0.001) {
        c = 0, s = -1;
    } else if (std::fabs(a - 3 * pi / 2) < 0.001 || std::fabs(a + pi / 2) < 0.001) {
        c = 0, s = 1;
    } else {
        axis = false;
    }
    for (int u = 0; u < 5000; u++) {
        if (xy_to_resolution(u * c, u * s) < d) {
            *x = beam_x_pixels + u * c;
            *y = beam_y_pixels + u * s;
            return;
        }
    }
    const int last = axis ? 5000 : 4999;
    *x = beam_x_pixels + last * c;
    *y = beam_y_pixels + last * s;
}

void angle_to_xy(double *x, double *y, double azimuth, double d, double cx, double cy) {
    if (pilatus12m) {
        angle_to_xy_pilatus12m(x, y, azimuth, d);
        return;
    }
    const double a = bring_into_turn(azimuth) * DEG;
    const ray r = make_ray(a, cx - beam_x_pixels, cy - beam_y_pixels);
    double inner = 0;
    double u = bisect_ray(r, r.B, d, &inner);
    if (std::fabs(inner - r.B) <= 1) u = bisect_ray(r, r.B * r.last_case_factor, d, &inner);
    double ox, oy;
    r.at(u, ox, oy);
    *x = cx + (ox - r.ox);
    *y = cy + (oy - r.oy);
}

// ---- arcs of an ellipse on the picture ------------------------------------------------------

namespace {
struct ring_rect {
    double left, top, right, bottom;
};

ring_rect picture_rect() {
    return {image_xpos - 1.0, image_ypos - 1.0, image_width * scale_factor + image_xpos,
            image_height * scale_factor + image_ypos};
}

bool ring_point_visible(double azimuth, double d, double cx, double cy, const ring_rect &r) {
    double x, y;
    angle_to_xy(&x, &y, azimuth, d, cx, cy);
    const double X = image_xpos + x * scale_factor, Y = image_ypos + y * scale_factor;
    return X >= r.left && X <= r.right && Y >= r.top && Y <= r.bottom;
}
} // namespace

void fine_delta(double *start, double *end, double d, double cx, double cy, double left,
                double right, double top, double bottom, double step) {
    const ring_rect r{left, top, right, bottom};
    // Each bracket: one end outside, one inside; the matching end moves to a tested midpoint.
    auto refine = [&](double outside, double inside) {
        while (std::fabs(inside - outside) > 0.01) {
            const double mid = 0.5 * (outside + inside);
            if (ring_point_visible(mid, d, cx, cy, r))
                inside = mid;
            else
                outside = mid;
        }
        return 0.5 * (outside + inside);
    };
    *start = refine(*start - step, *start);
    *end = refine(*end + step, *end);
}

int visible_arcs(double x, double y, double w, double h, double d, std::vector<arc_span> &arcs) {
    arcs.clear();
    w = std::min(w, 65535.0);
    h = std::min(h, 65535.0);
    const ring_rect r = picture_rect();
    if (x >= r.left && y >= r.top && x + w <= r.right && y + h <= r.bottom) return 0;
    const double s = scale_factor;
    const double cx = (w / 2 + x - image_xpos) / s, cy = (h / 2 + y - image_ypos) / s;
    auto close_run = [&](double first, double last) {
        fine_delta(&first, &last, d, cx, cy, r.left, r.right, r.top, r.bottom, 1);
        const double s1 = skew_angle(first, w, h), s2 = skew_angle(last, w, h);
        arcs.push_back(
            {saturate_to_int32(s1 * 64 + 0.5, -SCREEN_LIMIT, SCREEN_LIMIT),
             saturate_to_int32(delta_angle(s1, s2) * 64 + 0.5, -SCREEN_LIMIT, SCREEN_LIMIT)});
    };
    int run_start = -1, visible = 0;
    for (int b = 0; b < 360; b++) {
        if (ring_point_visible(b, d, cx, cy, r)) {
            visible++;
            if (run_start < 0) run_start = b;
        } else if (run_start >= 0) {
            close_run(run_start, b - 1);
            run_start = -1;
        }
    }
    if (visible == 360)
        arcs.push_back({0, 360 * 64});
    else if (run_start >= 0)
        close_run(run_start, 359);
    return 1;
}

// ---- traced rings ----------------------------------------------------------------------------

void remove_colinear_points(ring_point *p, int *count) {
    const int n = *count;
    if (n < 3) return;
    int kept = 1; // p[kept - 1] is the last point that stayed
    for (int i = 1; i < n - 1; i++) {
        const ring_point K = p[kept - 1], P = p[i], N = p[i + 1];
        const bool kp = K.x == P.x, pn = P.x == N.x;
        bool stays;
        if (kp && pn)
            stays = false;
        else if (kp != pn)
            stays = true;
        else
            stays = static_cast<double>(K.y - P.y) / (K.x - P.x) !=
                    static_cast<double>(P.y - N.y) / (P.x - N.x);
        if (stays) p[kept++] = P;
    }
    p[kept++] = p[n - 1];
    *count = kept;
}

std::vector<std::vector<ring_point>> trace_ring(double d) {
    const double s = scale_factor;
    const double first =
        twotheta_vertical == 1 ? (twotheta < 0 ? 90 : 270) : (twotheta < 0 ? 180 : 0);
    struct traced {
        double x, y;    // image position, truncated
        ring_point scr; // screen position
    };
    std::vector<traced> pts;
    pts.reserve(121);
    auto screen = [&](double x, double y) {
        return ring_point{saturate_to_int32(x * s + image_xpos, -SCREEN_LIMIT, SCREEN_LIMIT),
                          saturate_to_int32(y * s + image_ypos, -SCREEN_LIMIT, SCREEN_LIMIT)};
    };
    auto inside_at = [&](double az) {
        double x, y;
        angle_to_xy(&x, &y, az, d, beam_x_pixels, beam_y_pixels);
        return point_inside_detector(x, y) != 0;
    };
    long refined_at = -1000;
    for (int j = 0; j <= 120; j++) {
        const double az = first + 3 * j;
        double x, y;
        angle_to_xy(&x, &y, az, d, beam_x_pixels, beam_y_pixels);
        if (!(x < 10000 && y < 10000)) continue;
        pts.push_back({std::trunc(x), std::trunc(y), screen(x, y)});
        const long n = static_cast<long>(pts.size());
        if (n < 2) continue;
        const bool in_last = point_inside_detector(pts[n - 1].x, pts[n - 1].y);
        const bool in_prev = point_inside_detector(pts[n - 2].x, pts[n - 2].y);
        if (in_last == in_prev || std::labs(n - refined_at) <= 1) continue;
        // The azimuth where the ring crosses the picture's border, to 0.01 degree; the point
        // just outside it.
        double lo = az - 3, hi = az; // lo on the previous point's side
        while (hi - lo > 0.01) {
            const double mid = 0.5 * (lo + hi);
            if (inside_at(mid) == in_prev)
                lo = mid;
            else
                hi = mid;
        }
        const double outside = in_last ? lo : hi;
        double bx, by;
        angle_to_xy(&bx, &by, outside, d, beam_x_pixels, beam_y_pixels);
        const traced border{std::trunc(bx), std::trunc(by), screen(bx, by)};
        if (in_last) {
            pts[n - 1] = border;
        } else {
            pts[n - 2] = border;
            pts[n - 1].scr = border.scr;
        }
        refined_at = n;
    }
    std::vector<std::vector<ring_point>> lines;
    const int count = static_cast<int>(pts.size());
    if (count < 2) return lines;
    auto finish = [&](std::vector<ring_point> &line) {
        int m = static_cast<int>(line.size());
        remove_colinear_points(line.data(), &m);
        line.resize(static_cast<size_t>(m));
        lines.push_back(std::move(line));
        line.clear();
    };
    std::vector<ring_point> line;
    for (int j = 0; j + 1 < count; j++) {
        const bool in_j = point_inside_detector(pts[j].x, pts[j].y);
        const bool in_next = point_inside_detector(pts[j + 1].x, pts[j + 1].y);
        if (in_j || in_next) {
            line.push_back(pts[j].scr);
        } else if (!line.empty()) {
            line.push_back(pts[j].scr);
            finish(line);
        }
    }
    if (!line.empty()) {
        line.push_back(pts[count - 1].scr);
        finish(line);
    }
    return lines;
}

// ---- where rings and labels go ---------------------------------------------------------------

namespace {

struct pt {
    double x, y;
};

double dist(pt a, pt b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The walk from the beam centre towards a target, one image pixel at a time along the axis
// the line runs closer to, and the label line it follows.
struct label_walk {
    bool along_x = true;
    bool made = false;
    int start = 0, stop = 0, step = 1;
    double slope = 0, intercept = 0;
};

void aim(label_walk &w, pt beam, pt target) {
    const double dx = target.x - beam.x;
    w.slope = dx == 0 ? 1e10 : (target.y - beam.y) / dx;
    w.intercept = beam.y - w.slope * beam.x;
}

label_walk plan_walk(pt beam, pt target) {
    label_walk w;
    aim(w, beam, target);
    w.along_x = std::fabs(target.x - beam.x) > std::fabs(target.y - beam.y);
    const double from = w.along_x ? beam.x : beam.y, to = w.along_x ? target.x : target.y;
    w.start = saturate_to_int32(from, -SCREEN_LIMIT, SCREEN_LIMIT);
    if (to >= from) {
        w.step = 1;
        w.stop = saturate_to_int32(2 * to, -SCREEN_LIMIT, SCREEN_LIMIT);
        w.made = w.start <= w.stop;
    } else {
        w.step = -1;
        w.stop = 1;
        w.made = w.start > 0;
    }
    return w;
}

// The pixel the walk examines at step t (t along its axis).
void walk_pixel(const label_walk &w, long t, int &x, int &y) {
    if (w.along_x) {
        x = static_cast<int>(t);
        y = saturate_to_int32(w.slope * static_cast<double>(t) + w.intercept, -SCREEN_LIMIT,
                              SCREEN_LIMIT);
    } else {
        y = static_cast<int>(t);
        x = saturate_to_int32((static_cast<double>(t) - w.intercept) / w.slope, -SCREEN_LIMIT,
                              SCREEN_LIMIT);
    }
}

// The steps (counted from the start) at which the walked pixel lies within the image widened
// by its own size and a window's width on every side; lo > hi when the walk never gets there.
// Outside that band a crossing could only place a label far off the drawing area.
void walk_band(const label_walk &w, long steps, long &lo, long &hi) {
    const double W = image_width, H = image_height, s = scale_factor > 0 ? scale_factor : 1;
    const double mx = W + (imageWindow_width + 256) / s, my = H + (imageWindow_height + 256) / s;
    // The axis coordinate t range, then the other coordinate's range mapped onto t.
    double t0 = w.along_x ? -mx : -my, t1 = w.along_x ? W + mx : H + my;
    double a = t0, b = t1;
    if (w.along_x && w.slope == 0) { // y = intercept throughout
        if (w.intercept < -my || w.intercept > H + my) a = b + 1;
    } else {
        if (w.along_x) { // y = slope t + intercept within [-my, H + my]
            a = (-my - w.intercept) / w.slope;
            b = (H + my - w.intercept) / w.slope;
        } else { // x = (t - intercept) / slope within [-mx, W + mx]
            a = -mx * w.slope + w.intercept;
            b = (W + mx) * w.slope + w.intercept;
        }
        if (a > b) std::swap(a, b);
    }
    t0 = std::max(t0, a);
    t1 = std::min(t1, b);
    // Into steps (t = start + step i), a step wider for the rounding of the walked pixels.
    double i0 = (t0 - w.start) * w.step, i1 = (t1 - w.start) * w.step;
    if (w.step < 0) std::swap(i0, i1);
    i0 -= 1;
    i1 += 1;
    if (!(t0 <= t1) || i1 < 0 || i0 > static_cast<double>(steps)) {
        lo = 1;
        hi = 0;
        return;
    }
    lo = static_cast<long>(std::max(0.0, std::floor(i0)));
    hi = static_cast<long>(std::min(static_cast<double>(steps), std::ceil(i1)));
}

// The first pixel of the walk whose resolution is at most limit (and not 9999): true and its
// place in x, y; false when there is none, x, y then the last pixel examined. Resolution falls
// monotonically along the walk (it leads away from the beam centre), so the stretches before
// and after the picture are searched by halving, and only the band across the picture is
// walked pixel by pixel: the cost no longer grows with the beam centre's distance.
bool walk_to(const label_walk &w, double limit, int &x, int &y) {
    const long steps = std::labs(static_cast<long>(w.stop) - w.start);
    auto hit = [&](long i) {
        walk_pixel(w, w.start + w.step * i, x, y);
        const double r = res_at(x, y);
        return r <= limit && r != 9999;
    };
    // The first hit within [a, b] when b is a hit (a monotone stretch).
    auto first_hit = [&](long a, long b) {
        while (a < b) {
            const long mid = a + (b - a) / 2;
            if (hit(mid))
                b = mid;
            else
                a = mid + 1;
        }
        return hit(a);
    };
    long lo = 0, hi = 0;
    walk_band(w, steps, lo, hi);
    if (lo > hi) return hit(steps) ? first_hit(0, steps) : false;
    if (lo > 0 && hit(lo - 1)) return first_hit(0, lo - 1);
    for (long i = lo; i <= hi; i++)
        if (hit(i)) return true;
    if (hi < steps && hit(steps)) return first_hit(hi + 1, steps);
    return false;
}

void place_label(ring_place &p, int x, int y, int char_w, int char_h, int len) {
    p.label_x = saturate_to_int32(x * scale_factor + image_xpos - (char_w * len) / 2, -SCREEN_LIMIT,
                                  SCREEN_LIMIT);
    p.label_y =
        saturate_to_int32(y * scale_factor + image_ypos - char_h / 2, -SCREEN_LIMIT, SCREEN_LIMIT);
}

int text_length(const char *format, double d) {
    char text[32];
    return snprintf(text, sizeof text, format, d) < 0 ? 0 : static_cast<int>(strnlen(text, 31));
}

} // namespace

std::vector<ring_place> flat_ring_places(int char_w, int char_h) {
    std::vector<ring_place> out;
    if (!image_up) return out;
    const double W = image_width, H = image_height, s = scale_factor;
    const pt beam{beam_x_pixels, beam_y_pixels};
    // The corner of smallest resolution (ties: the earlier).
    const pt corners[4] = {{0, 0}, {0, H}, {W, 0}, {W, H}};
    pt K = corners[0];
    double kv = res_at(K.x, K.y);
    for (int i = 1; i < 4; i++)
        if (res_at(corners[i].x, corners[i].y) < kv) {
            K = corners[i];
            kv = res_at(K.x, K.y);
        }
    int n = 0;
    double D = 0;
    if (rings_set == 1) {
        n = std::min(nrshells, MAX_RINGS);
        if (n < 1) return out;
        D = radius_from_resolution(std::min(res_shells[0], res_shells[n - 1]));
    } else {
        const double edge_offsets[4][2] = {
            {0, -beam.y}, {0, H - 1 - beam.y}, {-beam.x, 0}, {W - 1 - beam.x, 0}};
        int best = 0;
        double best_v = 0;
        for (int i = 0; i < 4; i++) {
            double v = xy_to_resolution(edge_offsets[i][0], edge_offsets[i][1]);
            if (v <= 0) v = 1000;
            if (i == 0 || v < best_v) {
                best = i;
                best_v = v;
            }
        }
        const double Q = std::hypot(edge_offsets[best][0], edge_offsets[best][1]);
        n = nrshells = 5;
        for (int k = 1; k <= 5; k++)
            res_shells[k - 1] = distance <= 0 ? 0 : resolution_from_radius(k * Q / 5);
        D = Q + 1;
    }
    const double U = dist(beam, {W, 0});
    const pt target = (D > 0 && U - D > 80 / s) || U + 5 / s > dist(beam, K) ? pt{W, 0} : K;
    const label_walk walk = plan_walk(beam, target);
    const char *format = ring_label_format_radius((D - 1) / n);
    for (int k = 0; k < n; k++) {
        ring_place p;
        p.d = res_shells[k];
        snprintf(p.label, sizeof p.label, format, p.d);
        int x = 0, y = 0;
        if (walk.made && walk_to(walk, p.d, x, y))
            place_label(p, x, y, char_w, char_h, static_cast<int>(strlen(p.label)));
        p.kind = RING_CIRCLE;
        const double r = std::floor(radius_from_resolution(p.d) * s + 0.5);
        if (r > 10000) continue; // far beyond the window: neither circle nor label
        const int ri = static_cast<int>(r);
        p.x = saturate_to_int32((beam.x + 0.5) * s + image_xpos, -SCREEN_LIMIT, SCREEN_LIMIT) - ri;
        p.y = saturate_to_int32((beam.y + 0.5) * s + image_ypos, -SCREEN_LIMIT, SCREEN_LIMIT) - ri;
        p.w = p.h = 2 * ri;
        out.push_back(p);
    }
    return out;
}

std::vector<ring_place> tilted_ring_places(int char_w, int char_h) {
    std::vector<ring_place> out;
    if (!image_up || twotheta <= -90 || twotheta >= 90) return out;
    const double W = image_width, H = image_height, s = scale_factor;
    const pt beam{beam_x_pixels, beam_y_pixels};
    // The border point P: the corner or edge midpoint of least resolution.
    const pt corners[4] = {{0, 0}, {W - 1, 0}, {0, H - 1}, {W - 1, H - 1}};
    const double hw = static_cast<double>(image_width / 2),
                 hh = static_cast<double>(image_height / 2);
    const pt mids[4] = {{hw, 0}, {0, hh}, {W - 1, hh}, {hw, H - 1}};
    pt corner = corners[0];
    double cv = std::min(res_at(0, 0), 9999.0);
    for (int i = 1; i < 4; i++)
        if (const double v = res_at(corners[i].x, corners[i].y); v < cv) {
            corner = corners[i];
            cv = v;
        }
    pt edge = corners[0];
    double ev = 9999;
    for (const pt &m : mids)
        if (const double v = res_at(m.x, m.y); v < ev) {
            edge = m;
            ev = v;
        }
    const pt P = pilatus12m && cv > ev ? corner : edge;
    int n = 0;
    double R = 0;
    if (rings_set == 1) {
        n = std::min(nrshells, MAX_RINGS);
        if (n < 1) return out;
        R = radius_from_resolution(std::min(res_shells[0], res_shells[n - 1]));
    } else {
        R = dist(beam, P) - 1;
        n = nrshells = 5;
        for (int i = 1; i <= 5; i++)
            res_shells[i - 1] =
                res_at(beam.x + (P.x - beam.x) * i / 5, beam.y + (P.y - beam.y) * i / 5);
    }
    pt T = P;
    if (res_shells[n - 1] >= cv) {
        const double U = dist(beam, {W, 0});
        if (U - std::fabs(R) > 80 / s || U + 5 / s > dist(beam, P)) T = corner;
    }
    // Labels: a first pass that gives up on the first label too near the picture's margin, then
    // a second without that check.
    std::vector<ring_place> places(static_cast<size_t>(n));
    label_walk walk = plan_walk(beam, T);
    const char *radius_format = ring_label_format_radius(R / n);
    bool margin_hit = false;
    int last_x = 0, last_y = 0;
    for (int k = 0; k < n && !margin_hit; k++) {
        const double d = res_shells[k];
        const int len = text_length(radius_format, d);
        int x = 0, y = 0;
        if (walk.made) {
            if (walk_to(walk, d + 0.001, x, y)) place_label(places[k], x, y, char_w, char_h, len);
            last_x = x;
            last_y = y;
        }
        const int h = (char_w * len) / 2;
        margin_hit =
            last_x <= h || last_x > W - h || last_y < char_h / 2 || last_y > H - char_h / 2;
    }
    if (margin_hit) {
        for (ring_place &p : places)
            p.label_x = p.label_y = NOT_SET;
        if (twotheta == 0) aim(walk, beam, P);
        for (int k = 0; k < n; k++) {
            const double d = res_shells[k];
            int x = 0, y = 0;
            if (walk.made && walk_to(walk, d + 0.001, x, y))
                place_label(places[k], x, y, char_w, char_h, text_length(radius_format, d));
        }
    }
    const char *format = ring_label_format_first();
    for (int i = 0; i < n; i++) {
        ring_place &p = places[static_cast<size_t>(i)];
        p.d = res_shells[i];
        snprintf(p.label, sizeof p.label, format, p.d);
        if (pilatus12m || !isellipse(p.d)) {
            p.kind = RING_TRACED;
        } else {
            p.kind = RING_ELLIPSE;
            double x0, y0, xa, xb, ya, yb;
            findtheta(&x0, &y0, &xa, &xb, &ya, &yb, p.d);
            const int cx =
                saturate_to_int32((beam.x + x0) * s + image_xpos, -SCREEN_LIMIT, SCREEN_LIMIT);
            const int cy =
                saturate_to_int32((beam.y + y0) * s + image_ypos, -SCREEN_LIMIT, SCREEN_LIMIT);
            const double half_w = std::fabs(xb - xa) * s / 2, half_h = std::fabs(yb - ya) * s / 2;
            p.x = saturate_to_int32(cx - half_w + 0.5, -SCREEN_LIMIT, SCREEN_LIMIT);
            p.y = saturate_to_int32(cy - half_h + 0.5, -SCREEN_LIMIT, SCREEN_LIMIT);
            p.w = saturate_to_int32(2 * half_w + 0.5, -SCREEN_LIMIT, SCREEN_LIMIT);
            p.h = saturate_to_int32(2 * half_h + 0.5, -SCREEN_LIMIT, SCREEN_LIMIT);
        }
        out.push_back(p);
    }
    return out;
}
