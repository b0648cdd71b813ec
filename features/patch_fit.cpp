// The background under one spot: a least-squares plane over the box around it, or a regularised
// thin-plate spline where the plane does not fit, and the seed-and-skew classification that
// says which cells of the box are spot (the spot grows until the rest looks like noise).
#include "features/features.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

namespace {

// Spline storage, made by the first spline fit and kept (the matrix is about 54 MB).
struct tps_storage {
    std::vector<double> control_points; // x, y, value of each point
    std::vector<double> mtx_l;          // system matrix, row length Array_Size
    std::vector<double> mtx_v;          // right-hand side, then the solution
    std::vector<int> ipiv;
};
tps_storage tps;
int control_points_size = 0; // points in use
int Array_Size = 0;          // points + 3

bool tps_storage_ready() {
    if (!tps.mtx_l.empty()) return true;
    constexpr int64_t order = MAX_CONTROL_POINTS + 3;
    constexpr int64_t matrix = order * order; // 64-bit: 2604^2 doubles
    static_assert(matrix * int64_t(sizeof(double)) < (int64_t(1) << 31));
    try {
        tps.control_points.resize(3 * static_cast<size_t>(MAX_CONTROL_POINTS));
        tps.mtx_l.resize(static_cast<size_t>(matrix));
        tps.mtx_v.resize(static_cast<size_t>(order));
        tps.ipiv.resize(static_cast<size_t>(order));
    } catch (const std::bad_alloc &) {
        tps = tps_storage{}; // what was had goes; a later fit tries again
        say("ryzo: memory allocation error\n");
        return false;
    }
    return true;
}

// The kernel r^2 ln r of a distance taken in single precision, rounded to single precision.
double tps_kernel(double dx, double dy) {
    const float r = static_cast<float>(std::sqrt(dx * dx + dy * dy));
    if (r == 0) return 0;
    return static_cast<float>(static_cast<double>(r) * r * std::log(static_cast<double>(r)));
}

// Control points and box cells lie on whole pixels of one box of at most MAX_SEED_BOX a side,
// so every distance the spline meets is that of whole offsets below MAX_SEED_BOX: the kernel
// and the single-precision distance of each offset are tabled once, the same values
// tps_kernel gives.
struct tps_tables {
    static constexpr int side = MAX_SEED_BOX;
    double kernel[side * side];
    double distance[side * side];
    tps_tables() {
        for (int dy = 0; dy < side; dy++)
            for (int dx = 0; dx < side; dx++) {
                kernel[dy * side + dx] = tps_kernel(dx, dy);
                distance[dy * side + dx] =
                    static_cast<float>(std::sqrt(static_cast<double>(dx) * dx + dy * dy));
            }
    }
};
const tps_tables &tables() {
    static const tps_tables t; // cache: made on the first spline fit
    return t;
}
int offset_index(int dx, int dy) {
    return (dy < 0 ? -dy : dy) * tps_tables::side + (dx < 0 ? -dx : dx);
}

// Mean over the positive cells of ((fit - v) / v)^2; 0 when there is none.
double relative_residual(const int32_t *box, const int32_t *fit, int cells) {
    double sum = 0;
    int n = 0;
    for (int i = 0; i < cells; i++) {
        if (box[i] <= 0) continue;
        const double d = (static_cast<double>(fit[i]) - box[i]) / box[i];
        sum += d * d;
        n++;
    }
    return n ? sum / n : 0.0;
}

// (int)(v + 0.5) of a finite fitted value; false when it is not finite.
bool fitted_value(double v, int32_t *out) {
    if (!std::isfinite(v)) return false;
    *out = saturate_to_int32(v + 0.5);
    return true;
}

struct cell_stats {
    double mean = 0, skew = 0, spread = 0;
};

// Statistics over the cells with class `which` (0: every cell) whose value is above 0.
cell_stats stats_of(const int32_t *s, const int32_t *classes, int cells, int which) {
    cell_stats st;
    double sum = 0;
    int n = 0;
    for (int i = 0; i < cells; i++)
        if ((which == 0 || classes[i] == which) && s[i] > 0) sum += s[i], n++;
    if (n == 0) return st;
    st.mean = sum / n;
    double k = 0, q = 0;
    for (int i = 0; i < cells; i++) {
        if (!((which == 0 || classes[i] == which) && s[i] > 0)) continue;
        const double d = s[i] - st.mean;
        k += d * d * d;
        q += d * d * d * d * (st.mean / n + s[i]);
    }
    st.skew = k / n;
    const double v = 9.0 / (static_cast<double>(n) * n) * q;
    st.spread = v > 0 ? std::sqrt(v) : 0.0;
    return st;
}

// Cells (not on the border) whose four direct neighbours are spot become spot, in row order.
void fill_holes(int32_t *classes, int bw, int bh) {
    for (int y = 1; y <= bh - 2; y++)
        for (int x = 1; x <= bw - 2; x++) {
            const int i = y * bw + x;
            if (classes[i - 1] == 2 && classes[i + 1] == 2 && classes[i - bw] == 2 &&
                classes[i + bw] == 2)
                classes[i] = 2;
        }
}

bool background_settled(const cell_stats &b) {
    return b.skew < -4 * b.spread || std::fabs(b.skew) <= 3 * b.spread ||
           (b.skew == 0 && b.spread == 0);
}

} // namespace

