// The lattice spacing of a row of spots that a line profile crosses: significant maxima along
// the line, refined to the sub-pixel maximum of the image, their angular distances as seen from
// the crystal, the most common neighbour distance and the mean of the pairs agreeing with it.
#include "views/views.hpp"

#include <algorithm>
#include <cmath>

namespace {

// Turns a sampled profile plus the image under it into one spot spacing, in pixels. find_spacing
// takes candidates from the profile, moves each with peak_max, ranks them by significance and then
// works on pair distances only. Positions and angles are kept separately in each lattice_peak, and
// peak_distance reads just the angles, so set_angles has to run after every change of x or y.
// agreeing_pairs runs twice, before and after the spots are put on a fitted line, with the first
// pass supplying the target and tolerance of the second. Beam centre, distance, pixel size and
// image are globals read along the way, and a result of 0 means no spacing was found.
double detector_distance_px() { return pixelsize > 0 ? distance / pixelsize : 0; }

void set_angles(lattice_peak &p) {
    const double dx = p.x - beam_x_pixels, dy = p.y - beam_y_pixels;
    p.azimuth = std::atan2(dy, dx);
    p.scatter_angle = std::atan2(std::sqrt(dx * dx + dy * dy), detector_distance_px());
}

float significance_at(const int32_t *v, int w, int h, int x, int y) {
    return (float)std::max(isigma3(v, w, h, x, y, 0), isigma2(v, w, h, x, y));
}

// Pixels outside the image read as 0, so peak_max can take its full block at the border.
float value_f(const int32_t *v, int w, int h, int x, int y) {
    return x >= 0 && y >= 0 && x < w && y < h ? (float)v[(int64_t)y * w + x] : 0.0f;
}

// Straight-line pixels on the flat detector. These gaps decide merging and fill *along, while the
// returned spacing comes from peak_distance.
double detector_gap(const lattice_peak &a, const lattice_peak &b) {
    return std::sqrt((double)(a.x - b.x) * (a.x - b.x) + (double)(a.y - b.y) * (a.y - b.y));
}

// One pass over the pairs near `target`: adds their distances; returns the count, the mean
// distance and detector gap (the pass's sums divided by the count), and 2 sigma of the distances.
struct pair_pass {
    int count = 0;
    double mean = 0, gap = 0, two_sigma = 0;
};

pair_pass agreeing_pairs(lattice_peak *p, int n, double target, double tol) {
    double listed[LATTICE_MAX_PEAKS];
    pair_pass r;
    double sum = 0, gaps = 0;
    // The count limit keeps listed[] in bounds; pairs beyond it are ignored, and in a sorted array
    // those involve the weaker spots.
    for (int i = 0; i < n && r.count < LATTICE_MAX_PEAKS; i++)
        for (int j = i + 1; j < n && r.count < LATTICE_MAX_PEAKS; j++) {
            const double d = peak_distance(p, i, j);
            if (std::fabs((float)(d - target)) > (float)tol) continue;
            listed[r.count++] = d;
            // The marks outlive the call: find_spacing fits its line through the spots marked by
            // the first pass.
            p[i].used = p[j].used = 1;
            sum += d;
            gaps += detector_gap(p[i], p[j]);
        }
    if (r.count == 0) return r;
    r.mean = sum / r.count;
    r.gap = gaps / r.count;
    if (r.count >= 2) {
        double ss = 0;
        for (int k = 0; k < r.count; k++)
            ss += (listed[k] - r.mean) * (listed[k] - r.mean);
        r.two_sigma = 2 * std::sqrt(ss / (r.count - 1));
    }
    return r;
}

} // namespace

// Strongest first. find_spacing relies on this order when it cuts the list at the first weak spot.
int sigma_compare(const void *a, const void *b) {
    const float sa = static_cast<const lattice_peak *>(a)->significance;
    const float sb = static_cast<const lattice_peak *>(b)->significance;
    return sa < sb ? 1 : sa > sb ? -1 : 0;
}

