// Each detector reader on a 4096 x 4096 file (mar345 3450 x 3450, its largest plate; R-AXIS
// 3000 x 3000), against one plain read of the same file's bytes. The files are written once
// per run by the minimal writers below (layouts as the readers document) into a scratch folder
// of the run's own, removed at its end.
#include "formats/formats.hpp"

#include "bench/bench_inputs.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <tiffio.h>

namespace {

// Side of the square frames. The EDF, NumPy and Bruker headers below spell the same 4096 out as
// text, so a new size has to be changed there too.
constexpr int N = 4096;

// The run's scratch folder ("" when none could be made), kept until the run ends.
const std::string &dir() {
    // Built on the first call and destroyed at normal program exit, so the path stays the same for
    // every benchmark of the run.
    static scratch_folder folder("ryzo_bench_readers_");
    return folder.path;
}

// Poisson noise around 40 counts with a fixed seed: the same w and h give the same pixels in every
// run, and the values stay far below the 16-bit limit, so the cast loses nothing.
std::vector<uint16_t> counts(int w, int h) {
    std::vector<uint16_t> v(static_cast<size_t>(w) * h);
    std::mt19937 rng(8);
    std::poisson_distribution<int> bg(40);
    for (auto &x : v)
        x = static_cast<uint16_t>(bg(rng));
    return v;
}

void put(FILE *f, const void *p, size_t n) { fwrite(p, 1, n, f); }

// Adds blanks up to the next multiple of block: 100 characters with block 512 become 512, while a
// text already on a multiple stays as it is.
void pad_text(std::string &h, size_t block) {
    while (h.size() % block)
        h += ' ';
}

// The files, written on the first call; false without a scratch folder.
bool write_files() {
    static bool done = false; // once per run
    // Later calls return here, so each benchmark can ask for the files without writing them again.
    if (done || dir().empty()) return done;
    done = true;
    const auto px = counts(N, N);
    // 4096 x 4096 x 2 = 33,554,432 bytes. The pixels go out in memory order, which matches the
    // little-endian headers only on a little-endian machine.
    const size_t bytes = px.size() * 2;

    // EDF: one 512-byte header block.
    std::string h = "{\nByteOrder = LowByteFirst ;\nDataType = UnsignedShort ;\nDim_1 = 4096 ;\n"
                    "Dim_2 = 4096 ;\n";
    pad_text(h, 512);
    // The closing brace and newline replace the last two padding blanks, so the block stays 512
    // bytes long and the pixels start right behind it.
    h[h.size() - 2] = '}', h[h.size() - 1] = '\n';
    FILE *f = fopen((dir() + "a.edf").c_str(), "wb");
    put(f, h.data(), h.size()), put(f, px.data(), bytes), fclose(f);

    // NumPy: version 1.0 header padded to 128 bytes.
    std::string d = "{'descr': '<u2', 'fortran_order': False, 'shape': (4096, 4096), }";
    // 10 is the magic, version and length field together, and 1 the closing newline. The
    // 65-character dictionary gives 10 + 65 + 1 = 76, so 52 blanks bring the total to 128 and the
    // length field holds 118.
    while ((10 + d.size() + 1) % 64)
        d += ' ';
    d += '\n';
    const uint16_t hl = static_cast<uint16_t>(d.size());
    f = fopen((dir() + "a.npy").c_str(), "wb");
    // The sizes are passed explicitly because the version ends in a zero byte, which string
    // functions would take for the end of the text.
    put(f, "\x93NUMPY\x01\x00", 8), put(f, &hl, 2), put(f, d.data(), d.size());
    put(f, px.data(), bytes), fclose(f);

    // MRC mode 6.
    unsigned char m[1024] = {};
    // The first four header words: columns, rows, sections and the mode, where 6 means unsigned
    // 16-bit pixels.
    const int32_t dims[4] = {N, N, 1, 6};
    memcpy(m, dims, sizeof dims);
    // The map identifier, followed by the machine stamp that marks little-endian data. The rest of
    // the header stays zero, including the extended header length, so the pixels follow at byte
    // 1024.
    memcpy(m + 208, "MAP DA\0\0", 8);
    f = fopen((dir() + "a.mrc").c_str(), "wb");
    put(f, m, sizeof m), put(f, px.data(), bytes), fclose(f);

    // MarCCD.
    unsigned char c[4096] = {};
    memcpy(c, "II*\0", 4);
    const int32_t order = 1234, w = N;
    // The byte-order mark 1234 and the two image sides go to fixed offsets inside the 4096-byte
    // header; w serves for both sides because the frame is square.
    memcpy(c + 1052, &order, 4), memcpy(c + 1104, &w, 4), memcpy(c + 1108, &w, 4);
    f = fopen((dir() + "a.mccd").c_str(), "wb");
    put(f, c, sizeof c), put(f, px.data(), bytes), fclose(f);

    // Bruker format 100, 2-byte pixels, no tables.
    std::string b;
    // Appends one 80-character entry: an 8-character key ending in a colon, then the value, filled
    // with blanks. Keys must keep that width for the values to start in the same column.
    auto line = [&](const char *key, const std::string &v) {
        std::string l = std::string(key) + v;
        l.resize(80, ' ');
        b += l;
    };
    // The index is the line's place in the header, and REMARK lines fill the gaps to keep each key
    // at its place. 96 lines of 80 characters are 7680 bytes, exactly the 15 blocks of 512 that
    // HDRBLKS announces.
    for (int i = 0; i < 96; i++) {
        switch (i) {
        case 0:
            line("FORMAT :", "100");
            break;
        case 1:
            line("VERSION:", "18");
            break;
        case 2:
            line("HDRBLKS:", "15");
            break;
        case 20:
            line("NOVERFL:", "-1 0 0");
            break;
        case 39:
            line("NPIXELB:", "2 1");
            break;
        case 40:
            line("NROWS  :", "4096 1");
            break;
        case 41:
            line("NCOLS  :", "4096 1");
            break;
        case 58:
            line("LINEAR :", "1.0 0.0");
            break;
        default:
            line("REMARK :", "");
            break;
        }
    }
    b.resize(15 * 512, ' ');
    f = fopen((dir() + "a.sfrm").c_str(), "wb");
    put(f, b.data(), b.size()), put(f, px.data(), bytes), fclose(f);

    // TIFF, 16-bit, uncompressed, by libtiff.
    TIFF *t = TIFFOpen((dir() + "a.tif").c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, N), TIFFSetField(t, TIFFTAG_IMAGELENGTH, N);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16), TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    // 4096 rows make 64 strips of 64 x 4096 x 2 = 524,288 bytes each.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 64);
    // Rows go out in order from the top. The const_cast is there because libtiff takes a non-const
    // buffer.
    for (int r = 0; r < N; r++)
        TIFFWriteScanline(t, const_cast<uint16_t *>(px.data() + static_cast<size_t>(r) * N), r);
    TIFFClose(t);

