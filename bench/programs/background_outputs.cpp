// Prints a fingerprint of every background result the Background window can produce (Local and
// Radial; Show, Subtract, Divide; 100 % and 37.5 %), of the spot records the spot removal used
// and of the spot-free image, over the shared detector frames and synthetic ones, with the time
// each took. bench/background_identical.py builds it against two builds and compares the lines;
// the messages the kernels write go to standard error and are compared too.
//   background_outputs [frame-name-filter [quick]]   (quick: the spot-free image and Local Show)
#include "features/features.hpp"

#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using dgesv_fn = void (*)(const int *, const int *, double *, const int *, int *, double *,
                          const int *, int *);

// Finds LAPACK's dgesv at run time, trying OpenBLAS first and plain LAPACK second. A library that
// loads but lacks the symbol is passed over for the next. The handles are never closed, because
// the returned pointer has to stay valid for the whole run. Null means neither library offered it.
dgesv_fn solver_entry() {
    static dgesv_fn entry = [] {
        // Has to come before dlopen, since OpenBLAS reads the variable as it loads. The last
        // argument 0 keeps a value the caller already set.
        setenv("OPENBLAS_NUM_THREADS", "1", 0); // as the viewer runs it
        for (const char *name : {"libopenblas.so.0", "liblapack.so.3"})
            if (void *h = dlopen(name, RTLD_NOW | RTLD_LOCAL))
                if (auto f = reinterpret_cast<dgesv_fn>(dlsym(h, "dgesv_"))) return f;
        return dgesv_fn{nullptr};
    }(); // opened once
    return entry;
}

// Counts every solve, failed ones too; run() sets it back to zero before each spot removal.
int spline_solves = 0;
// Adapts dgesv to the form tps_solver takes, with one right-hand side. The solution replaces b and
// the LU factors replace a. The result is dgesv's info: 0 for success, positive for a singular
// matrix. The entry is not tested here, so main must have found it non-null first.
int solver(int n, double *a, int *ipiv, double *b) {
    spline_solves++;
    const int one = 1;
    int info = 0;
    // Fortran takes every argument by address; n serves as the order and as both leading
    // dimensions.
    solver_entry()(&n, &one, a, &n, ipiv, b, &n, &info);
    return info;
}

// FNV-1a over bytes.
struct fingerprint {
    uint64_t h = 1469598103934665603ull;
    // The state carries over between calls, so adding fields one after another gives the same hash
    // as adding their bytes in one block.
    void add(const void *p, size_t n) {
        const auto *b = static_cast<const unsigned char *>(p);
        for (size_t i = 0; i < n; i++)
            h = (h ^ b[i]) * 1099511628211ull;
    }
};

uint64_t values_print(const std::vector<int32_t> &v) {
    fingerprint f;
    f.add(v.data(), v.size() * sizeof(int32_t));
    return f.h;
}

// Hashes the records field by field, which keeps struct padding, whose bytes are not defined, out
// of the result. The order of the records counts: the same peaks in another order give another
// print.
uint64_t peaks_print() {
    fingerprint f;
    for (const dps_peak &p : dps_peaks) {
        f.add(&p.y, sizeof p.y), f.add(&p.x, sizeof p.x), f.add(&p.isigma, sizeof p.isigma);
        f.add(&p.background, sizeof p.background), f.add(&p.spot_radius, 1);
    }
    return f.h;
}

// Pixels are stored row by row: (x, y) is v[y * width + x].
struct frame {
    std::string name;
    int width = 0, height = 0;
    std::vector<int32_t> v;
    int zero = 0;          // gap level the viewer would use
    double bx = 0, by = 0; // beam centre, pixels
};

// Generator state shared by uniform() and gauss(). synthetic() sets it anew for each frame, so a
// frame's pixels do not depend on which others were made before it.
uint32_t seed;
// The top 24 bits of the state divided by 2^24, giving values from 0 up to but not including 1.
double uniform() {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) / double(1u << 24);
}
// Four uniforms sum to mean 2 and variance 4/12, so subtracting 2 and scaling by sqrt(3) gives
// mean 0 and variance 1. The result never leaves about -3.46 to 3.46.
double gauss() { return (uniform() + uniform() + uniform() + uniform() - 2) * std::sqrt(3.0); }

