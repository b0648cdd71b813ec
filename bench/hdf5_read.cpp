// HDF5 frame reads through read_hdf5_file: one frame and a sum of ten of a large bitshuffle+LZ4
// uint32 stack (one chunk per frame). The stack is written by bench/hdf5_read.py, which also
// times h5py on the same frames; set RYZO_BENCH_H5 to its path.
#include "formats/formats.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

const char *stack_path() {
    const char *p = getenv("RYZO_BENCH_H5");
    return p ? p : "/tmp/ryzo_bench_stack.h5";
}

void read_frames(benchmark::State &state, int first, int count) {
    standalone = 1;
    current_slab = first;
    slab_thickness = count;
    sum_slabs = 1;
    for (auto _ : state) {
        input_stream s;
        if (open_file(stack_path(), s) < 0) {
            state.SkipWithError("no stack file: run bench/hdf5_read.py");
            return;
        }
        s.held_count = int(stream_read(s, s.held, 512));
        if (read_hdf5_file(stack_path(), mar, s) != 1) {
            state.SkipWithError("read failed");
            return;
        }
        benchmark::DoNotOptimize(mar.idata.data());
    }
    state.counters["pixels"] = double(mar.total_pixels_x) * mar.total_pixels_y;
}

void BM_hdf5_one_frame(benchmark::State &state) { read_frames(state, 0, 1); }
void BM_hdf5_sum_ten_frames(benchmark::State &state) { read_frames(state, 0, 10); }

BENCHMARK(BM_hdf5_one_frame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK(BM_hdf5_sum_ten_frames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