// ---- background surface ----------------------------------------------------------------------

int fitplane_ryzo(const int32_t *box, int bw, int bh, int32_t *fit) {
    double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, sv = 0, sxv = 0, syv = 0;
    for (int y = 0; y < bh; y++)
        for (int x = 0; x < bw; x++) {
            const double v = box[y * bw + x];
            if (v <= 0) continue;
            n++, sx += x, sy += y, sxx += double(x) * x, syy += double(y) * y;
            sxy += double(x) * y, sv += v, sxv += x * v, syv += y * v;
        }
    const double d1 = n * syy - sy * sy;
    if (d1 == 0) return -1;
    const double b = (n * sxy - sx * sy) / d1;
    const double d2 = sxx - sx * sx / n - b * (sxy - sx * sy / n);
    if (d2 == 0) return -1;
    const double d3 = syy - sy * sy / n;
    if (d3 == 0) return -1;
    const double e = (n * syv - sy * sv) / d1;
    const double gx = (sxv - sx * sv / n - e * (sxy - sx * sy / n)) / d2;
    const double gy = (syv - sy * sv / n - gx * (sxy - sx * sy / n)) / d3;
    const double g0 = (sv - gx * sx - gy * sy) / n;
    for (int y = 0; y < bh; y++)
        for (int x = 0; x < bw; x++)
            if (!fitted_value(gx * x + gy * y + g0, &fit[y * bw + x])) return -1;
    return 1;
}

int fittps_ryzo(const int32_t *box, int bw, int bh, int32_t *fit) {
    if (!tps_storage_ready()) return -1;
    int p = 0;
    for (int y = 0; y < bh; y++)
        for (int x = 0; x < bw; x++) {
            const int32_t v = box[y * bw + x];
            if (v <= 0) continue;
            if (p == MAX_CONTROL_POINTS) {
                say("Warning: Too many control points.\n");
                y = bh; // the scan stops
                break;
            }
            tps.control_points[3 * p] = x;
            tps.control_points[3 * p + 1] = y;
            tps.control_points[3 * p + 2] = v;
            p++;
        }
    control_points_size = p;
    if (p < 3) return -1;
    Array_Size = p + 3;
    return calc_tps(fit, bw, bh);
}