    // R-AXIS IV, 3000 x 3000, big-endian, record of one row.
    const int rw = 3000;
    const auto rp = counts(rw, rw);
    unsigned char r[1024] = {};
    const int32_t rv[4] = {static_cast<int32_t>(__builtin_bswap32(rw)),
                           static_cast<int32_t>(__builtin_bswap32(rw)), 0,
                           static_cast<int32_t>(__builtin_bswap32(2 * rw))};
    // Width and height land at byte 768, and the record length of 2 x 3000 = 6000 bytes at byte
    // 784, all already byte-swapped.
    memcpy(r + 768, rv, 8), memcpy(r + 784, rv + 3, 4);
    std::vector<uint16_t> be(rp.size());
    // Each pixel is swapped to big-endian as well: 40, or 0x0028, is stored as the bytes 00 28.
    for (size_t i = 0; i < rp.size(); i++)
        be[i] = __builtin_bswap16(rp[i]);
    f = fopen((dir() + "a.osc").c_str(), "wb");
    put(f, r, sizeof r);
    // The header takes up one whole record: 6000 - 1024 = 4976 zero bytes follow it, so the first
    // row starts at byte 6000.
    std::vector<char> zero(2 * rw - 1024, 0);
    put(f, zero.data(), zero.size()), put(f, be.data(), be.size() * 2), fclose(f);

