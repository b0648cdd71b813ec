// CBF reading speed: the Pilatus 6M frame (gunzipped) through our mini-CBF road, through the
// CBFlib reader with our decoders (CBFlib in its kept worker process and in this process, for
// the frame, the same frame with packed compression and the small fit2d file; and with a worker
// started afresh for every load), and through CBFlib's own read and decode side by side; and
// byte-offset decoding of a 4148 x 4362 detector-like image (pixels per second).
#include "formats/formats.hpp"

#include "bench/bench_inputs.hpp"

#include <benchmark/benchmark.h>

#include <cbf.h>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <unistd.h>

namespace {


void BM_pilatus6m_ryzo_minicbf_road(benchmark::State &state) {
    const std::string &path = pilatus_frame();
    if (path.empty()) return state.SkipWithError("shared data absent");
    standalone = 1;
    for (auto _ : state) {
        if (load_data(path.c_str(), mar) != 1) return state.SkipWithError("load failed");
        benchmark::DoNotOptimize(mar.idata.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(mar.total_pixels_x) *
                            mar.total_pixels_y);
}

// The Pilatus 6M frame rewritten with packed compression by CBFlib's own tool, once per run.
const std::string &packed_frame() {
    static std::string path = [] {
        if (pilatus_frame().empty()) return std::string();
        std::string dst = "/tmp/ryzo_bench_pilatus6m_packed_" + std::to_string(getpid()) + ".cbf";
        std::string cmd = "cif2cbf -i '" + pilatus_frame() + "' -o '" + dst +
                          "' -c p -e n >/dev/null 2>&1";
        return std::system(cmd.c_str()) == 0 ? dst : std::string();
    }(); // made once
    return path;
}

// A full CBF file through the loader's CBFlib road, CBFlib in its worker process (the program's
// road), in a worker started afresh for each load, or in this process: the differences are the
// cost of the worker and of starting one.
enum class road { worker, fresh_worker, in_process };
void cbflib_road(benchmark::State &state, const std::string &path, road how) {
    if (path.empty() || !std::filesystem::exists(path))
        return state.SkipWithError("shared data absent");
    standalone = 1;
    no_minicbf = 1; // the full CBF reader: CBFlib's parser with our decoders
    cbf_in_process = how == road::in_process;
    for (auto _ : state) {
        if (how == road::fresh_worker) cbf_worker_stop();
        if (load_data(path.c_str(), mar) != 1) return state.SkipWithError("load failed");
        benchmark::DoNotOptimize(mar.idata.data());
    }
    no_minicbf = 0;
    cbf_in_process = 0;
    state.SetItemsProcessed(state.iterations() * int64_t(mar.total_pixels_x) *
                            mar.total_pixels_y);
}

std::string fit2d_frame() { return (shared_data_dir() / "fit2d_uncompressed.cbf").string(); }

void BM_pilatus6m_cbflib_road_worker(benchmark::State &state) {
    cbflib_road(state, pilatus_frame(), road::worker);
}
void BM_pilatus6m_cbflib_road_fresh_worker(benchmark::State &state) {
    cbflib_road(state, pilatus_frame(), road::fresh_worker);
}
void BM_pilatus6m_cbflib_road_in_process(benchmark::State &state) {
    cbflib_road(state, pilatus_frame(), road::in_process);
}
void BM_pilatus6m_packed_cbflib_road_worker(benchmark::State &state) {
    cbflib_road(state, packed_frame(), road::worker);
}
void BM_pilatus6m_packed_cbflib_road_fresh_worker(benchmark::State &state) {
    cbflib_road(state, packed_frame(), road::fresh_worker);
}
void BM_pilatus6m_packed_cbflib_road_in_process(benchmark::State &state) {
    cbflib_road(state, packed_frame(), road::in_process);
}
void BM_fit2d_cbflib_road_worker(benchmark::State &state) {
    cbflib_road(state, fit2d_frame(), road::worker);
}
void BM_fit2d_cbflib_road_fresh_worker(benchmark::State &state) {
    cbflib_road(state, fit2d_frame(), road::fresh_worker);
}
void BM_fit2d_cbflib_road_in_process(benchmark::State &state) {
    cbflib_road(state, fit2d_frame(), road::in_process);
}

// CBFlib alone: cbf_read_file and cbf_get_integerarray with the library's own decoders.
void BM_pilatus6m_cbflib_read_and_decode(benchmark::State &state) {
    const std::string &path = pilatus_frame();
    if (path.empty()) return state.SkipWithError("shared data absent");
    cbf_library_decoders = 1;
    std::vector<int32_t> values(size_t(2463) * 2527);
    for (auto _ : state) {
        cbf_handle h = nullptr;
        cbf_make_handle(&h);
        FILE *fp = fopen(path.c_str(), "rb");
        int err = cbf_read_file(h, fp, MSG_NODIGEST);
        err |= cbf_find_category(h, "array_data");
        err |= cbf_find_column(h, "data");
        err |= cbf_rewind_row(h);
        int id = 0;
        size_t nread = 0;
        err |= cbf_get_integerarray(h, &id, values.data(), 4, 1, values.size(), &nread);
        cbf_free_handle(h);
        if (err || nread != values.size()) {
            cbf_library_decoders = 0;
            return state.SkipWithError("CBFlib read failed");
        }
        benchmark::DoNotOptimize(values.data());
    }
    cbf_library_decoders = 0;
    state.SetItemsProcessed(state.iterations() * int64_t(values.size()));
}

// CBFlib alone as above, with the library's own Content-MD5 check while it reads the file.
void BM_pilatus6m_cbflib_read_decode_digestnow(benchmark::State &state) {
    const std::string &path = pilatus_frame();
    if (path.empty()) return state.SkipWithError("shared data absent");
    cbf_library_decoders = 1;
    std::vector<int32_t> values(size_t(2463) * 2527);
    for (auto _ : state) {
        cbf_handle h = nullptr;
        cbf_make_handle(&h);
        FILE *fp = fopen(path.c_str(), "rb");
        int err = cbf_read_file(h, fp, MSG_DIGESTNOW);
        err |= cbf_find_category(h, "array_data");
        err |= cbf_find_column(h, "data");
        err |= cbf_rewind_row(h);
        int id = 0;
        size_t nread = 0;
        err |= cbf_get_integerarray(h, &id, values.data(), 4, 1, values.size(), &nread);
        cbf_free_handle(h);
        if (err || nread != values.size()) {
            cbf_library_decoders = 0;
            return state.SkipWithError("CBFlib read failed");
        }
        benchmark::DoNotOptimize(values.data());
    }
    cbf_library_decoders = 0;
    state.SetItemsProcessed(state.iterations() * int64_t(values.size()));
}

// The digest check our CBFlib road makes before the library reads the file: one pass of MD5
// over the mapped file.
void BM_pilatus6m_digest_check(benchmark::State &state) {
    const std::string &path = pilatus_frame();
    if (path.empty()) return state.SkipWithError("shared data absent");
    for (auto _ : state) {
        FILE *fp = fopen(path.c_str(), "rb");
        int ok = cbf_stream_digests_verified(fp);
        fclose(fp);
        if (ok != 1) return state.SkipWithError("digest check failed");
    }
}

// A detector-like image: mostly small counts (one-byte differences), some bright pixels and
// gaps (16 and 32-bit differences).
const std::vector<unsigned char> &detector_stream(int64_t &pixels) {
    static std::vector<unsigned char> stream;
    static int64_t n = int64_t(4148) * 4362; // made once
    if (stream.empty()) {
        std::mt19937 rng(5);
        std::poisson_distribution<int> counts(3);
        int64_t prev = 0;
        for (int64_t i = 0; i < n; i++) {
            int64_t v = counts(rng);
            if (rng() % 1000 == 0) v = 1000 + rng() % 60000;
            if (i % 4148 < 7) v = -1; // a gap column band
            int64_t d = v - prev;
            prev = v;
            if (d >= -127 && d <= 127) {
                stream.push_back(uint8_t(d));
            } else if (d >= -32767 && d <= 32767) {
                stream.insert(stream.end(), {0x80, uint8_t(d), uint8_t(d >> 8)});
            } else {
                uint32_t w = uint32_t(d);
                stream.insert(stream.end(), {0x80, 0x00, 0x80, uint8_t(w), uint8_t(w >> 8),
                                             uint8_t(w >> 16), uint8_t(w >> 24)});
            }
        }
    }
    pixels = n;
    return stream;
}

void BM_byte_offset_4148x4362(benchmark::State &state) {
    int64_t pixels = 0;
    const std::vector<unsigned char> &in = detector_stream(pixels);
    std::vector<int32_t> out(static_cast<size_t>(pixels));
    for (auto _ : state) {
        int truncated = 0;
        int64_t n = uncompress_byte_offset(in.data(), int64_t(in.size()), out.data(), pixels,
                                           &truncated);
        if (n != pixels) return state.SkipWithError("decode count");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * pixels);
    state.SetBytesProcessed(state.iterations() * int64_t(in.size()));
}

} // namespace

BENCHMARK(BM_pilatus6m_ryzo_minicbf_road)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pilatus6m_cbflib_road_worker)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pilatus6m_cbflib_road_fresh_worker)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pilatus6m_cbflib_road_in_process)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pilatus6m_packed_cbflib_road_worker)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pilatus6m_packed_cbflib_road_fresh_worker)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pilatus6m_packed_cbflib_road_in_process)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fit2d_cbflib_road_worker)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fit2d_cbflib_road_fresh_worker)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fit2d_cbflib_road_in_process)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pilatus6m_cbflib_read_and_decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pilatus6m_cbflib_read_decode_digestnow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pilatus6m_digest_check)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_byte_offset_4148x4362)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!packed_frame().empty()) std::filesystem::remove(packed_frame());
    if (!pilatus_frame().empty()) std::filesystem::remove(pilatus_frame());
    return 0;
}
