// Background estimate: the local background of a 2048 x 2048 frame with about 200 spots, of
// the Pilatus 6M frame and of two 4096 x 4096 frames (about 1,000 spots on a falling
// background; 20,000 on a sloped one, also radially); the moving averages and the gradient over 4096 x 4096 against one read
// pass; and dgesv at the spline's sizes with OpenBLAS and with the reference LAPACK (over the
// reference BLAS), both opened by their real paths in the same run.
#include "features/features.hpp"

#include "bench/bench_inputs.hpp"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

using dgesv_fn = void (*)(const int *, const int *, double *, const int *, int *, double *,
                          const int *, int *);

// The trailing slash matters, because library file names are appended directly. Where this
// directory does not exist, dlopen fails, dgesv stays null and the benchmarks that need it are
// skipped.
constexpr const char *LIB = "/usr/lib/x86_64-linux-gnu/";

// A solver library opened once by its real path (kept to the end of the run).
struct lapack_library {
    // Null when the library or its symbol was not found, so the benchmarks test it before the
    // first solve.
    dgesv_fn dgesv = nullptr;
    void (*set_threads)(int) = nullptr; // OpenBLAS only
};

// The handle is never closed, which keeps both function pointers valid for the whole run. A failed
// open is remembered too and is not tried again.
const lapack_library &openblas() {
    static lapack_library lib = [] {
        lapack_library l;
        const std::string path = std::string(LIB) + "openblas-pthread/libopenblas.so.0";
        // RTLD_LOCAL keeps OpenBLAS's own BLAS and LAPACK symbols out of the global scope, where
        // the reference LAPACK could otherwise bind to them.
        if (void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            l.dgesv = reinterpret_cast<dgesv_fn>(dlsym(h, "dgesv_"));
            l.set_threads = reinterpret_cast<void (*)(int)>(dlsym(h, "openblas_set_num_threads"));
        }
        return l;
    }(); // opened once
    return lib;
}

const lapack_library &reference() {
    static lapack_library lib = [] {
        lapack_library l;
        // The reference BLAS first: the reference LAPACK's libblas.so.3 is then this one,
        // not whatever the system's alternative points at.
        const std::string blas = std::string(LIB) + "blas/libblas.so.3";
        const std::string lapack = std::string(LIB) + "lapack/liblapack.so.3";
        // If the reference BLAS does not open, LAPACK is not tried and dgesv stays null, so the
        // benchmark is skipped rather than timed over another BLAS.
        if (dlopen(blas.c_str(), RTLD_NOW | RTLD_GLOBAL))
            if (void *h = dlopen(lapack.c_str(), RTLD_NOW | RTLD_LOCAL))
                l.dgesv = reinterpret_cast<dgesv_fn>(dlsym(h, "dgesv_"));
        return l;
    }(); // opened once
    return lib;
}

// Adapts the Fortran interface, which takes every argument by address, to a plain call with one
// right-hand side. dgesv overwrites a with its LU factors and b with the solution. The result is
// its info: 0 for success, positive for a singular matrix. The pointer is not tested here, so
// callers check openblas().dgesv before installing this function.
int openblas_solver(int n, double *a, int *ipiv, double *b) {
    const int one = 1;
    int info = 0;
    openblas().dgesv(&n, &one, a, &n, ipiv, b, &n, &info);
    return info;
}

// Noisy falling background with Gaussian spots (amplitude 300 .. 5000, sigma 1 .. 2).
std::vector<int32_t> spotted_frame(int size, int spots) {
    std::vector<int32_t> img(size_t(size) * size);
    uint32_t seed = 7;
    // A linear congruential generator that relies on unsigned wrap-around. The low 8 bits, the
    // least random ones, are dropped; the other 24 divided by 2^24 give a value from 0 up to but
    // not including 1. The fixed seed makes the frame the same in each run.
    auto rnd = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) / double(1u << 24);
    };
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            // The background is 100 at the centre and decays towards 40; at the corner of a 2048
            // frame, about 1448 pixels out, it is about 45.
            const double bg = 40 + 60 * std::exp(-std::hypot(x - size / 2.0, y - size / 2.0) / 600);
            // Four uniform values sum to a mean of 2 and a variance of 4/12, so subtracting 2 and
            // multiplying by sqrt(3) gives roughly normal noise of unit variance, bounded by about
            // 3.46. Scaled by sqrt(bg) it resembles counting noise, and with bg at least 40 the
            // pixel stays positive.
            const double g = (rnd() + rnd() + rnd() + rnd() - 2) * std::sqrt(3.0);
            img[size_t(y) * size + x] = int32_t(std::lround(bg + g * std::sqrt(bg)));
        }
    for (int i = 0; i < spots; i++) {
        // Centres lie between 12 and size - 13, so the 5-pixel reach of a spot stays inside the
        // frame without bounds checks. Overlapping spots add up.
        const int cx = 12 + int(rnd() * (size - 24)), cy = 12 + int(rnd() * (size - 24));
        const double amp = 300 + rnd() * 4700, s = 1 + rnd();
        for (int dy = -5; dy <= 5; dy++)
            for (int dx = -5; dx <= 5; dx++)
                img[size_t(cy + dy) * size + cx + dx] +=
                    int32_t(std::lround(amp * std::exp(-(dx * dx + dy * dy) / (2 * s * s))));
    }
    return img;
}

