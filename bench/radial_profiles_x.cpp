// Radial profiles of the Pilatus 6M frame from the beam centre out to its farthest corner
// (r about 1750), the Line window's costliest plots: the sampling kernel against the direct
// form it replaced (interpolator through its pointer, the library's cosine and sine at every
// point), in alternating rounds of one run, with the floats of both compared. Also the
// profiles with wide bands that only the kernel finishes.
// Run: bench_radial_profiles_x [rounds] [quick|full] [rmax] [word...]; quick leaves out the slowest direct
// rounds; rmax (default: to the farthest corner) shortens every profile; only the cases whose
// name contains one of the further words run (all when none is given).
#include "shell/shell.hpp"

#include "bench/bench_inputs.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

double seconds(const std::function<void()> &f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// ---- the direct form ----------------------------------------------------------------------

int direct_circle(const int32_t *v, int w, int h, interpolator f, float *out, int sample, double cx,
                  double cy, double r1, double r2) {
    const double r_hi = r1 > r2 ? (double)(float)r1 : r2;
    const double r_lo = std::max(r1 > r2 ? r2 : r1, 0.0);
    const int n = circle_sample_count(sample, r_hi);
    for (int j = 0; j < n; j++) {
        const double a = j * (2 * M_PI) / n;
        const double ca = std::cos(a), sa = std::sin(a);
        float sum = 0;
        int count = 0;
        const double band = r_hi - r_lo + 1;
        float rho = (float)r_lo;
        for (int k = 0; k < band && rho <= r_hi; k++, rho += 1) {
            sum += (float)f(w, h, v, cx + rho * ca, cy - rho * sa);
            count++;
        }
        out[j] = count ? sum / count : 0;
    }
    return n;
}

void direct_radius(const int32_t *v, int w, int h, int rmax, int sample, float *out, double cx,
                   double cy) {
    const interpolator f = pick_interpolator(lineinterp);
    std::vector<float> ring((size_t)((linewidth * 0.5 + rmax + 1) * 2 * M_PI * sample + 1));
    const int h_band = linewidth / 2;
    for (int k = 0; k <= rmax * sample; k++) {
        const double rho = (double)k / sample;
        const bool bare = sample == 1 && linewidth == 1;
        const int n = direct_circle(v, w, h, f, ring.data(), sample, cx, cy,
                                    bare ? rho : rho - h_band, bare ? rho : rho + h_band);
        double sum = 0;
        for (int j = 0; j < n; j++)
            sum += ring[j];
        out[k] = n > 0 ? (float)(sum / n) : 0;
    }
}

struct Case {
    const char *name;
    int interp, sample, width;
    bool direct;       // time the direct form too
    bool direct_quick; // ... also in a quick run
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const bool quick = argc > 2 && strcmp(argv[2], "quick") == 0;
    const std::string &path = pilatus_frame();
    if (path.empty()) {
        printf("shared data absent: nothing measured\n");
        return 0;
    }
    standalone = 1;
    if (load_data(path.c_str(), mar) != 1) return 1;
    const int w = mar.total_pixels_x, h = mar.total_pixels_y;
    const double cx = beam_x_pixels, cy = beam_y_pixels;
    const double far = std::max({std::hypot(cx, cy), std::hypot(w - 1 - cx, cy),
                                 std::hypot(cx, h - 1 - cy), std::hypot(w - 1 - cx, h - 1 - cy)});
    const int rmax =
        argc > 3 && atoi(argv[3]) > 0 ? std::clamp(atoi(argv[3]), 1, (int)far) : (int)far;
    printf("Pilatus 6M %d x %d, centre %.1f %.1f, rmax %d; %d rounds, direct and kernel "
           "alternating\n",
           w, h, cx, cy, rmax, rounds);
    const Case cases[] = {
        {"nearest, over-sampling 1", 0, 1, 1, true, true},
        {"bilinear, over-sampling 1", 1, 1, 1, true, true},
        {"spline, over-sampling 1", 2, 1, 1, true, true},
        {"nearest, over-sampling 8", 0, 8, 1, true, false},
        {"bilinear, over-sampling 8", 1, 8, 1, true, false},
        {"nearest, over-sampling 8, Thickness 2", 0, 8, 2, false, false},
        {"bilinear, over-sampling 8, Thickness 2", 1, 8, 2, false, false},
        {"spline, over-sampling 8", 2, 8, 1, false, false},
        {"nearest, over-sampling 1, Thickness 100", 0, 1, 100, false, false},
    };
    std::vector<float> a((size_t)rmax * 8 + 8), b((size_t)rmax * 8 + 8);
    auto chosen = [&](const Case &c) {
        if (argc <= 4) return true;
        for (int i = 4; i < argc; i++)
            if (strstr(c.name, argv[i])) return true;
        return false;
    };
    for (const Case &c : cases) {
        if (!chosen(c)) continue;
        lineinterp = c.interp;
        linewidth = c.width;
        const interpolator f = pick_interpolator(c.interp);
        const bool direct = c.direct && (!quick || c.direct_quick);
        std::vector<double> td, tk;
        for (int r = 0; r < rounds; r++) {
            if (direct)
                td.push_back(seconds([&] {
                    direct_radius(mar.idata.data(), w, h, rmax, c.sample, a.data(), cx, cy);
                }));
            tk.push_back(seconds([&] {
                radius(mar.idata.data(), w, h, f, c.width, rmax, c.sample, b.data(), cx, cy);
            }));
        }
        const int n = rmax * c.sample + 1;
        printf("%-42s kernel min %7.3f s median %7.3f s", c.name,
               *std::min_element(tk.begin(), tk.end()), median(tk));
        if (direct) {
            const bool same = memcmp(a.data(), b.data(), n * sizeof(float)) == 0;
            printf(" | direct min %7.3f s median %7.3f s | floats %s",
                   *std::min_element(td.begin(), td.end()), median(td),
                   same ? "identical" : "DIFFER");
        }
        printf("\n");
        fflush(stdout);
    }
    // A line corner to corner with a band of 100000 pixels: the band beyond the image is
    // counted, not read. And what the plots would cost by their estimate (a radial profile at
    // that band is refused by it).
    for (const int interp : {0, 1}) {
        for (const int sample : {1, 8}) {
            if (argc > 4) break;
            const int np = line_sample_count(sample, (float)std::hypot(w - 1.0, h - 1.0));
            std::vector<float> line(np);
            const double t = seconds([&] {
                sample_line(mar.idata.data(), w, h, pick_interpolator(interp), 100000, sample, 0,
                            0, w - 1, h - 1, np, line.data(), nullptr);
            });
            printf("line corner to corner, Thickness 100000, %s, over-sampling %d: %.3f s, "
                   "estimate %.3g\n",
                   interp ? "bilinear" : "nearest", sample, t,
                   line_profile_work(w, h, interp, 100000, sample, np));
        }
    }
    printf("radial to the corner, Thickness 100000, nearest, over-sampling 1: estimate %.3g "
           "(refused above %.3g)\n",
           radial_profile_work(w, h, 0, rmax, 1, 100000, cx, cy), PROFILE_MAX_WORK);
    std::remove(path.c_str());
    return 0;
}
