// CBF and mini-CBF files through the real loader: fabio-written mini-CBF files (escapes of every
// width, no X-Binary-Size, a wrong Content-MD5, the header's end at every offset around the
// 512-byte sniff, 16 and 8-bit elements), cif2cbf-written full CBF files in every compression
// and element size (also compressed), and the real detector files. Full CBF values must be the
// same through our decoders, with -slow_cbf, and through CBFlib's own decoders.
#include "formats/formats.hpp"
#include "tests/formats/reader_fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

struct fixture {
    std::string file;     // path of the CBF file
    std::string expected; // raw int32 values as the independent writer or reader gave them
    int width = 0, height = 0;
};

fs::path fixture_dir;
std::vector<fixture> fixtures;

class CbfRead : public reader_test::reader_case {
  protected:
    static void SetUpTestSuite() {
        if (!fixtures.empty() || !fixture_dir.empty()) return;
        fixture_dir = fs::temp_directory_path() / ("ryzo_cbf_" + std::to_string(getpid()));
        fs::create_directories(fixture_dir);
        std::string cmd = std::string("/usr/bin/python3 ") + RYZO_TEST_DIR +
                          "/fixtures/make_cbf_fixtures.py " + fixture_dir.string() + " " +
                          RYZO_SHARED_DATA + " >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) return;
        std::ifstream manifest(fixture_dir / "manifest.txt");
        std::string line;
        while (std::getline(manifest, line)) {
            std::istringstream in(line);
            fixture f;
            in >> f.file >> f.expected >> f.width >> f.height;
            if (f.file.empty()) continue;
            if (f.file[0] != '/') f.file = (fixture_dir / f.file).string();
            f.expected = (fixture_dir / f.expected).string();
            fixtures.push_back(f);
        }
    }
    static void TearDownTestSuite() { // the next round of the suite writes them again
        std::error_code ec;
        if (!fixture_dir.empty()) fs::remove_all(fixture_dir, ec);
        fixture_dir.clear();
        fixtures.clear();
    }
    void SetUp() override {
        if (fixtures.empty()) FAIL() << "fixture writer failed (needs python3-fabio, cbflib-bin)";
        reader_case::SetUp();
    }

    static const fixture *find(const std::string &name) {
        for (const fixture &f : fixtures)
            if (fs::path(f.file).filename() == name) return &f;
        return nullptr;
    }
    static std::vector<int32_t> expected(const fixture &f) {
        std::ifstream in(f.expected, std::ios::binary);
        std::vector<int32_t> v(size_t(f.width) * size_t(f.height));
        in.read(reinterpret_cast<char *>(v.data()), std::streamsize(v.size() * 4));
        return v;
    }
    // Loads into mar and returns its values (empty when the load failed).
    static std::vector<int32_t> load(const std::string &path) {
        // Poison the buffer first: nothing of a previous image may show through.
        std::fill(mar.idata.begin(), mar.idata.end(), 0x5A5A5A5A);
        if (load_data(path.c_str(), mar) != 1) return {};
        size_t n = size_t(mar.total_pixels_x) * size_t(mar.total_pixels_y);
        return std::vector<int32_t>(mar.idata.begin(), mar.idata.begin() + ptrdiff_t(n));
    }
};

// Every fixture: the values of the independent writer or reader, and the same values with
// -slow_cbf and through CBFlib's own decoders.
TEST_F(CbfRead, EveryFixtureGivesTheIndependentValues) {
    int full = 0;
    for (const fixture &f : fixtures) {
        SCOPED_TRACE(f.file);
        std::vector<int32_t> got = load(f.file);
        ASSERT_EQ(mar.total_pixels_x, f.width);
        ASSERT_EQ(mar.total_pixels_y, f.height);
        // "-": no independent values, only the agreement of the decoders.
        std::vector<int32_t> want = f.expected.ends_with("/-") ? got : expected(f);
        ASSERT_TRUE(got == want);
        // -slow_cbf also sends mini-CBF files to CBFlib (CBFlib cannot read one without
        // X-Binary-Size).
        if (f.file.find("nosize") != std::string::npos || f.file.find("badmd5") != std::string::npos)
            continue; // CBFlib refuses a wrong digest
        full++;
        slow_cbf = 1;
        EXPECT_TRUE(load(f.file) == want) << "-slow_cbf";
        cbf_library_decoders = 1;
        EXPECT_TRUE(load(f.file) == want) << "CBFlib's decoders";
        slow_cbf = 0;
        cbf_library_decoders = 0;
    }
    EXPECT_GE(full, 60);
    EXPECT_EQ(cbf_fast_paths_active(), 1);
}