// A background given by f(x, y) with Poisson-like noise and `spots` Gaussian spots.
frame synthetic(const std::string &name, int w, int h, int spots, uint32_t s,
                const std::function<double(int, int)> &bg, double amp_lo, double amp_hi) {
    seed = s;
    frame fr{name, w, h, std::vector<int32_t>(size_t(w) * h)};
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Must not be negative, as its square root scales the noise. Low backgrounds can still
            // give negative pixels: b = 3 reaches down to about -3.
            const double b = bg(x, y);
            fr.v[size_t(y) * w + x] = int32_t(std::lround(b + gauss() * std::sqrt(b)));
        }
    for (int i = 0; i < spots; i++) {
        // Centres stay 12 pixels or more from each edge, so the 17 x 17 stamp below needs no
        // bounds test. For w = 256, cx runs from 12 to 243 and the stamp from 4 to 251.
        const int cx = 12 + int(uniform() * (w - 24)), cy = 12 + int(uniform() * (h - 24));
        const double amp = amp_lo + uniform() * (amp_hi - amp_lo), sg = 0.8 + 1.5 * uniform();
        for (int dy = -8; dy <= 8; dy++)
            for (int dx = -8; dx <= 8; dx++)
                fr.v[size_t(cy + dy) * w + cx + dx] +=
                    int32_t(std::lround(amp * std::exp(-(dx * dx + dy * dy) / (2 * sg * sg))));
    }
    fr.bx = w / 2.0 + 0.3, fr.by = h / 2.0 - 0.6;
    return fr;
}

// Gives -1 if a pixel is negative or above 65535, or if the format or overflow value calls for it,
// else 0. It reads globals that belong to the loaded file, so call it after load_data.
int viewer_gap_level(const frame &fr) {
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (int32_t x : fr.v)
        lo = std::min(lo, x), hi = std::max(hi, x);
    return lo < 0 || hi > 65535 || data_format == FMT_HDF5 || ovf_value > 65535 ? -1 : 0;
}

// Returns false when the file is absent or cannot be read; main then skips the frame without
// printing a result line.
bool shared_frame(const std::string &file, frame &fr) {
    const char *env = getenv("RYZO_SHARED_DATA");
    const std::string dir = env ? env : "../shared/data";
    const std::string path = dir + "/" + file;
    if (!std::filesystem::exists(path)) return false;
    image_record &rec = mar; // the readers fill the current image's record
    // Reset for each file, so that a value left by the previous one cannot sway viewer_gap_level.
    ovf_value = 65535;
    if (load_data(path.c_str(), rec) < 0) return false;
    fr.name = file;
    fr.width = rec.total_pixels_x, fr.height = rec.total_pixels_y;
    fr.v.assign(rec.idata.begin(), rec.idata.begin() + long(fr.width) * fr.height);
    fr.zero = viewer_gap_level(fr);
    fr.bx = beam_x_pixels, fr.by = beam_y_pixels;
    return true;
}

bool quick = false;

void run(const frame &fr) {
    // The kernels are not passed the gap level or beam centre, so these globals must match the
    // frame before the first call.
    ryzo_zero = fr.zero;
    beam_x_pixels = fr.bx, beam_y_pixels = fr.by;
    std::vector<int32_t> out(fr.v.size());
    fprintf(stderr, "== %s\n", fr.name.c_str());
    fflush(stderr);
    {
        const auto t0 = std::chrono::steady_clock::now();
        spline_solves = 0;
        const int rc = bg_remove_spots(fr.v.data(), fr.width, fr.height, out.data());
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // The time follows a # because it changes from run to run, unlike the fields before it.
        printf("%-28s spot-free      rc %d spots %5zu splines %4d peaks %016llx values %016llx"
               "  # %.3f s\n",
               fr.name.c_str(), rc, dps_peaks.size(), spline_solves,
               (unsigned long long)peaks_print(), (unsigned long long)values_print(out), s);
        fflush(stdout);
    }
    struct op_case {
        const char *what;
        int op;
        double fraction;
    };
    const op_case ops[] = {{"show", BG_SHOW, 1.0},
                           {"subtract", BG_SUBTRACT, 1.0},
                           {"divide", BG_DIVIDE, 1.0},
                           {"subtract37.5", BG_SUBTRACT, 0.375},
                           {"divide37.5", BG_DIVIDE, 0.375}};
    for (const char *method : {"local", "radial"})
        for (const op_case &c : ops) {
            if (quick && (method[0] != 'l' || c.op != BG_SHOW)) continue;
            // A known pattern makes any pixel a kernel leaves unwritten print the same way each
            // run, instead of showing the previous case's result.
            std::fill(out.begin(), out.end(), 0x5a5a5a5a);
            const auto t0 = std::chrono::steady_clock::now();
            const int rc = (method[0] == 'l' ? bgsub_local : bgsub_global)(
                fr.v.data(), fr.width, fr.height, out.data(), c.op, c.fraction);
            const double s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            printf("%-28s %-6s %-12s rc %d values %016llx  # %.3f s\n", fr.name.c_str(), method,
                   c.what, rc, (unsigned long long)values_print(out), s);
            fflush(stdout);
        }
}

} // namespace