// Both spots become vectors of length D from the crystal, and the law of cosines gives the angle
// between them. The result is that angle times D, an arc in pixels: 0.05 rad at D = 1000 gives 50.
// An unusable geometry (D = 0) returns 0.
double peak_distance(const lattice_peak *p, int i, int j) {
    const double D = detector_distance_px();
    double v[2][3];
    for (int k = 0; k < 2; k++) {
        const lattice_peak &s = p[k == 0 ? i : j];
        v[k][0] = D * std::sin(s.scatter_angle) * std::cos(s.azimuth);
        v[k][1] = D * std::sin(s.scatter_angle) * std::sin(s.azimuth);
        v[k][2] = D * std::cos(s.scatter_angle);
    }
    const double li = std::hypot(v[0][0], v[0][1], v[0][2]);
    const double lj = std::hypot(v[1][0], v[1][1], v[1][2]);
    if (li == 0 || lj == 0) return 0;
    const double c = std::hypot(v[0][0] - v[1][0], v[0][1] - v[1][1], v[0][2] - v[1][2]);
    const double cosine = (li * li + lj * lj - c * c) / (2 * li * lj);
    // Rounding can push the cosine of two nearly equal directions just past 1, where acos would
    // give NaN.
    return D * std::acos(std::clamp(cosine, -1.0, 1.0));
}

// Fits a spline along each of 9 rows, then at every quarter pixel across fits another through the
// 9 row values and samples it downwards: 33 x 33 points within 4 pixels of (x, y).
void peak_max(const int32_t *values, int w, int h, int x, int y, float *ox, float *oy, float *ov) {
    float block[9][9], xs[9], ys[9];
    float b[9][9], c[9][9], d[9][9];
    for (int k = 0; k < 9; k++) {
        xs[k] = (float)(x - 4 + k);
        ys[k] = (float)(y - 4 + k);
    }
    for (int r = 0; r < 9; r++) {
        for (int k = 0; k < 9; k++)
            block[r][k] = value_f(values, w, h, x - 4 + k, y - 4 + r);
        spline(9, xs, block[r], b[r], c[r], d[r]);
    }
    float best = -10000, sx = 0, sy = 0;
    int ties = 0;
    for (int ix = 0; ix <= 32; ix++) {
        const float xv = x - 4 + ix * 0.25f;
        float col[9], cb[9], cc[9], cd[9];
        for (int r = 0; r < 9; r++)
            col[r] = (float)seval(9, xs, block[r], b[r], c[r], d[r], xv);
        spline(9, ys, col, cb, cc, cd);
        for (int iy = 0; iy <= 32; iy++) {
            const float yv = y - 4 + iy * 0.25f;
            const float s = (float)seval(9, ys, col, cb, cc, cd, yv);
            if (s > best) {
                best = s;
                sx = xv;
                sy = yv;
                // Equal maxima are averaged, so a flat top at x = 10.25 and 10.5 yields 10.375.
                ties = 1;
            } else if (s == best) {
                sx += xv;
                sy += yv;
                ties++;
            }
        }
    }
    // Reached when no sample got as high as -10000; the starting pixel is then returned unchanged.
    if (ties == 0) {
        *ox = (float)x;
        *oy = (float)y;
        *ov = value_f(values, w, h, x, y);
        return;
    }
    *ox = sx / ties;
    *oy = sy / ties;
    *ov = best;
}