    // mar345, 3450 x 3450: binary words, text lines, then the packed image.
    const int mw = 3450;
    const auto mp = counts(mw, mw);
    unsigned char mh[4096] = {};
    const int32_t mv[2] = {1234, mw};
    memcpy(mh, mv, 8);
    const char *text = "mar research\nEND OF HEADER\n";
    memcpy(mh + 128, text, strlen(text));
    const std::string mar = dir() + "a.mar3450";
    f = fopen(mar.c_str(), "wb");
    // Closed before the packer gets the path, so the 4096 header bytes are in the file when the
    // packed image is added.
    put(f, mh, sizeof mh), fclose(f);
    (void)pack_wordimage_c(mp.data(), mw, mw, mar.c_str());
    return true;
}

void BM_plain_read(benchmark::State &state, const char *name) {
    if (!write_files()) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const std::string path = dir() + name;
    // Four bytes per pixel, 64 MiB, hold the 32 MiB of 16-bit pixels and any of the headers, so
    // one fread reaches the end of the file. Allocated outside the loop, it is not timed.
    std::vector<unsigned char> buffer(static_cast<size_t>(N) * N * 4);
    for (auto _ : state) {
        FILE *f = fopen(path.c_str(), "rb");
        if (!f) {
            state.SkipWithError("cannot open");
            return;
        }
        size_t got = fread(buffer.data(), 1, buffer.size(), f);
        fclose(f);
        benchmark::DoNotOptimize(got);
    }
}

// Times one reader on one file. Read is a callable taking the path and the opened stream, and a
// result of 1 counts as success.
template <class Read> void BM_reader(benchmark::State &state, const char *name, Read read) {
    if (!write_files()) {
        state.SkipWithError("no scratch folder");
        return;
    }
    standalone = 1;
    verbose = 1; // MarCCD: plain widening, no statistics pass
    const std::string path = dir() + name;
    // One complete read outside the timing: a fresh stream, its first 512 bytes in s.head with
    // their number in head_count, then the reader. -1 means the file did not open.
    auto once = [&] {
        input_stream s;
        if (open_file(path.c_str(), s) < 0) return -1;
        s.head_count = static_cast<int>(stream_read(s, s.head, 512));
        header_info_tmp = "x\n\n";
        return read(path.c_str(), s);
    };
    // An error reported here, before the loop starts, makes the library run no iterations at all.
    if (once() != 1) state.SkipWithError("read failed"); // sizes the image buffer first
    for (auto _ : state) {
        input_stream s;
        if (open_file(path.c_str(), s) < 0) state.SkipWithError("cannot open");
        s.head_count = static_cast<int>(stream_read(s, s.head, 512));
        // Set again before each read, so every iteration starts from the same header text.
        header_info_tmp = "x\n\n";
        if (read(path.c_str(), s) != 1) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(mar.idata.data());
    }
}

// Registers the plain read and the reader under one label, so the two stand next to each other in
// the results. The lambda names its parameters p and s, and the call expression must use exactly
// these names.
#define READER_BENCH(label, file, call)                                                            \
    BENCHMARK_CAPTURE(BM_plain_read, label, file)->Unit(benchmark::kMillisecond);                  \
    BENCHMARK_CAPTURE(BM_reader, label, file, [](const char *p, input_stream &s) {                 \
        return call;                                                                               \
    })->Unit(benchmark::kMillisecond);

// A call with a comma outside its argument list needs its own parentheses, as in the raxis entry,
// or the preprocessor would split it. There the comma also sets data_format before each read.
READER_BENCH(edf, "a.edf", read_edf_file(p, mar, s))
READER_BENCH(numpy, "a.npy", read_numpy_file(p, mar, s))
READER_BENCH(mrc, "a.mrc", read_mrc_file(p, mar, s))
READER_BENCH(marccd, "a.mccd", read_marccd(p, s, mar, 0))
READER_BENCH(bruker, "a.sfrm", read_bruker_file(p, mar, s))
READER_BENCH(tiff, "a.tif", read_tiff_file(p, mar, s, header_info_tmp))
READER_BENCH(raxis, "a.osc", (data_format = FMT_RAXIS4, read_raxis(p, s, mar, 0)))
READER_BENCH(mar345, "a.mar3450", read_binary_data(p, s, mar, 1))

} // namespace

BENCHMARK_MAIN();