int calc_tps(int32_t *fit, int bw, int bh) {
    const int p = control_points_size;
    const int order = p + 3;
    if (p < 3 || p > MAX_CONTROL_POINTS || tps.mtx_l.empty()) return -1;
    const double *cp = tps.control_points.data();
    double *l = tps.mtx_l.data();
    const size_t row = static_cast<size_t>(order);
    // The points are whole cells of the box: their offsets index the tables.
    std::vector<int> px(static_cast<size_t>(p)), py(static_cast<size_t>(p));
    for (int i = 0; i < p; i++) {
        px[i] = static_cast<int>(cp[3 * i]), py[i] = static_cast<int>(cp[3 * i + 1]);
        if (px[i] != cp[3 * i] || py[i] != cp[3 * i + 1] || px[i] < 0 || py[i] < 0 || px[i] >= bw ||
            py[i] >= bh)
            return -1; // not a cell of this box
    }
    const tps_tables &t = tables();
    // Boxes wider than the tables (no spot box is) take the kernel afresh.
    const bool tabled = bw <= tps_tables::side && bh <= tps_tables::side;
    // The kernel between every pair, and the mean distance for the regularisation (summed in
    // pair order).
    double alpha = 0;
    for (int i = 0; i < p; i++) {
        l[i * row + i] = 0;
        for (int j = i + 1; j < p; j++) {
            const int dx = px[i] - px[j], dy = py[i] - py[j];
            double u, d;
            if (tabled) {
                const int k = offset_index(dx, dy);
                u = t.kernel[k], d = t.distance[k];
            } else {
                u = tps_kernel(dx, dy);
                d = static_cast<float>(std::sqrt(static_cast<double>(dx) * dx + double(dy) * dy));
            }
            l[i * row + j] = l[j * row + i] = u;
            alpha += 2.0 * d;
        }
    }
    alpha /= static_cast<double>(p) * p;
    for (int i = 0; i < p; i++) {
        l[i * row + i] = regularization * alpha * alpha;
        const double affine[3] = {1.0, cp[3 * i], cp[3 * i + 1]};
        for (int k = 0; k < 3; k++)
            l[i * row + p + k] = l[(p + k) * row + i] = affine[k];
    }
    for (int a = p; a < order; a++)
        for (int b = p; b < order; b++)
            l[a * row + b] = 0;
    double *v = tps.mtx_v.data();
    for (int i = 0; i < p; i++)
        v[i] = cp[3 * i + 2];
    v[p] = v[p + 1] = v[p + 2] = 0;

    if (!tps_solver) {
        static bool told = false; // once a run
        if (!told) say("ryzo: no linear solver for the spline fits\n");
        told = true;
        return -1;
    }
    const int info = tps_solver(order, l, tps.ipiv.data(), v);
    if (info != 0) {
        if (verbose) {
            say("Error : info = %d\n", info);
        }
        return -1;
    }
    // Each cell sums the points' terms in point order; the cells of a row are summed side by
    // side, point after point.
    if (!tabled) {
        for (int y = 0; y < bh; y++)
            for (int x = 0; x < bw; x++) {
                double z = v[p] + v[p + 1] * x + v[p + 2] * y;
                for (int i = 0; i < p; i++)
                    z += v[i] * tps_kernel(px[i] - x, py[i] - y);
                if (!fitted_value(z, &fit[y * bw + x])) return -1;
            }
        return 0;
    }
    double z[tps_tables::side];
    for (int y = 0; y < bh; y++) {
        for (int x = 0; x < bw; x++)
            z[x] = v[p] + v[p + 1] * x + v[p + 2] * y;
        for (int i = 0; i < p; i++) {
            const double w = v[i];
            const int dy = py[i] - y;
            const double *krow = t.kernel + (dy < 0 ? -dy : dy) * tps_tables::side;
            const int xi = px[i];
            for (int x = 0; x < bw; x++)
                z[x] += w * krow[xi > x ? xi - x : x - xi];
        }
        for (int x = 0; x < bw; x++)
            if (!fitted_value(z[x], &fit[y * bw + x])) return -1;
    }
    return 0;
}

