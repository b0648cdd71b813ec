// Sorting: qsort_fast and psort_fast_int beside std::sort on one million ints, for data with
// many equal keys (values 0..99, as in dark image regions) and for uniform random ints. Each
// iteration sorts a fresh copy of the same data; the copy is timed in every column alike.
#include "core/core.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace {

constexpr size_t count = 1000000;

const std::vector<int32_t> &data(int kind) {
    // Cache: the two data sets, built once.
    static std::vector<int32_t> sets[2];
    std::vector<int32_t> &v = sets[kind];
    if (v.empty()) {
        std::mt19937 rng(12345);
        std::uniform_int_distribution<int32_t> equal(0, 99), any(INT32_MIN, INT32_MAX);
        v.resize(count);
        for (auto &e : v)
            e = kind == 0 ? equal(rng) : any(rng);
    }
    return v;
}

int int_cmp(const void *a, const void *b) {
    int32_t x, y;
    memcpy(&x, a, 4);
    memcpy(&y, b, 4);
    return (x > y) - (x < y);
}

void run(benchmark::State &state, void (*sort)(std::vector<int32_t> &)) {
    const std::vector<int32_t> &src = data(int(state.range(0)));
    std::vector<int32_t> v(src.size());
    for (auto _ : state) {
        std::copy(src.begin(), src.end(), v.begin());
        sort(v);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(src.size()));
    state.SetLabel(state.range(0) == 0 ? "many equal keys" : "random");
}

void BM_std_sort(benchmark::State &state) {
    run(state, [](std::vector<int32_t> &v) { std::sort(v.begin(), v.end()); });
}
void BM_qsort_fast(benchmark::State &state) {
    run(state, [](std::vector<int32_t> &v) { qsort_fast(v.data(), v.size(), 4, int_cmp); });
}
void BM_psort_fast_int(benchmark::State &state) {
    run(state, [](std::vector<int32_t> &v) { psort_fast_int(v.data(), v.size(), 4, int_cmp); });
}

} // namespace

// Side by side per data set: argument 0 many equal keys, 1 random.
BENCHMARK(BM_std_sort)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_qsort_fast)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_psort_fast_int)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
