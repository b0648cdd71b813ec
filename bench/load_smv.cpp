// Loading a cached 4096 x 4096 unsigned 16-bit SMV frame into the 32-bit image (header, read,
// widening with the fused statistics), side by side with a plain read() of the same bytes.
#include "core/core.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int SIDE = 4096;

// The frame, written once per run (and read once, so later runs find it in the page cache).
const std::string &frame() {
    static std::string path = [] {
        std::string p = "/tmp/ryzo_bench_smv_" + std::to_string(getpid()) + ".img";
        char header[512];
        memset(header, ' ', sizeof header);
        int n =
            snprintf(header, sizeof header,
                     "{\nHEADER_BYTES=  512;\nDIM=2;\nSIZE1=%d;\nSIZE2=%d;\n"
                     "TYPE=unsigned_short;\nBYTE_ORDER=little_endian;\nPIXEL_SIZE=0.075;\n}\f\n",
                     SIDE, SIDE);
        header[n] = ' ';
        std::vector<uint16_t> values(static_cast<size_t>(SIDE) * SIDE);
        std::mt19937 rng(7);
        std::poisson_distribution<int> counts(20);
        for (auto &v : values)
            v = static_cast<uint16_t>(counts(rng));
        FILE *f = fopen(p.c_str(), "wb");
        fwrite(header, 1, sizeof header, f);
        fwrite(values.data(), 2, values.size(), f);
        fclose(f);
        return p;
    }(); // made once
    return path;
}

void BM_load_smv_4096(benchmark::State &state) {
    standalone = 1;
    snprintf(image_filename, sizeof image_filename, "%s", frame().c_str());
    for (auto _ : state) {
        if (load_data(frame().c_str(), mar) != 1) return state.SkipWithError("load failed");
        benchmark::DoNotOptimize(mar.idata.data());
    }
    state.SetBytesProcessed(state.iterations() * (512 + 2LL * SIDE * SIDE));
}

void BM_plain_read_4096(benchmark::State &state) {
    std::vector<unsigned char> bytes(512 + 2 * static_cast<size_t>(SIDE) * SIDE);
    for (auto _ : state) {
        int fd = open(frame().c_str(), O_RDONLY);
        size_t got = 0;
        while (got < bytes.size()) {
            ssize_t r = read(fd, bytes.data() + got, bytes.size() - got);
            if (r <= 0) break;
            got += static_cast<size_t>(r);
        }
        close(fd);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

} // namespace

BENCHMARK(BM_plain_read_4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_load_smv_4096)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    standalone = 1;
    if (load_data(frame().c_str(), mar) != 1) return 1; // written, cached and loaded once
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    unlink(frame().c_str());
    return 0;
}