TEST_F(CbfRead, HeaderEndAtEveryOffsetAroundTheSniff) {
    int n = 0;
    for (const fixture &f : fixtures) {
        if (f.file.find("mini_split_") == std::string::npos) continue;
        SCOPED_TRACE(f.file);
        testing::internal::CaptureStderr();
        std::vector<int32_t> got = load(f.file);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(got == expected(f));
        EXPECT_EQ(err.find("Warning"), std::string::npos) << err;
        n++;
    }
    EXPECT_GE(n, 30);
}

TEST_F(CbfRead, MiniCbfMessages) {
    const fixture *nosize = find("mini_nosize.cbf");
    const fixture *badmd5 = find("mini_badmd5.cbf");
    ASSERT_TRUE(nosize && badmd5);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(load(nosize->file) == expected(*nosize));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Warning: Can't find X-Binary-Size:\n"),
              std::string::npos);

    // The digest is only checked with -verbose (or -debug); a mismatch is said and the image
    // loads all the same, in a batch run as in the viewer.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(load(badmd5->file) == expected(*badmd5));
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("MD5sum"), std::string::npos);
    verbose = 1;
    for (int batch : {1, 0}) {
        standalone = batch;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(load(badmd5->file) == expected(*badmd5)) << "standalone " << batch;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("WARNING: MD5sum error: "), std::string::npos) << err;
        EXPECT_NE(err.find(" != AAAAAAAAAAAAAAAAAAAAAA==\n"), std::string::npos) << err;
        EXPECT_EQ(err.find("Incomplete"), std::string::npos) << err;
    }
    standalone = 1;
    // The right digest gives no warning, with or without a blank after "Content-MD5:".
    for (const char *name : {"mini_deltas.cbf", "mini_md5_tight.cbf"}) {
        const fixture *f = find(name);
        ASSERT_TRUE(f) << name;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(load(f->file) == expected(*f)) << name;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("MD5sum"), std::string::npos) << name << ": " << err;
    }
}

TEST_F(CbfRead, PilatusCommentGeometry) {
    const fixture *f = find("mini_geometry.cbf");
    ASSERT_TRUE(f);
    distance_set = wavelength_set = pixelsize_set = beam_center_set = ovf_value_set = 0;
    twotheta_set = 0;
    ASSERT_FALSE(load(f->file).empty());
    EXPECT_FLOAT_EQ(mar.lambda, 0.9763f);
    EXPECT_FLOAT_EQ(mar.distance, 250.0f);
    EXPECT_FLOAT_EQ(mar.p_x, 0.172f);
    EXPECT_FLOAT_EQ(mar.p_y, 0.172f);
    EXPECT_DOUBLE_EQ(beam_x_pixels, 612.5);
    EXPECT_DOUBLE_EQ(beam_y_pixels, 631.5);
    EXPECT_EQ(ovf_value, 1048500);
    EXPECT_FLOAT_EQ(mar.phi_start, 10.0f);
    EXPECT_FLOAT_EQ(mar.phi_end, 10.5f);
    EXPECT_DOUBLE_EQ(twotheta, 3.0);
    // A fixed setting wins over the header.
    distance_set = 1;
    distance = 321;
    ASSERT_FALSE(load(f->file).empty());
    EXPECT_FLOAT_EQ(mar.distance, 321.0f);
    distance_set = 0;
    ovf_value = 65000;
}

// The comment numbers of one value each and the array sizes, hand-made: the distance in metres
// becomes millimetres (2.5 m, beyond the 2 that a later step would take as metres anyway), the
// end angle is start plus increment, and absent keys leave their defaults.
TEST(PilatusHeader, NumbersAfterTheirKeysAndDefaults) {
    cbf_array_info info;
    cbf_header_values v;
    read_pilatus_cbf_header("# Detector_distance 2.5 m\r\n# Wavelength 0.9 A\r\n"
                            "# Start_angle 10.0000 deg.\r\n# Angle_increment 0.2500 deg.\r\n"
                            "# Detector_2theta 3.0000 deg.\r\n"
                            "X-Binary-Size-Fastest-Dimension: 7\r\n"
                            "X-Binary-Size-Second-Dimension: 5\r\n",
                            info, v);
    EXPECT_DOUBLE_EQ(v.distance, 2500.0);
    EXPECT_DOUBLE_EQ(v.wavelength, 0.9);
    EXPECT_DOUBLE_EQ(v.start_angle, 10.0);
    EXPECT_DOUBLE_EQ(v.angle_increment, 0.25);
    EXPECT_DOUBLE_EQ(v.end_angle, 10.25);
    EXPECT_DOUBLE_EQ(v.two_theta, 3.0);
    EXPECT_EQ(info.width, 7);
    EXPECT_EQ(info.height, 5);
    read_pilatus_cbf_header("# Exposure_time 1.0 s\r\n", info, v);
    EXPECT_DOUBLE_EQ(v.distance, 100.0);
    EXPECT_DOUBLE_EQ(v.wavelength, 1.0);
    EXPECT_DOUBLE_EQ(v.start_angle + v.angle_increment + v.end_angle + v.two_theta, 0.0);
    EXPECT_EQ(info.width + info.height, 0);
}

