// Format detection, input streams with their decompressors, and the raw road of the loader.
#include "loading_fixture.hpp"
#include "tests/shell/smv_image.hpp"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

std::string block(const std::string &start, size_t n = 512) {
    std::string b = start;
    b.resize(n, '\0');
    return b;
}

std::string le32(int32_t v) { return std::string(reinterpret_cast<const char *>(&v), 4); }
std::string be32(int32_t v) {
    std::string s = le32(v);
    return std::string(s.rbegin(), s.rend());
}

// data_format detected for the bytes under the given name, or -1.
int detect(const std::string &name, const std::string &bytes) {
    input_stream s;
    s.fp = fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "rb");
    s.kind = 1;
    data_format = FMT_UNKNOWN;
    return find_file_type(name.c_str(), s) < 0 ? -1 : data_format;
}

// Opens the write ends of FIFOs, over and over, once the test has not ended its wait within a
// bound far beyond any machine's slowness, so that calls blocked on them end instead of
// hanging the test.
class fifo_watchdog {
  public:
    explicit fifo_watchdog(std::vector<std::string> fifos) : fifos_(std::move(fifos)) {
        thread_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (ended_.wait_for(lock, std::chrono::seconds(60), [this] { return end_; })) return;
            fired_ = true;
            // Again and again: only a FIFO that a reader waits on opens, one at a time.
            do {
                for (const std::string &f : fifos_) {
                    const int fd = open(f.c_str(), O_WRONLY | O_NONBLOCK);
                    if (fd >= 0) close(fd);
                }
            } while (!ended_.wait_for(lock, std::chrono::milliseconds(100), [this] { return end_; }));
        });
    }
    ~fifo_watchdog() { end(); }
    // Ends the wait; whether the watchdog had to open the FIFOs (a call waited on one).
    bool end() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            end_ = true;
        }
        ended_.notify_one();
        if (thread_.joinable()) thread_.join();
        return fired_;
    }

  private:
    std::vector<std::string> fifos_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool end_ = false, fired_ = false;
    std::thread thread_;
};

} // namespace

using Detect = LoadingTest;

TEST_F(Detect, FixedOrderOfRules) {
    const std::string tiff_le = block(std::string("II*\0", 4));
    struct {
        const char *name;
        std::string bytes;
        int want;
    } cases[] = {
        {"a.img", block("{\nHEADER_BYTES=  512;\n"), FMT_SMV},
        {"a.img", block(" {\nHEADER_BYTES=  512;\n"), -1}, // a blank before "{"
        {"a.cbf", block("###CBF: VERSION\n_array_data.header_convention \"PILATUS\"\n"),
         FMT_MINICBF},
        {"a.cbf", block("###CBF: VERSION\n"), FMT_CBF},
        {"x.pck", "", FMT_SSHORT}, // read nothing
        {"x.PCK", "", FMT_SSHORT},
        {"a.h5", block("\x89HDF\r\n\x1a\n"), FMT_HDF5},
        {"a.img", block("R-AXIS2"), FMT_RAXIS2},
        {"a.img", block("RAXIS2"), FMT_RAXIS4},
        {"a.tif.gz", tiff_le, FMT_MARCCD}, // the suffix test sees the compressed name
        {"a.tif", tiff_le, FMT_TIFF},
        {"a.mccd.bz2", block("x"), FMT_MARCCD},
        {"a.EDF", block("x"), FMT_EDF},
        {"a.mrcs.gz", block("x"), FMT_MRC},
        // A name's format is read from under any decompressor's suffix.
        {"a.npy.xz", block("xxxx"), FMT_NUMPY},
        {"a.sfrm.lz4", block("x"), FMT_BRUKER},
        {"a.mrc.XZ", block("x"), FMT_MRC},
        {"a.edf.lz4", block("x"), FMT_EDF},
        {"a.mccd.xz", block("x"), FMT_MARCCD},
        {"a.npy.zst", block("xxxx"), -1},   // no decompressor's suffix
        {"a.npy.xz.gz", block("xxxx"), -1}, // one suffix only
        {"a.mar1200", block(le32(1200)), FMT_MAR},
        {"a.mar1200", block(be32(1200)), FMT_MAR}, // other byte order
        {"a.mar1200", block(le32(0)), -1},
        {"a.mar1200", block(le32(20001)), -1},
        {"a.img", std::string(511, 'x'), -1}, // fewer than 512 bytes
    };
    for (const auto &c : cases)
        EXPECT_EQ(detect(c.name, c.bytes), c.want) << c.name;
    EXPECT_EQ(pck_data, 1);

    no_minicbf = 1;
    EXPECT_EQ(detect("a.cbf", cases[2].bytes), FMT_CBF);
    no_minicbf = 0;
    force_minicbf = 1;
    EXPECT_EQ(detect("a.edf", block("x")), FMT_MINICBF);
    force_minicbf = 0;
    float_data = 1;
    EXPECT_EQ(detect("a.img", ""), FMT_FLOAT); // forced types read nothing
}

