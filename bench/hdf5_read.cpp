// HDF5 frame reads through read_hdf5_file: one frame and a sum of ten of a large bitshuffle+LZ4
// uint32 stack (one chunk per frame). bench/hdf5_read.py writes the stack, times h5py on the
// same frames and runs this with RYZO_BENCH_H5 naming the file; run alone, this has the same
// script's writer put the stack into a scratch folder of the run's own, removed at its end.
#include "formats/hdf5/hdf5.hpp"

#include "bench/bench_inputs.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace {

// The stack written for this run by hdf5_read.py --write (h5py with hdf5plugin); "" when the
// folder or the file could not be made.
std::string write_stack() {
    static scratch_folder folder("ryzo_bench_hdf5_"); // kept until the run ends
    if (folder.path.empty()) return "";
    const std::string path = folder.path + "stack.h5";
    const std::string script =
        (std::filesystem::path(__FILE__).parent_path() / "hdf5_read.py").string();
    char python[] = "/usr/bin/python3", write[] = "--write";
    char *argv[] = {python, const_cast<char *>(script.c_str()), write,
                    const_cast<char *>(path.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, python, nullptr, nullptr, argv, environ) != 0) return "";
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "";
    return path;
}

const std::string &stack_path() {
    static const std::string path = [] { // chosen, or written, once per run
        const char *p = getenv("RYZO_BENCH_H5");
        return p && p[0] ? std::string(p) : write_stack();
    }();
    return path;
}

void read_frames(benchmark::State &state, int first, int count) {
    standalone = 1;
    current_slab = first;
    slab_thickness = count;
    sum_slabs = 1;
    const std::string &path = stack_path();
    for (auto _ : state) {
        input_stream s;
        if (path.empty() || open_file(path.c_str(), s) < 0) {
            state.SkipWithError("no stack file (needs h5py and hdf5plugin)");
            return;
        }
        s.head_count = int(stream_read(s, s.head, 512));
        if (read_hdf5_file(path.c_str(), mar, s) != 1) {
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
