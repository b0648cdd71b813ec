// Packed decoding of a 3000 x 3000 image: the 32-bit memory decoder and the 16-bit stream
// decoder (identifier scan included). The data come from the file named by
// RYZO_PACKED_BENCH_FILE (bench/packed_vs_fabio.py writes it with fabio's packer), else they
// are made here: a detector-like frame packed by our own writer.
#include "core/core.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>

namespace {

constexpr int side = 3000;

// The whole packed file (identifier line and stream) and where its stream starts.
struct packed_file {
    std::vector<unsigned char> bytes;
    size_t stream_at = 0;
    int x = 0, y = 0;
};

const packed_file &input() {
    // Cache: the packed image, read or made once.
    static packed_file f;
    if (!f.bytes.empty()) return f;
    if (const char *path = getenv("RYZO_PACKED_BENCH_FILE")) {
        FILE *fp = fopen(path, "rb");
        if (!fp) {
            fprintf(stderr, "cannot open %s\n", path);
            exit(1);
        }
        unsigned char chunk[1 << 16];
        for (size_t n; (n = fread(chunk, 1, sizeof chunk, fp)) > 0;)
            f.bytes.insert(f.bytes.end(), chunk, chunk + n);
        fclose(fp);
    } else {
        std::mt19937 rng(3000);
        std::poisson_distribution<int> background(20);
        std::vector<uint16_t> v(size_t(side) * side);
        for (int yy = 0; yy < side; ++yy)
            for (int xx = 0; xx < side; ++xx) {
                double r = std::hypot(xx - side / 2.0, yy - side / 2.0);
                int spot = (xx % 97 < 3 && yy % 89 < 3) ? 5000 : 0;
                v[size_t(yy) * side + xx] =
                    uint16_t(background(rng) + 2000.0 / (1 + r / 50) + spot);
            }
        pack_writer w;
        pack_words(w, v.data(), side, side);
        f.bytes = std::move(w.bytes);
    }
    // The stream follows the identifier's newline; its sizes follow "X:" and "Y:".
    const std::string text(f.bytes.begin(),
                           f.bytes.begin() + long(std::min<size_t>(f.bytes.size(), 200)));
    size_t id = text.find("CCP4 packed image");
    if (id == std::string::npos ||
        sscanf(text.c_str() + text.find("X:", id), "X: %d, Y: %d", &f.x, &f.y) != 2) {
        fprintf(stderr, "no packed image in the bench input\n");
        exit(1);
    }
    f.stream_at = text.find('\n', id) + 1;
    return f;
}

void BM_unpack_long2(benchmark::State &state) {
    const packed_file &f = input();
    std::vector<int32_t> out(size_t(f.x) * f.y);
    for (auto _ : state) {
        int r = unpack_long2(f.bytes.data() + f.stream_at, f.bytes.size() - f.stream_at, f.x, f.y,
                             out.data(), out.size());
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * f.x * f.y);
    state.counters["bytes_packed"] = double(f.bytes.size());
}

void BM_readpack_word_c(benchmark::State &state) {
    const packed_file &f = input();
    std::vector<uint16_t> out(size_t(f.x) * f.y);
    for (auto _ : state) {
        input_stream s;
        s.fp = fmemopen(const_cast<unsigned char *>(f.bytes.data()), f.bytes.size(), "rb");
        s.kind = 1;
        int r = readpack_word_c(out.data(), out.size(), s, 0);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * f.x * f.y);
}

} // namespace

BENCHMARK(BM_unpack_long2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_readpack_word_c)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