// Every row of the format table has a sample that detection gives to that row, and every
// format code but FMT_UNKNOWN has a row. The samples are the first bytes of real layouts.
TEST_F(Detect, EveryRowDetectsItsSample) {
    struct sample {
        int code;
        int *option; // set while detecting, or null
        const char *name;
        std::string bytes;
    };
    const sample samples[] = {
        {FMT_INT, &int_data, "a.img", ""},
        {FMT_LONG, &long_data, "a.img", ""},
        {FMT_USHORT, &ushort_data, "a.img", ""},
        {FMT_UCHAR, &uchar_data, "a.img", ""},
        {FMT_CHAR, &char_data, "a.img", ""},
        {FMT_SSHORT, &sshort_data, "a.img", ""},
        {FMT_FLOAT, &float_data, "a.img", ""},
        {FMT_DOUBLE, &double_data, "a.img", ""},
        {FMT_UINT, &uint_data, "a.img", ""},
        {FMT_SMV, nullptr, "a.img", block("{\nHEADER_BYTES=  512;\nDIM=2;\n")},
        {FMT_MINICBF, nullptr, "a.cbf",
         block("###CBF: VERSION 1.5\n# Detector: PILATUS 2M\n_array_data.header_convention "
               "\"PILATUS_1.2\"\n")},
        {FMT_CBF, nullptr, "a.cbf", block("###CBF: VERSION 1.5\ndata_image_1\n")},
        {FMT_HDF5, nullptr, "a.h5", block(std::string("\x89HDF\r\n\x1a\n\0\0\0\0", 12))},
        {FMT_RAXIS2, nullptr, "a.osc", block("R-AXIS2C")},
        {FMT_RAXIS4, nullptr, "a.osc", block("R-AXIS4  ")},
        {FMT_TIFF, nullptr, "a.tiff", block(std::string("MM\0*\0\0\0\x08", 8))},
        {FMT_MARCCD, nullptr, "a.img", block(std::string("II*\0\x08\0\0\0", 8))},
        {FMT_EDF, nullptr, "a.edf.gz", block("{\nHeaderID = EH:000001:000000:000000 ;\n")},
        {FMT_BRUKER, nullptr, "a.sfrm", block("FORMAT :        86")},
        {FMT_NUMPY, nullptr, "a.NPY",
         block(std::string("\x93NUMPY\x01\x00\x76\x00", 10) + "{'descr': '<u2', }")},
        {FMT_MRC, nullptr, "a.mrcs", block(le32(4) + le32(4) + le32(1) + le32(1))},
        {FMT_MAR, nullptr, "a.mar1200", block(le32(1200) + le32(1200))},
    };
    for (const format_row &row : format_rows()) {
        const sample *s = nullptr;
        for (const sample &c : samples)
            if (c.code == row.code) s = &c;
        ASSERT_NE(s, nullptr) << "no sample for " << row.name;
        if (s->option) *s->option = 1;
        testing::internal::CaptureStderr();
        EXPECT_EQ(detect(s->name, s->bytes), row.code) << row.name;
        testing::internal::GetCapturedStderr();
        if (s->option) *s->option = 0;
    }
    for (int code = 0; code <= FMT_MRC; code++)
        EXPECT_EQ(format_row_for(code) != nullptr, code != FMT_UNKNOWN) << code;
}

// Where two rules meet, the earlier one in the table decides.
TEST_F(Detect, OptionsAndNamesMeetInTableOrder) {
    const std::string hdf5 = block("\x89HDF\r\n\x1a\n");
    struct {
        int *option;
        const char *name;
        std::string bytes;
        int want;
        int *option2 = nullptr;
    } cases[] = {
        {&float_data, "x.pck", "", FMT_FLOAT},                // a raw option before the packed name
        {&float_data, "a.img", "", FMT_SSHORT, &sshort_data}, // raw options in table order
        {&edf_format, "x.pck", "", FMT_SSHORT}, // the packed name before any other option
        {&edf_format, "a.img", block("{\nHEADER_BYTES=  512;\n"), FMT_SMV},
        {&edf_format, "a.cbf", hdf5, FMT_CBF}, // the .cbf name before the HDF5 signature
        {&force_minicbf, "ab.h5", hdf5, FMT_MINICBF},
        {&force_minicbf, "a.h5", hdf5, FMT_HDF5}, // -minicbf wants five characters
        {&marccd, "a.tif", block("II*"), FMT_MARCCD},
        {nullptr, "a.tif", block(std::string("II*\0", 4)), FMT_TIFF},
        {&tiff_format, "a.mccd", block("x"), FMT_TIFF},
        {&bruker_format, "a.edf", block("x"), FMT_BRUKER}, // options before names
        {&mrc_format, "a.npy", block(le32(1200)), FMT_MRC},
        {nullptr, "a.npy", block(le32(1200)), FMT_NUMPY},           // names before the Mar guess
        {nullptr, "a.tif.bz2", block(std::string("MM\0*", 4)), -1}, // refused
    };
    for (const auto &c : cases) {
        for (int *o : {c.option, c.option2})
            if (o) *o = 1;
        testing::internal::CaptureStderr();
        EXPECT_EQ(detect(c.name, c.bytes), c.want) << c.name << " " << c.want;
        testing::internal::GetCapturedStderr();
        for (int *o : {c.option, c.option2})
            if (o) *o = 0;
    }
}