void local(benchmark::State &state, const int32_t *img, int w, int h) {
    if (!openblas().dgesv) return state.SkipWithError("OpenBLAS not found");
    tps_solver = openblas_solver;
    // The thread count is global to OpenBLAS and solve() changes it, so it is set again here.
    if (openblas().set_threads) openblas().set_threads(1); // as the viewer runs it
    std::vector<int32_t> out(size_t(w) * h);
    for (auto _ : state) {
        if (bgsub_local(img, w, h, out.data(), BG_SHOW, 1.0) != 1)
            return state.SkipWithError("failed");
        benchmark::DoNotOptimize(out.data());
    }
    // Read after the loop, so it is the size of the list after the last iteration, not a sum over
    // iterations.
    state.counters["spots"] = double(dps_peaks.size());
}

void BM_local_background_2048_200_spots(benchmark::State &state) {
    static const std::vector<int32_t> img = spotted_frame(2048, 200); // built once
    local(state, img.data(), 2048, 2048);
}
BENCHMARK(BM_local_background_2048_200_spots)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_local_background_pilatus6m(benchmark::State &state) {
    const std::string path = (shared_data_dir() / "pilatus6m_full.cbf.gz").string();
    if (!std::filesystem::exists(path)) return state.SkipWithError("shared data absent");
    standalone = 1;
    // mar is global and keeps the frame, so a repeated call of this benchmark does not load it
    // again. Loading stays outside the timed loop.
    if (mar.idata.empty() && load_data(path.c_str(), mar) != 1)
        return state.SkipWithError("load failed");
    local(state, mar.idata.data(), mar.total_pixels_x, mar.total_pixels_y);
}
BENCHMARK(BM_local_background_pilatus6m)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- moving averages over 4096 x 4096 -----------------------------------------------------------

const std::vector<int32_t> &big_frame() {
    static const std::vector<int32_t> img = spotted_frame(4096, 1000); // built once
    return img;
}

// A background sloping from 20 to 80 counts across 4096 x 4096, with 20,000 Gaussian spots
// (amplitude 100 .. 20,000, sigma 0.8 .. 2.3): over 100,000 candidates for the spot search.
const std::vector<int32_t> &sloped_frame() {
    static const std::vector<int32_t> img = [] {
        const int size = 4096;
        std::vector<int32_t> v(size_t(size) * size);
        uint32_t seed = 9;
        auto rnd = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) / double(1u << 24);
        };
        for (int y = 0; y < size; y++)
            for (int x = 0; x < size; x++) {
                // The slope runs from 20 at the first pixel to about 81 at the last (20 + 40.95 +
                // 20.475).
                const double bg = 20 + 0.01 * x + 0.005 * y;
                const double g = (rnd() + rnd() + rnd() + rnd() - 2) * std::sqrt(3.0);
                v[size_t(y) * size + x] = int32_t(std::lround(bg + g * std::sqrt(bg)));
            }
        for (int i = 0; i < 20000; i++) {
            // The margin of 12 also covers the wider 8-pixel reach used here: the outermost pixels
            // touched are 4 and size - 5.
            const int cx = 12 + int(rnd() * (size - 24)), cy = 12 + int(rnd() * (size - 24));
            const double amp = 100 + rnd() * 19900, s = 0.8 + 1.5 * rnd();
            for (int dy = -8; dy <= 8; dy++)
                for (int dx = -8; dx <= 8; dx++)
                    v[size_t(cy + dy) * size + cx + dx] +=
                        int32_t(std::lround(amp * std::exp(-(dx * dx + dy * dy) / (2 * s * s))));
        }
        return v;
    }(); // built once
    return img;
}

void BM_local_background_4096_1000_spots(benchmark::State &state) {
    local(state, big_frame().data(), 4096, 4096);
}
BENCHMARK(BM_local_background_4096_1000_spots)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_local_background_4096_sloped_many_spots(benchmark::State &state) {
    local(state, sloped_frame().data(), 4096, 4096);
}
BENCHMARK(BM_local_background_4096_sloped_many_spots)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