void find_best_plane(const int32_t *image, int width, int height, int x, int y, int32_t *patch,
                     int bw, int bh, double *residual_out, int level) {
    const int cells = bw * bh;
    std::vector<int32_t> box(static_cast<size_t>(cells)), fit(static_cast<size_t>(cells));
    icut(image, width, height, box.data(), bw, bh, x - bw / 2, y - bh / 2);
    int columns = 0, rows = 0;
    for (int i = 0; i < bw; i++)
        for (int j = 0; j < bh; j++)
            if (box[j * bw + i] >= 0) {
                columns++;
                break;
            }
    for (int j = 0; j < bh; j++)
        for (int i = 0; i < bw; i++)
            if (box[j * bw + i] >= 0) {
                rows++;
                break;
            }
    if (columns < 2 || rows < 2) {
        std::fill_n(patch, cells, level);
        *residual_out = 0;
        return;
    }
    double residual = 100;
    if (fitplane_ryzo(box.data(), bw, bh, fit.data()) == 1)
        residual = relative_residual(box.data(), fit.data(), cells);
    if (residual > 0.1) {
        residual = 100;
        if (fittps_ryzo(box.data(), bw, bh, fit.data()) == 0)
            residual = -relative_residual(box.data(), fit.data(), cells);
    }
    if (residual < 9999) {
        *residual_out = residual;
        if (residual < 100) std::copy(fit.begin(), fit.end(), patch);
    } else {
        *residual_out = 9999; // not a number
    }
}

// ---- seed and skew -----------------------------------------------------------------------------

void smoothdata(const int32_t *src, int32_t *dst, int bw, int bh) {
    if (bw <= 0 || bh <= 0) return;
    // Sums and counts of the cells with data over each cell's column of three (clipped), then
    // over three such columns: the same integer sums as the 3 x 3 neighbourhood's.
    std::vector<int64_t> col_sum(static_cast<size_t>(bw));
    std::vector<int32_t> col_n(static_cast<size_t>(bw));
    for (int y = 0; y < bh; y++) {
        const int y0 = std::max(y - 1, 0), y1 = std::min(y + 1, bh - 1);
        for (int x = 0; x < bw; x++) {
            int64_t cs = 0;
            int32_t cn = 0;
            for (int yy = y0; yy <= y1; yy++) {
                const int32_t v = src[yy * bw + x];
                const bool data = v != NO_DATA;
                cs += data ? v : 0;
                cn += data;
            }
            col_sum[x] = cs, col_n[x] = cn;
        }
        for (int x = 0; x < bw; x++) {
            if (src[y * bw + x] == NO_DATA) {
                dst[y * bw + x] = NO_DATA;
                continue;
            }
            const int x0 = std::max(x - 1, 0), x1 = std::min(x + 1, bw - 1);
            int64_t s = 0, n = 0;
            for (int xx = x0; xx <= x1; xx++)
                s += col_sum[xx], n += col_n[xx];
            dst[y * bw + x] = static_cast<int32_t>((s + n / 2) / n);
        }
    }
}

int has_neighbor(const int32_t *classes, int bw, int bh, int x, int y) {
    for (int yy = std::max(y - 1, 0); yy <= std::min(y + 1, bh - 1); yy++)
        for (int xx = std::max(x - 1, 0); xx <= std::min(x + 1, bw - 1); xx++)
            if ((xx != x || yy != y) && classes[yy * bw + xx] == 2) return 1;
    return 0;
}

void neighbor_intensity(const int32_t *smoothed, int bw, int bh, grow_candidate *record) {
    double s = 0;
    int n = 0;
    for (int yy = std::max(record->y - 1, 0); yy <= std::min(record->y + 1, bh - 1); yy++)
        for (int xx = std::max(record->x - 1, 0); xx <= std::min(record->x + 1, bw - 1); xx++)
            if (xx != record->x || yy != record->y) s += smoothed[yy * bw + xx], n++;
    record->neighbor_intensity = n ? saturate_to_int32(s / n + 0.5) : 0;
}

int sortfunc1(const void *a, const void *b) {
    const auto *p = static_cast<const grow_candidate *>(a);
    const auto *q = static_cast<const grow_candidate *>(b);
    return (p->smoothed < q->smoothed) - (p->smoothed > q->smoothed);
}

int sortfunc2(const void *a, const void *b) {
    const auto *p = static_cast<const grow_candidate *>(a);
    const auto *q = static_cast<const grow_candidate *>(b);
    return (p->neighbor_intensity < q->neighbor_intensity) -
           (p->neighbor_intensity > q->neighbor_intensity);
}