TEST_F(CbfRead, LibraryRoadForNarrowElements) {
    // 8-bit images: 255 marks bad pixels with -dectris_kludge2.
    const fixture *f = find("mini_uint8.cbf");
    ASSERT_TRUE(f);
    std::vector<int32_t> want = expected(*f);
    dectris_kludge2 = 1;
    std::vector<int32_t> got = load(f->file);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++)
        EXPECT_EQ(got[i], want[i] == 255 ? -1 : want[i]) << i;
    // Values read by the CBFlib road are scaled once, by the CBF reader.
    dectris_kludge2 = 0;
    fscale = 2.0;
    ioffset = 10;
    got = load(find("mini_int16.cbf")->file);
    want = expected(*find("mini_int16.cbf"));
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) ASSERT_EQ(got[i], want[i] * 2 + 10) << i;
}

// Damaged files fail with a message and never show the previous image.
TEST_F(CbfRead, DamagedFilesFail) {
    const fixture *f = find("mini_deltas.cbf");
    ASSERT_TRUE(f);
    std::ifstream in(f->file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto write = [&](const std::string &name, const std::string &content) {
        fs::path p = fixture_dir / name;
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    };
    // Cut inside the compressed data: shorter than X-Binary-Size.
    std::string cut = write("cut.cbf", bytes.substr(0, bytes.size() - 100));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(load(cut).empty());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("read error\n"), std::string::npos);
    // An absurd size in the header.
    std::string huge = bytes;
    size_t at = huge.find("X-Binary-Size-Fastest-Dimension: 64");
    ASSERT_NE(at, std::string::npos);
    huge.replace(at, 35, "X-Binary-Size-Fastest-Dimension: 999999999");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(load(write("huge.cbf", huge)).empty());
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    // Without X-Binary-Size and cut: fewer values than pixels are 0, with the warning.
    const fixture *ns = find("mini_nosize.cbf");
    std::ifstream in2(ns->file, std::ios::binary);
    std::string nb((std::istreambuf_iterator<char>(in2)), std::istreambuf_iterator<char>());
    std::string shortfile = write("short.cbf", nb.substr(0, nb.size() - 1500));
    standalone = 0; // the viewer shows such an image; a batch run refuses it
    testing::internal::CaptureStderr();
    std::vector<int32_t> got = load(shortfile);
    std::string err = testing::internal::GetCapturedStderr();
    standalone = 1;
    if (!got.empty()) {
        EXPECT_NE(err.find("Warning: Image size 64 x 48 = 3072"), std::string::npos) << err;
        EXPECT_EQ(got.back(), 0);
    } else {
        EXPECT_FALSE(err.empty());
    }
    // A full CBF whose binary section is cut.
    const fixture *full = find("full_src32_p4.cbf");
    ASSERT_TRUE(full);
    std::ifstream in3(full->file, std::ios::binary);
    std::string fb((std::istreambuf_iterator<char>(in3)), std::istreambuf_iterator<char>());
    testing::internal::CaptureStderr();
    got = load(write("cut_full.cbf", fb.substr(0, fb.size() / 2)));
    err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(got.empty() || got.back() == 0) << err;
    EXPECT_FALSE(err.empty());
}