using Streams = LoadingTest;

TEST_F(Streams, DecompressorBySuffixOnly) {
    const std::string payload = "plain bytes for the stream test\n";
    ASSERT_EQ(mkdir((dir + "/run.gz").c_str(), 0755), 0);
    write("run.gz/img_1.img", payload); // ".gz" in a directory name plays no part
    std::string gz = dir + "/-dash 'q\";x.img.gz";
    write("src", payload);
    ASSERT_EQ(std::system(("gzip -c '" + dir + "/src' > '" + dir + "/src.gz'").c_str()), 0);
    ASSERT_EQ(rename((dir + "/src.gz").c_str(), gz.c_str()), 0);
    // The suffix is taken in any case, as detection takes it.
    ASSERT_EQ(std::system(("gzip -c '" + dir + "/src' > '" + dir + "/upper.img.GZ'").c_str()), 0);
    ASSERT_EQ(std::system(("xz -c '" + dir + "/src' > '" + dir + "/upper.mrc.XZ'").c_str()), 0);
    for (std::string path :
         {dir + "/run.gz/img_1.img", gz, dir + "/upper.img.GZ", dir + "/upper.mrc.XZ"}) {
        input_stream s;
        ASSERT_EQ(open_file(path.c_str(), s), 1) << path;
        EXPECT_EQ(s.kind, path.ends_with(".img") ? 1 : 2) << path;
        char got[128] = {};
        EXPECT_EQ(stream_read(s, got, sizeof got), payload.size()) << path;
        EXPECT_EQ(std::string(got), payload);
        close_file(path.c_str(), s);
        EXPECT_EQ(s.fp, nullptr);
        close_file(path.c_str(), s); // a second close does nothing
    }
    // A name starting with '-' relative to the working directory is never an option.
    char *here = get_current_dir_name();
    std::string cwd = here;
    free(here);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    input_stream s;
    ASSERT_EQ(open_file("-dash 'q\";x.img.gz", s), 1);
    char got[128] = {};
    EXPECT_EQ(stream_read(s, got, sizeof got), payload.size());
    close_file("", s);
    ASSERT_EQ(chdir(cwd.c_str()), 0);

    input_stream missing;
    EXPECT_EQ(open_file((dir + "/none.img").c_str(), missing), -1);
}

// A name that is no regular file is refused at once, whatever suffix it has: a FIFO with no
// writer would otherwise hold open (plain) or the decompressor's read for ever. A watchdog
// opens the FIFOs' write ends if the calls have not all returned within a minute, so that a
// blocked call ends (and fails the test).
TEST_F(Streams, FifosAndDirectoriesNeverWait) {
    std::vector<std::string> fifos;
    for (const char *name : {"f_0002.img", "f.img.gz", "f.cbf", "f.tif"}) {
        fifos.push_back(dir + "/" + name);
        ASSERT_EQ(mkfifo(fifos.back().c_str(), 0600), 0);
    }
    fifo_watchdog watchdog(fifos);
    for (const std::string &f : fifos) {
        input_stream s;
        EXPECT_EQ(open_file(f.c_str(), s), -1) << f;
        EXPECT_EQ(s.not_regular, 1) << f;
        EXPECT_EQ(isfile(f.c_str()), 0) << f;
        EXPECT_EQ(load_data(f.c_str(), mar), -1) << f;
    }
    EXPECT_EQ(isfile(dir.c_str()), 0);
    EXPECT_EQ(isfile("/dev/zero"), 0);
    write("plain.img", "x");
    EXPECT_EQ(isfile((dir + "/plain.img").c_str()), 1);
    EXPECT_FALSE(watchdog.end()) << "a call waited on a FIFO";
}