int seed_skew(const int32_t *box, int bw, int bh, int32_t *classes, int level) {
    if (bw > MAX_SEED_BOX || bh > MAX_SEED_BOX) {
        say("error: background box too large (%d x %d). Max is %d x %d.\n", bw, bh, MAX_SEED_BOX,
            MAX_SEED_BOX);
        std::fill_n(classes, std::max(bw, 0) * std::max(bh, 0), 1);
        return -1;
    }
    if (bw <= 0 || bh <= 0) return -1;
    const int cells = bw * bh;
    const int a = level;
    const int c = a < 10 ? 3 : static_cast<int>(std::sqrt(static_cast<double>(a)));
    int32_t s[MAX_SEED_BOX * MAX_SEED_BOX];
    smoothdata(box, s, bw, bh);

    cell_stats all = stats_of(s, classes, cells, 0);
    if (all.spread > std::fabs(all.skew)) {
        for (int i = 0; i < cells; i++)
            if (s[i] < a - 5 * c) s[i] = 1;
        all = stats_of(s, classes, cells, 0);
        if (all.spread > std::fabs(all.skew)) {
            std::fill_n(classes, cells, 1);
            return -1;
        }
    }
    int seeded = 0;
    for (int cut : {a + 3 * c, a + 2 * c}) {
        seeded = 0;
        for (int i = 0; i < cells; i++) {
            classes[i] = s[i] > cut ? 2 : 1;
            seeded += classes[i] == 2;
        }
        if (seeded) break;
    }
    if (seeded == 0)
        classes[(bh / 2) * bw + bw / 2] = 2;
    else if (seeded > 3 && bw > 2 && bh > 2)
        fill_holes(classes, bw, bh);

    cell_stats bg = stats_of(s, classes, cells, 1);
    if (background_settled(bg)) return 1;
    std::vector<grow_candidate> candidates;
    candidates.reserve(static_cast<size_t>(cells));
    bool near_column[MAX_SEED_BOX];
    for (;;) {
        const double kprev = bg.skew;
        candidates.clear();
        // Class-1 cells with a spot cell among their neighbours, in row order: whether a spot
        // cell lies in each column's three rows around y, then in the three columns around x.
        for (int y = 0; y < bh; y++) {
            const int y0 = std::max(y - 1, 0), y1 = std::min(y + 1, bh - 1);
            for (int x = 0; x < bw; x++) {
                bool any = false;
                for (int yy = y0; yy <= y1; yy++)
                    any |= classes[yy * bw + x] == 2;
                near_column[x] = any;
            }
            for (int x = 0; x < bw; x++) {
                if (classes[y * bw + x] != 1) continue;
                const bool near = near_column[x] || (x > 0 && near_column[x - 1]) ||
                                  (x + 1 < bw && near_column[x + 1]);
                if (near) candidates.push_back({x, y, s[y * bw + x], 0});
            }
        }
        if (candidates.empty()) return 1;
        qsort_fast(candidates.data(), candidates.size(), sizeof(grow_candidate), sortfunc1);
        size_t group = 1;
        while (group < candidates.size() && candidates[group].smoothed == candidates[0].smoothed)
            group++;
        for (size_t i = 0; i < group; i++)
            neighbor_intensity(s, bw, bh, &candidates[i]);
        qsort_fast(candidates.data(), group, sizeof(grow_candidate), sortfunc2);
        for (size_t i = 0; i < group; i++)
            if (candidates[i].neighbor_intensity == candidates[0].neighbor_intensity)
                classes[candidates[i].y * bw + candidates[i].x] = 2;
        if (bw > 2 && bh > 2) fill_holes(classes, bw, bh);
        bg = stats_of(s, classes, cells, 1);
        if (std::fabs(bg.skew) >= std::fabs(kprev) &&
            (bg.skew < -4 * bg.spread || std::fabs(bg.skew) <= 3 * bg.spread))
            return 1;
        if (bg.skew == 0 && bg.spread == 0) return 1;
    }
}