int main(int argc, char **argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    quick = argc > 2 && std::string(argv[2]) == "quick";
    if (!solver_entry()) {
        fprintf(stderr, "no dgesv\n");
        return 2;
    }
    tps_solver = solver;
    standalone = 1;
    std::vector<std::pair<std::string, std::function<bool(frame &)>>> frames;
    // Stores only the recipe. Pixels are made in the final loop, so filtered frames cost nothing.
    // The filter matches substrings: "gaps_512" selects two frames.
    const auto add = [&](const std::string &name, std::function<bool(frame &)> make) {
        if (only.empty() || name.find(only) != std::string::npos) frames.emplace_back(name, make);
    };
    for (const char *file :
         {"timepix_512.img", "pilatus300k.edf", "fit2d_uncompressed.cbf", "areadetector_2d.hdf5",
          "bruker_photon2_lab6.sfrm", "eiger2_bslz4_u16_data.h5", "pilatus6m_full.cbf.gz"})
        add(file, [file](frame &fr) { return shared_frame(file, fr); });
    // Small sloped frames with spots: low counts (planes fail, splines are solved), gaps of 0
    // and of -1, and values that go negative after a subtraction.
    add("sloped_low_256", [](frame &fr) {
        fr = synthetic(
            "sloped_low_256", 256, 256, 40, 11,
            [](int x, int y) { return 3 + 0.02 * x + 0.01 * y; }, 50, 2000);
        return true;
    });
    add("gaps_512", [](frame &fr) {
        fr = synthetic(
            "gaps_512", 512, 512, 150, 12, [](int x, int y) { return 30 + 0.1 * x - 0.05 * y; },
            100, 8000);
        for (int y = 0; y < 512; y++)
            for (int x = 200; x < 207; x++)
                fr.v[size_t(y) * 512 + x] = 0;
        // Written after the columns, so the crossing holds -1.
        for (int y = 300; y < 305; y++)
            for (int x = 0; x < 512; x++)
                fr.v[size_t(y) * 512 + x] = -1;
        fr.zero = -1;
        return true;
    });
    // Same seed, slope and spots as gaps_512; only the -1 rows are left out and the gap level is
    // 0.
    add("gaps_512_zero0", [](frame &fr) {
        fr = synthetic(
            "gaps_512_zero0", 512, 512, 150, 12,
            [](int x, int y) { return 30 + 0.1 * x - 0.05 * y; }, 100, 8000);
        for (int y = 0; y < 512; y++)
            for (int x = 200; x < 207; x++)
                fr.v[size_t(y) * 512 + x] = 0;
        fr.zero = 0;
        return true;
    });
    // The large frames: about 1,000 spots on a falling background, and a sloped background
    // with many spots.
    add("spots1000_4096", [](frame &fr) {
        fr = synthetic(
            "spots1000_4096", 4096, 4096, 1000, 7,
            [](int x, int y) {
                return 40 + 60 * std::exp(-std::hypot(x - 2048.0, y - 2048.0) / 600);
            },
            300, 5000);
        return true;
    });
    add("sloped_many_4096", [](frame &fr) {
        fr = synthetic(
            "sloped_many_4096", 4096, 4096, 20000, 9,
            [](int x, int y) { return 20 + 0.01 * x + 0.005 * y; }, 100, 20000);
        return true;
    });
    add("sloped_low_1024", [](frame &fr) {
        fr = synthetic(
            "sloped_low_1024", 1024, 1024, 1000, 13,
            [](int x, int y) { return 2 + 0.004 * x + 0.002 * y; }, 50, 5000);
        return true;
    });
    // Each frame is made, run and freed before the next, so just one is held at a time.
    for (auto &[name, make] : frames) {
        frame fr;
        if (make(fr)) run(fr);
    }
    return 0;
}