// A group whose next member is a FIFO ends the group there, at once.
TEST_F(Streams, GroupStopsAtAFifoMember) {
    const std::string first =
        write_smv_image(dir + "/g_0001.img", 2, 1, [](int x, int) { return 5 + 2 * x; });
    ASSERT_EQ(mkfifo((dir + "/g_0002.img").c_str(), 0600), 0);
    fifo_watchdog watchdog({dir + "/g_0002.img"});
    ngroups = 2;
    EXPECT_EQ(load_data(first.c_str(), mar), 1);
    ngroups = 1;
    EXPECT_FALSE(watchdog.end()) << "the group waited on a FIFO";
    EXPECT_EQ(ngroups_read, 1); // g_0000.img is missing too: the first frame alone
    EXPECT_EQ(mar.idata[0], 5);
}

// A name without a frame number: the group reads the same file again and sums it.
TEST_F(Streams, GroupOfANameWithoutNumberSumsTheSameFile) {
    std::string letters; // no digit anywhere in the path
    for (char c : std::to_string(getpid()))
        letters += char('a' + (c - '0'));
    const std::string own = "/tmp/ryzo_plain_group_" + letters;
    mkdir(own.c_str(), 0755);
    const std::string plain =
        write_smv_image(own + "/plain.img", 3, 1, [](int x, int) { return 100 + x; });
    ngroups = 3;
    EXPECT_EQ(load_data(plain.c_str(), mar), 1);
    ngroups = 1;
    EXPECT_EQ(ngroups_read, 3);
    EXPECT_EQ(std::vector<int32_t>(mar.idata.begin(), mar.idata.begin() + 3),
              (std::vector<int32_t>{300, 303, 306}));
    unlink(plain.c_str());
    rmdir(own.c_str());
}

using RawRoad = LoadingTest;

TEST_F(RawRoad, ElementTypesScalingSwapsAndSkip) {
    const std::vector<float> f = {1.9f, -1.9f, 2.5f, 700.7f};
    std::string path = write("f.raw", raw(f));
    float_data = 1;
    image_width = image_height = 2;
    ASSERT_EQ(load_data(path.c_str(), mar), 1);
    EXPECT_EQ(std::vector<int32_t>(mar.idata.begin(), mar.idata.begin() + 4),
              (std::vector<int32_t>{1, -1, 2, 700}));
    fscale = 2;
    ioffset = 1;
    ASSERT_EQ(load_data(path.c_str(), mar), 1);
    EXPECT_EQ(std::vector<int32_t>(mar.idata.begin(), mar.idata.begin() + 4),
              (std::vector<int32_t>{4, -2, 6, 1402}));
    fscale = 1;
    ioffset = 0;
    float_data = 0;

    // -skip 1000 on a file shorter than the skip fails.
    ushort_data = 1;
    nskip = 1000;
    path = write("short.raw", std::string(900, '\1'));
    EXPECT_EQ(load_data(path.c_str(), mar), -1);
    path = write("skip.raw", std::string(1000, '\1') + raw(std::vector<uint16_t>{0x0102, 2, 3, 4}));
    swap_bytes = 1;
    ASSERT_EQ(load_data(path.c_str(), mar), 1);
    EXPECT_EQ(mar.idata[0], 0x0201);
    swap_bytes = 0;
    nskip = 0;

    // Fuji: 0 -> 1, 1023 and 65535 -> 9910.
    fuji10bit = 1;
    path = write("fuji.raw", raw(std::vector<uint16_t>{0, 256, 1023, 65535}));
    ASSERT_EQ(load_data(path.c_str(), mar), 1);
    EXPECT_EQ(std::vector<int32_t>(mar.idata.begin(), mar.idata.begin() + 4),
              (std::vector<int32_t>{1, 10, 9910, 9910}));
    fuji10bit = 0;

    // Sizes from the options are checked before anything is allocated.
    image_width = 1 << 20;
    image_height = 1 << 20;
    EXPECT_EQ(load_data(path.c_str(), mar), -1);
    image_width = -2;
    image_height = -2;
    EXPECT_EQ(load_data(path.c_str(), mar), -1);
}

TEST_F(RawRoad, RotationAndFlip) {
    ushort_data = 1;
    image_width = 3;
    image_height = 2;
    std::string path = write("r.raw", raw(std::vector<uint16_t>{1, 2, 3, 4, 5, 6}));
    rotation_angle = 90;
    ASSERT_EQ(load_data(path.c_str(), mar), 1);
    EXPECT_EQ(mar.total_pixels_x, 2);
    EXPECT_EQ(mar.total_pixels_y, 3);
    EXPECT_EQ(image_width, 2);
    rotation_angle = 0;
    image_width = 3;
    image_height = 2;
    flip_axis = 1; // rows mirrored top to bottom
    ASSERT_EQ(load_data(path.c_str(), mar), 1);
    EXPECT_EQ(std::vector<int32_t>(mar.idata.begin(), mar.idata.begin() + 6),
              (std::vector<int32_t>{4, 5, 6, 1, 2, 3}));
}

TEST_F(RawRoad, DirectoryIsRefused) { EXPECT_EQ(load_data(dir.c_str(), mar), -1); }