double find_spacing(const float *samples, int npoints, int sample, int x1, int y1, int x2, int y2,
                    float *along) {
    *along = 0;
    if (sample < 1) return 0;
    float v[LATTICE_MAX_PIXELS];
    int n = 0;
    for (int i = 0; i < npoints; i += sample) {
        if (n == LATTICE_MAX_PIXELS) return 0;
        v[n++] = samples[i];
    }
    // A maximum is compared with 3 samples on either side, so 7 is the least that can hold one.
    if (n < 7) return 0;
    const int32_t *img = mar.idata.data();
    const int w = image_width, h = image_height;
    if (!img || (int64_t)mar.idata.size() < (int64_t)w * h) return 0;

    lattice_peak p[LATTICE_MAX_PEAKS];
    int np = 0;
    const double dx = (double)(x2 - x1) / (n - 1), dy = (double)(y2 - y1) / (n - 1);
    for (int k = 3; k < n - 3; k++) {
        bool top = v[k] >= 5;
        for (int o = 1; o <= 3 && top; o++)
            top = v[k] >= v[k - o] && v[k] >= v[k + o];
        if (!top) continue;
        const int px = (int)(x1 + k * dx), py = (int)(y1 + k * dy);
        const float sig = significance_at(img, w, h, px, py);
        if (sig >= 1) {
            p[np] = lattice_peak{(float)px, (float)py, 0, 0, sig, value_f(img, w, h, px, py), 0};
            if (++np == LATTICE_MAX_PEAKS) {
                say("Too Many Peaks... (%d)\n", np);
                break;
            }
        }
        // With the loop's own step the next test is 4 samples on, so a plateau, which passes the
        // >= test repeatedly, is not listed at each sample.
        k += 3;
    }

    // Neighbours closer than 5 pixels are one spot: the brighter stays.
    for (bool merged = true; merged && np >= 2;) {
        merged = false;
        for (int i = 0; i + 1 < np; i++) {
            if (detector_gap(p[i], p[i + 1]) >= 5) continue;
            const int drop = p[i].value > p[i + 1].value ? i + 1 : i;
            std::copy(p + drop + 1, p + np, p + drop);
            np--;
            merged = true;
            break;
        }
    }
    if (np == 0) return 0;
    for (int i = 0; i < np; i++) {
        peak_max(img, w, h, (int)p[i].x, (int)p[i].y, &p[i].x, &p[i].y, &p[i].value);
        p[i].significance = significance_at(img, w, h, (int)p[i].x, (int)p[i].y);
    }
    qsort_fast(p, np, sizeof(lattice_peak), sigma_compare);
    if (np >= 3) {
        // Spots below a twentieth of the strongest are cut, along with all after them; two
        // survivors take the direct route below.
        for (int i = 1; i < np; i++)
            if (p[i].significance < p[0].significance / 20) {
                np = i;
                break;
            }
        if (np == 1) return 0;
    }
    if (np < 2) return 0;
    for (int i = 0; i < np; i++)
        set_angles(p[i]);
    if (np == 2) {
        *along = (float)detector_gap(p[0], p[1]);
        return peak_distance(p, 0, 1);
    }

    // The most common neighbour distance: the fullest window of 7 one-pixel bins.
    int bins[201] = {};
    for (int i = 0; i < np; i++)
        for (int j = i + 1; j < np; j++) {
            const double d = peak_distance(p, i, j);
            if (d < 200) bins[(int)(d + 0.5)]++;
        }
    double e = 0;
    // Starting at 1 means a window needs two pairs to win, and ties keep the shorter distance. For
    // distances 40, 41 and 81 the first window holding two is bins 35 to 41, so e = 38.
    int fullest = 1;
    for (int c = 6; c < 200; c++) {
        int total = 0;
        for (int b = c - 6; b <= c; b++)
            total += bins[b];
        if (total > fullest) {
            fullest = total;
            e = c - 3;
        }
    }
    // No two distances agreed: take the shortest one among spots with significance above 2, or
    // among all spots if fewer than two reach that.
    if (e == 0) {
        int t = np;
        for (int i = 0; i < np; i++)
            if (!(p[i].significance > 2)) {
                t = i;
                break;
            }
        const int use = t <= 1 ? np : t;
        if (use < 2) return 0;
        e = 10000;
        for (int i = 0; i < use; i++)
            for (int j = i + 1; j < use; j++)
                e = std::min(e, peak_distance(p, i, j));
        if (e == 10000) return 0;
    }

    // Window members lie within 3.5 of e, inside the floor of 4, so the first pass finds them.
    // Continuing the example, 5.7 accepts 40 and 41, giving mean 40.5 and a tightened tolerance of
    // about 1.41.
    double tol = std::max(4.0, 0.15 * e);
    const pair_pass first = agreeing_pairs(p, np, e, tol);
    if (first.two_sigma < tol) tol = first.two_sigma;

    // The spots put on the least-squares line through the ones in agreeing pairs.
    float ux[LATTICE_MAX_PEAKS], uy[LATTICE_MAX_PEAKS];
    int nu = 0;
    for (int i = 0; i < np; i++)
        if (p[i].used) {
            ux[nu] = p[i].x;
            uy[nu++] = p[i].y;
        }
    float a = 0, b = 0;
    lsq(nu, ux, uy, &a, &b);
    for (int i = 0; i < np; i++) {
        // Foot of the perpendicular on y = a * x + b: with a = 1 and b = 0, the spot (2, 0) moves
        // to (1, 1).
        const float u = (p[i].x + a * (p[i].y - b)) / (1 + a * a);
        p[i].x = u;
        p[i].y = a * u + b;
        set_angles(p[i]);
    }
    const pair_pass second = agreeing_pairs(p, np, first.mean, tol);
    // The tightened tolerance, 0 after a single pair, may match nothing once the spots have moved;
    // the first pass then stands.
    if (second.mean == 0) {
        *along = (float)first.gap;
        return first.mean;
    }
    *along = (float)second.gap;
    return second.mean;
}