// The CBFlib road checks each binary section's Content-MD5: a changed byte or a changed digest
// fails the load as the library's own check does; a digest not in digest form is not checked
// (as the library does); a base64-encoded section is left to the library's check. The same
// bytes gzipped take the in-memory road; the viewer reads the file rather than mapping it.
TEST_F(CbfRead, ContentDigestOnTheLibraryRoad) {
    for (const char *name : {"full_src32_p4.cbf", "full_src32_p4_base64.cbf"}) {
        const fixture *f = find(name);
        ASSERT_TRUE(f);
        std::ifstream in(f->file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        const size_t digest = bytes.find("Content-MD5: ");
        ASSERT_NE(digest, std::string::npos);
        const size_t value = digest + 13;
        const size_t last = bytes.rfind("--CIF-BINARY-FORMAT-SECTION----");
        ASSERT_NE(last, std::string::npos);
        struct variant {
            const char *what;
            size_t at;
            char with; // 0: no change
            bool loads;
        };
        const variant variants[] = {
            {"intact", 0, 0, true},
            {"a data byte changed", (value + last) / 2, 0, false}, // mid-section
            {"a digest letter changed", value + 3, bytes[value + 3] == 'A' ? 'B' : 'A', false},
            {"a digest not in digest form", value, '!', true},
        };
        for (const variant &v : variants) {
            SCOPED_TRACE(std::string(name) + ": " + v.what);
            std::string changed = bytes;
            if (v.at) changed[v.at] = v.with ? v.with : char(changed[v.at] ^ 0x10);
            fs::path p = fixture_dir / "digest.cbf";
            std::ofstream(p, std::ios::binary) << changed;
            for (int gz_and_mode = 0; gz_and_mode < 3; gz_and_mode++) {
                // plain file in a batch run, gzipped, plain file in the viewer
                const bool gz = gz_and_mode == 1;
                standalone = gz_and_mode == 2 ? 0 : 1;
                std::string path = p.string();
                if (gz) {
                    ASSERT_EQ(std::system(("gzip -kf " + path).c_str()), 0);
                    path += ".gz";
                }
                testing::internal::CaptureStderr();
                std::vector<int32_t> got = load(path);
                std::string err = testing::internal::GetCapturedStderr();
                if (v.loads) {
                    EXPECT_TRUE(got == expected(*f)) << (gz ? "gzipped " : "") << err;
                } else {
                    EXPECT_TRUE(got.empty()) << (gz ? "gzipped" : "");
                    EXPECT_FALSE(err.empty());
                }
                standalone = 1;
            }
        }
    }
}

// The children of this process: how many, and how many of them are zombies.
std::pair<int, int> children() {
    int all = 0, zombies = 0;
    for (const auto &e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        if (name.empty() || name[0] < '0' || name[0] > '9') continue;
        std::ifstream in(e.path() / "stat");
        std::string line;
        std::getline(in, line);
        const size_t close = line.rfind(')');
        char state = 0;
        int ppid = 0;
        if (close == std::string::npos ||
            sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2 || ppid != getpid())
            continue;
        all++;
        zombies += state == 'Z';
    }
    return {all, zombies};
}

// CBFlib's worker is kept over good reads (plain, gzipped, packed and byte-offset files) and
// replaced after each refused one, whose state never reaches the next file: after 50 loads and
// 5 refusals there is one worker or none, and never a zombie.
TEST_F(CbfRead, OneKeptWorkerOverManyLoadsAndRefusals) {
    std::vector<const fixture *> good;
    for (const char *name : {"full_srcbig_p4.cbf", "full_srcbig_b4.cbf", "full_src32_p4.cbf.gz",
                             "full_src32_v4.cbf"}) {
        good.push_back(find(name));
        ASSERT_TRUE(good.back()) << name;
    }
    // A changed data byte: the digest check CBFlib makes in the worker refuses it.
    std::ifstream in(good[0]->file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t data = bytes.find("\x0c\x1a\x04\xd5");
    ASSERT_NE(data, std::string::npos);
    bytes[data + 500] ^= 0x10;
    const fs::path bad = fixture_dir / "changed_byte.cbf";
    std::ofstream(bad, std::ios::binary) << bytes;

    cbf_worker_stop();
    no_minicbf = 1; // -cbf: byte-offset files to CBFlib too
    int loads = 0, refusals = 0;
    pid_t worker = 0;
    for (int i = 0; i < 55; i++) {
        if (i % 11 == 5) {
            testing::internal::CaptureStderr();
            EXPECT_TRUE(load(bad.string()).empty()) << i;
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_NE(err.find("Read error on CBF file"), std::string::npos) << err;
            EXPECT_EQ(cbf_worker_pid(), 0) << "a worker kept after a refused file";
            refusals++;
        } else {
            const fixture &f = *good[size_t(i) % good.size()];
            SCOPED_TRACE(f.file);
            ASSERT_TRUE(load(f.file) == expected(f)) << i;
            if (worker && i % 11 != 6) {
                EXPECT_EQ(cbf_worker_pid(), worker) << "worker not kept";
            }
            worker = cbf_worker_pid();
            EXPECT_NE(worker, 0);
            loads++;
        }
        const auto [all, zombies] = children();
        EXPECT_LE(all, 1) << i;
        EXPECT_EQ(zombies, 0) << i;
    }
    no_minicbf = 0;
    EXPECT_EQ(loads, 50);
    EXPECT_EQ(refusals, 5);
    cbf_worker_stop();
    EXPECT_EQ(children(), std::make_pair(0, 0));
}

// Settings changed between loads reach the kept worker: the value scale and offset, the
// library's decoders.
TEST_F(CbfRead, TheKeptWorkerTakesSettingsChangedBetweenLoads) {
    const fixture *f = find("full_srcbig_p4.cbf");
    ASSERT_TRUE(f);
    const std::vector<int32_t> want = expected(*f);
    std::vector<int32_t> scaled(want.size());
    for (size_t i = 0; i < want.size(); i++)
        scaled[i] = int32_t(std::trunc(want[i] * 2.5 - 3)); // truncated toward zero
    cbf_worker_stop();
    ASSERT_TRUE(load(f->file) == want);
    const pid_t worker = cbf_worker_pid();
    fscale = 2.5;
    ioffset = -3;
    EXPECT_TRUE(load(f->file) == scaled) << "scaled";
    fscale = 1.0;
    ioffset = 0;
    slow_cbf = 1;
    cbf_library_decoders = 1;
    EXPECT_TRUE(load(f->file) == want) << "CBFlib's decoders";
    slow_cbf = 0;
    cbf_library_decoders = 0;
    EXPECT_TRUE(load(f->file) == want);
    EXPECT_EQ(cbf_worker_pid(), worker);
}

} // namespace

// What a CBF walk may read: the text around the binary sections up to its limit, each section
// skipped by its stated size. Memory buffers stand for files; read_at counts what is asked.
TEST(CbfExtent, TextBeyondWhatTheHeadersStateIsRefused) {
    const std::string cif = "###CBF: VERSION 1.5\r\ndata_x\r\n_array_data.data\r\n;\r\n";
    auto section = [](uint64_t size, const std::string &extra = "") {
        return "--CIF-BINARY-FORMAT-SECTION--\r\nContent-Type: application/octet-stream\r\n" +
               extra + (size ? "X-Binary-Size: " + std::to_string(size) + "\r\n" : "") +
               "\r\n\x0c\x1a\x04\xd5";
    };
    const std::string closing = "\r\n--CIF-BINARY-FORMAT-SECTION----\r\n;\r\n";
    const uint64_t limit = CBF_TEXT_LIMIT;
    struct {
        const char *what;
        std::string bytes;
        int sound;
    } cases[] = {
        {"a small file", cif + section(16) + std::string(16, '\1') + closing, 1},
        {"text at the limit", cif + std::string(limit - cif.size(), ' '), 1},
        {"text beyond the limit", cif + std::string(limit, ' '), 0},
        {"a stated section larger than the limit",
         cif + section(limit + 100) + std::string(limit + 100, '\0') + closing, 1},
        {"text beyond the limit after a section",
         cif + section(64) + std::string(64, '\0') + closing + std::string(limit, ' '), 0},
        {"a section without its size", cif + section(0) + std::string(limit, '\0'), 0},
        {"a section without a size that states its elements",
         cif + section(0, "X-Binary-Number-of-Elements: 1048576\r\n") + std::string(limit, '\0'),
         1},
        {"a stated size beyond any image", cif + section(uint64_t(1) << 40), 0},
    };
    for (const auto &c : cases) {
        uint64_t furthest = 0;
        auto read_at = [&](uint64_t off, unsigned char *dst, size_t n) -> size_t {
            if (off >= c.bytes.size()) return 0;
            const size_t k = std::min<uint64_t>(n, c.bytes.size() - off);
            memcpy(dst, c.bytes.data() + off, k);
            furthest = std::max(furthest, off + k);
            return k;
        };
        testing::internal::CaptureStderr();
        EXPECT_EQ(cbf_stated_extent_sound(read_at, "x.cbf"), c.sound) << c.what;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.empty(), c.sound == 1) << c.what << err;
        // Never reads far beyond the limit: stated sections are skipped, not read.
        EXPECT_LE(furthest, limit + 2 * 65536 + 200) << c.what;
    }
}