void BM_radial_background_4096_sloped_many_spots(benchmark::State &state) {
    if (!openblas().dgesv) return state.SkipWithError("OpenBLAS not found");
    tps_solver = openblas_solver;
    if (openblas().set_threads) openblas().set_threads(1);
    std::vector<int32_t> out(size_t(4096) * 4096);
    // The beam centre is global and remains set after this benchmark. It lies at a fractional
    // position close to the middle of the frame.
    beam_x_pixels = 2048.3, beam_y_pixels = 2047.4;
    for (auto _ : state) {
        if (bgsub_global(sloped_frame().data(), 4096, 4096, out.data(), BG_SUBTRACT, 1.0) != 1)
            return state.SkipWithError("failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["spots"] = double(dps_peaks.size());
}
BENCHMARK(BM_radial_background_4096_sloped_many_spots)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

void BM_one_read_pass_4096(benchmark::State &state) {
    const auto &img = big_frame();
    for (auto _ : state) {
        // 64 bits are needed: over 16,777,216 pixels, a mean of 128 counts would already reach
        // 2^31.
        int64_t sum = 0;
        for (int32_t v : img)
            sum += v;
        // Without this use of the sum the compiler could drop the whole read loop.
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_one_read_pass_4096)->Unit(benchmark::kMillisecond);

void BM_bgsmooth_9_4096(benchmark::State &state) {
    const auto &img = big_frame();
    // Allocated and zeroed before timing, so the loop does not pay for first touching the output
    // pages.
    std::vector<int32_t> out(img.size());
    for (auto _ : state) {
        bgsmooth(img.data(), 4096, 4096, out.data(), 9);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_bgsmooth_9_4096)->Unit(benchmark::kMillisecond);

void BM_grad_4096(benchmark::State &state) {
    const auto &img = big_frame();
    std::vector<int32_t> out(img.size());
    for (auto _ : state) {
        if (grad(img.data(), 4096, 4096, out.data()) != 1) return state.SkipWithError("failed");
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_grad_4096)->Unit(benchmark::kMillisecond);

void BM_bgsmooth_grad_4096(benchmark::State &state) {
    const auto &img = big_frame();
    std::vector<int32_t> g(img.size()), out(img.size());
    // The gradient is computed once, untimed, so that the loop measures the averaging alone.
    if (grad(img.data(), 4096, 4096, g.data()) != 1) return state.SkipWithError("failed");
    for (auto _ : state) {
        bgsmooth_grad(img.data(), 4096, 4096, g.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_bgsmooth_grad_4096)->Unit(benchmark::kMillisecond);

// ---- dgesv
// ---------------------------------------------------------------------------------------

// A well-conditioned dense system of order n (diagonally dominant), fresh for every solve.
void solve(benchmark::State &state, const lapack_library &lib, int threads) {
    if (!lib.dgesv) return state.SkipWithError("library not found");
    // The reference library leaves set_threads null, so threads has no effect there. A count of 0
    // asks for all hardware threads.
    if (lib.set_threads)
        lib.set_threads(threads > 0 ? threads : int(std::thread::hardware_concurrency()));
    const int n = int(state.range(0)), one = 1;
    std::vector<double> a0(size_t(n) * n), b0(n), a, b;
    std::vector<int> ipiv(n);
    uint32_t seed = 3;
    for (double &v : a0) {
        seed = seed * 1664525u + 1013904223u;
        v = (seed >> 8) / double(1u << 24) - 0.5;
    }
    // Off-diagonal entries lie within 0.5 of zero, so adding n makes each diagonal entry dominate
    // its row. For n = 1700 it is at least 1699.5, against at most 849.5 for the rest of the row,
    // so the matrix cannot be singular.
    for (int i = 0; i < n; i++)
        a0[size_t(i) * n + i] += n, b0[i] = i % 7;
    for (auto _ : state) {
        state.PauseTiming();
        // dgesv destroys both inputs, so they are restored from a0 and b0 with the clock stopped.
        // Without this, the second solve would work on the factors of the first.
        a = a0, b = b0;
        state.ResumeTiming();
        int info = 0;
        lib.dgesv(&n, &one, a.data(), &n, ipiv.data(), b.data(), &n, &info);
        if (info != 0) return state.SkipWithError("singular");
    }
}

void BM_dgesv_openblas_all_threads(benchmark::State &state) { solve(state, openblas(), 0); }
void BM_dgesv_openblas_1_thread(benchmark::State &state) { solve(state, openblas(), 1); }
void BM_dgesv_reference_lapack(benchmark::State &state) { solve(state, reference(), 1); }
BENCHMARK(BM_dgesv_openblas_all_threads)->Arg(1700)->Arg(2604)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dgesv_openblas_1_thread)->Arg(1700)->Arg(2604)->Unit(benchmark::kMillisecond);
// The iteration count is fixed at 2 for both orders instead of being chosen by the library.
BENCHMARK(BM_dgesv_reference_lapack)
    ->Arg(1700)
    ->Arg(2604)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace

BENCHMARK_MAIN();
