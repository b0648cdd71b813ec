// HDF5 reader: listing text, data-set choice, frames and slabs, every compression, the
// bitshuffle decoder on damaged chunks, damaged files. Fixtures come from h5py and friends
// (tests/fixtures/make_hdf5_fixtures.py), written once per run into a scratch directory.
#include "formats/hdf5/hdf5.hpp"
#include "tests/formats/reader_fixtures.hpp"

#include <gtest/gtest.h>
#include <lz4.h>

#include <cfenv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const std::string &fixture_dir() {
    static reader_test::scratch_owner owner; // written once per test run
    return reader_test::script_fixtures(owner, "ryzo_hdf5_unit_", "make_hdf5_fixtures");
}

std::string fx(const char *name) { return fixture_dir() + "/" + name; }

struct read_result {
    int rc = 0;
    int width = 0, height = 0;
    std::vector<int32_t> values;
    std::string err;
};

// What the loader does for format 20: open, read the first 512 bytes as the head, call the reader.
read_result load(const std::string &path, bool capture = true) {
    read_result r;
    input_stream s;
    if (open_file(path.c_str(), s) < 0) {
        r.rc = -99;
        return r;
    }
    s.head_count = int(stream_read(s, s.head, 512));
    s.head[s.head_count] = 0;
    if (capture) testing::internal::CaptureStderr();
    r.rc = read_hdf5_file(path.c_str(), mar, s);
    if (capture) r.err = testing::internal::GetCapturedStderr();
    close_file(path.c_str(), s);
    r.width = mar.total_pixels_x;
    r.height = mar.total_pixels_y;
    if (r.rc == 1) r.values.assign(mar.idata.begin(), mar.idata.begin() + r.width * r.height);
    return r;
}

struct settings_guard { // every test starts from the default settings and leaves them
    settings_guard() { reader_test::reset_settings(); }
    ~settings_guard() { reader_test::reset_settings(); }
};

// Frame f, pixel p of the stack fixtures: f * 1000 + p (100 frames of 9 x 11).
int32_t stack_value(int f, int p) { return f * 1000 + p; }

TEST(Hdf5Listing, LinesOfEveryKind) {
    settings_guard g;
    auto r = load(fx("listing.h5"));
    ASSERT_EQ(r.rc, 1) << r.err;
    const std::string &h = hdf5header;
    const char *lines[] = {
        "/\n",
        "/entry/\n",
        "/entry/ext -> listing_other.h5 ( /frames )\n",
        "/entry/soft -> /entry/data\n",
        "/entry/count = 7\n",
        "/entry/data = 100 x 200, H5T_STD_U16LE, H5Z_FILTER_DEFLATE\n",
        "/entry/plain2d = 3 x 4, H5T_IEEE_F64LE\n",
        "/entry/fixed = first\n  second\n",
        "/entry/many = (2000 values)\n",
        "/entry/multi = alpha\n  beta\n  gamma\n",
        "/entry/scalar = 2.5\n",
        "/entry/title = one line\n",
        "/entry/twenty = 0 1 2 3 4 ...[10 values]... 15 16 17 18 19\n",
    };
    for (const char *l : lines)
        EXPECT_NE(h.find(l), std::string::npos) << l << "\n" << h;
    EXPECT_EQ(h.rfind("/\n", 0), 0u);                        // the root line comes first
    EXPECT_EQ(h.find("rootsoft"), std::string::npos);        // links of the root are not listed
    EXPECT_LT(h.find("/entry/\n"), h.find("/entry/ext ->")); // group, its links, its objects
    EXPECT_LT(h.find("/entry/soft ->"), h.find("/entry/count ="));
}

TEST(Hdf5Listing, HelpersOnText) {
    struct {
        const char *line;
        int multi;
    } cases[] = {
        {"/entry/data = 100 x 200, H5T_STD_U16LE", 1},
        {"/a = 5 x 6 x 7, H5T_STD_I32LE", 1},
        {"/a = 5", 0},
        {"/a = (2000 values)", 0},
        {"no equals sign", 0},
        {"/a ==  3  xx  4", 1},
        {"/a = 3 y 4", 0},
    };
    for (auto &c : cases)
        EXPECT_EQ(ismultidim(c.line), c.multi) << c.line;

    std::string t = "aAA_RYZO  bAA_RYZOc";
    EXPECT_EQ(strrep2(t, "AA_RYZO", "\n"), 7u);
    EXPECT_EQ(t, "a\n  b\nc");
    std::string u = "abc";
    EXPECT_EQ(strrep2(u, "b", "longer"), 3u); // a longer replacement leaves the text alone
    EXPECT_EQ(strrep2(u, "", ""), 3u);
    EXPECT_EQ(u, "abc");
}

TEST(Hdf5Reader, EveryCompressionGivesThePlainImage) {
    settings_guard g;
    auto plain = load(fx("comp_plain.h5"));
    ASSERT_EQ(plain.rc, 1) << plain.err;
    EXPECT_EQ(plain.width, 53);
    EXPECT_EQ(plain.height, 37);
    EXPECT_EQ(plain.values[10 * 53], -1); // 4294967295 reads as -1
    for (const char *label :
         {"gzip", "shuffle_gzip", "lzf", "lz4", "blosc", "bslz4", "bszstd", "zstd"}) {
        auto r = load(fx(("comp_" + std::string(label) + ".h5").c_str()));
        EXPECT_EQ(r.rc, 1) << label << r.err;
        EXPECT_EQ(r.values, plain.values) << label;
    }
}

TEST(Hdf5Reader, SlabsOfAStack) {
    settings_guard g;
    const int npix = 99;
    current_slab = 97; // frames 98 to 100
    slab_thickness = 3;
    auto r = load(fx("stack.h5"));
    ASSERT_EQ(r.rc, 1) << r.err;
    EXPECT_NE(r.err.find("Reading slabs 98-100 of 100"), std::string::npos) << r.err;
    EXPECT_EQ(total_slabs, 100);
    ASSERT_EQ(r.width * r.height, npix);
    for (int p = 0; p < npix; p++)
        ASSERT_EQ(r.values[p], stack_value(97, p) + stack_value(98, p) + stack_value(99, p));

    sum_slabs = 0; // the same frames averaged, read from the open file
    auto a = load(fx("stack.h5"));
    ASSERT_EQ(a.rc, 1);
    EXPECT_EQ(a.values[5], stack_value(98, 5));

    // The same frames stored with the frame axis last, and as bitshuffle chunks of one frame.
    sum_slabs = 1;
    swap_array_order = 1;
    auto s = load(fx("stack_swapped.h5"));
    ASSERT_EQ(s.rc, 1) << s.err;
    EXPECT_EQ(s.width, 11);
    EXPECT_EQ(s.height, 9);
    EXPECT_EQ(s.values, r.values);
    swap_array_order = 0;
    auto b = load(fx("bs_stack.h5"));
    ASSERT_EQ(b.rc, 1) << b.err;
    EXPECT_EQ(b.values, r.values);
}

TEST(Hdf5Reader, BadSlabChoicesFail) {
    settings_guard g;
    struct {
        int slab, thick;
        const char *msg;
    } cases[] = {
        {98, 3, "WARNING: current_slab + slab_thickness > total_slabs\n"},
        {100, 1, "WARNING: Bad slab value. Range is 1 - 100\n"},
        {-1, 1, "WARNING: Bad slab value. Range is 1 - 100\n"},
        {0, 101, "WARNING: Bad slab thickness. Range is 1 - 100\n"},
        {0, 0, "WARNING: Bad slab thickness. Range is 1 - 100\n"},
    };
    for (auto &c : cases) {
        current_slab = c.slab;
        slab_thickness = c.thick;
        auto r = load(fx("stack.h5"));
        EXPECT_EQ(r.rc, -1);
        EXPECT_NE(r.err.find(c.msg), std::string::npos) << r.err;
    }
}

TEST(Hdf5Reader, RefusesDataSetsOfNoImage) {
    settings_guard g;
    const struct {
        const char *file, *msg;
    } cases[] = {
        {"refuse_string.h5", "Warning: Ryzo can not read H5T_STRING data.\n"},
        {"refuse_array.h5", "Warning: Ryzo can not read H5T_ARRAY data.\n"},
        {"refuse_compound.h5", "Warning: Can't read H5T_COMPOUND data type.\n"},
        {"refuse_enum.h5", "Warning: Unknown type.\n"},
        {"refuse_empty.h5", "/refuse_empty.h5 is 5 x 0 pixels.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        auto r = load(fx(c.file));
        EXPECT_EQ(r.rc, -1);
        EXPECT_NE(r.err.find(c.msg), std::string::npos) << r.err;
    }
    // Opaque data hold one packed frame of fixed size; 64 bytes end it early, which is said
    // and the frame kept.
    image_incomplete = 0;
    auto r = load(fx("opaque_short.h5"));
    ASSERT_EQ(r.rc, 1) << r.err;
    EXPECT_EQ(r.width, 2463);
    EXPECT_EQ(r.height, 2527);
    EXPECT_NE(r.err.find("Read Opaque data here. 64 bytes\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("/opaque_short.h5 end early\n"), std::string::npos) << r.err;
    EXPECT_EQ(image_incomplete, 1);
}

TEST(Hdf5Reader, ShapesOfFewAndManyAxes) {
    settings_guard g;
    current_slab = 40;
    slab_thickness = 7;
    auto one = load(fx("one_frame.h5")); // a single frame resets the frame choice
    ASSERT_EQ(one.rc, 1) << one.err;
    EXPECT_EQ(slab_thickness, 1);
    EXPECT_EQ(current_slab, 0);
    EXPECT_EQ(one.values[3], stack_value(0, 3));

    slab_thickness = 4;
    auto d21 = load(fx("plain_d2_1.h5")); // (9, 11, 1): a plain 11 x 9 image
    ASSERT_EQ(d21.rc, 1) << d21.err;
    EXPECT_EQ(d21.width, 11);
    EXPECT_EQ(d21.height, 9);
    EXPECT_EQ(total_slabs, 1);
    EXPECT_EQ(d21.values[98], stack_value(0, 98));

    current_slab = 1;
    slab_thickness = 2;
    auto r4 = load(fx("rank4.h5")); // (2, 100, 9, 11): frames on axis 1, axis 0 at 0
    ASSERT_EQ(r4.rc, 1) << r4.err;
    EXPECT_NE(r4.err.find("Dimensions: 2 x 100 x 9 x 11\n"), std::string::npos);
    EXPECT_EQ(r4.values[4], stack_value(1, 4) + stack_value(2, 4));

    // Last axis 1: one frame is 1 x 9 pixels however many frames are combined.
    mar.idata.assign(mar.idata.size(), 0);
    slab_thickness = 5;
    current_slab = 0;
    auto l1 = load(fx("rank4_last1.h5"));
    ASSERT_EQ(l1.rc, 1) << l1.err;
    EXPECT_EQ(l1.width, 1);
    EXPECT_EQ(l1.height, 9);
    int64_t sum = 0;
    for (int f = 0; f < 5; f++)
        sum += stack_value(f, 11 * 2);
    EXPECT_EQ(l1.values[2], sum);
}

TEST(Hdf5Reader, TypesAndSignedSixteenBitRule) {
    settings_guard g;
    auto u16 = load(fx("type_uint16.h5"));
    ASSERT_EQ(u16.rc, 1) << u16.err;
    EXPECT_EQ(u16.values[2], 65535); // plain unsigned 16-bit
    always_dectris_kludge = 1;
    auto k = load(fx("type_uint16.h5"));
    EXPECT_EQ(k.values[2], -1);
    no_dectris_kludge = 1;
    EXPECT_EQ(load(fx("type_uint16.h5")).values[2], 65535);
    auto u8 = load(fx("type_uint8.h5"));
    EXPECT_EQ(u8.values[2], 255);
    dectris_kludge2 = 1;
    EXPECT_EQ(load(fx("type_uint8.h5")).values[2], -1);
}

TEST(Hdf5Reader, DamagedFilesFailCleanly) {
    settings_guard g;
    auto write = [](const std::string &name, const std::string &bytes) {
        std::string out = fixture_dir() + "/" + name;
        std::ofstream(out, std::ios::binary) << bytes;
        return out;
    };
    auto slurp = [](const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    // Truncated files: metadata or chunks missing.
    for (const char *src : {"comp_bslz4.h5", "comp_lz4.h5", "bs_stack.h5", "listing.h5"}) {
        std::string bytes = slurp(fx(src));
        for (size_t keep : {size_t(600), bytes.size() / 2, bytes.size() - 40}) {
            auto r = load(write(std::string("cut_") + src, bytes.substr(0, keep)));
            EXPECT_EQ(r.rc, -1) << src << " " << keep;
        }
    }
    // Corrupt chunks of every filter: the bytes of the first chunk overwritten.
    for (const char *src : {"comp_gzip.h5", "comp_lzf.h5", "comp_lz4.h5", "comp_blosc.h5",
                            "comp_bslz4.h5", "comp_bszstd.h5", "comp_zstd.h5", "bs_stack.h5"}) {
        std::string bytes = slurp(fx(src));
        haddr_t addr = 0;
        hsize_t size = 0;
        {
            h5_handle f(H5Fopen(fx(src).c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
            const char *name = std::string(src) == "bs_stack.h5" ? "entry/data/data" : "data";
            h5_handle d(H5Dopen2(f, name, H5P_DEFAULT), H5Dclose);
            hsize_t offset[3];
            unsigned mask = 0;
            h5_handle sp(H5Dget_space(d), H5Sclose);
            ASSERT_GE(H5Dget_chunk_info(d, sp, 0, offset, &mask, &addr, &size), 0) << src;
        }
        for (int pattern : {0x00, 0xA5, 0xFF}) {
            std::string bad = bytes;
            for (hsize_t i = 12; i < size; i++)
                bad[size_t(addr + i)] = char(pattern ^ (i & 7));
            auto r = load(write(std::string("chunk_") + src, bad));
            EXPECT_EQ(r.rc, -1) << src << " " << pattern;
        }
    }
}

// A copy of src at out whose first chunk of dset has n of its stored bytes, from byte from,
// set to value; empty when its chunk can not be found.
std::string with_chunk_bytes_changed(const std::string &src, const std::string &out,
                                     const char *dset, size_t from, size_t n, char value) {
    haddr_t addr = 0;
    hsize_t size = 0;
    {
        h5_handle f(H5Fopen(src.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
        h5_handle d(H5Dopen2(f, dset, H5P_DEFAULT), H5Dclose);
        h5_handle sp(H5Dget_space(d), H5Sclose);
        hsize_t offset[3];
        unsigned mask = 0;
        if (H5Dget_chunk_info(d, sp, 0, offset, &mask, &addr, &size) < 0) return {};
    }
    std::ifstream in(src, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    for (size_t i = from; i < from + n && i < size; i++)
        bytes[size_t(addr + i)] = value;
    std::ofstream(out, std::ios::binary) << bytes;
    return out;
}

// The reason a filter of the program's own gave for refusing a chunk is said for that read
// only: a later read that the library refuses for its own reason says that reason.
TEST(Hdf5Reader, AFilterFaultIsSaidForItsOwnReadOnly) {
    settings_guard g;
    const std::string bad_lz4 = with_chunk_bytes_changed(
        fx("comp_lz4.h5"), fixture_dir() + "/fault_lz4.h5", "data", 0, 8, char(0xff));
    // A chunk checked by the library's Fletcher-32 filter, one of its data bytes changed.
    const std::string sound = fixture_dir() + "/fletcher_sound.h5";
    {
        h5_handle f(H5Fcreate(sound.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT), H5Fclose);
        const hsize_t dims[2] = {16, 16};
        h5_handle sp(H5Screate_simple(2, dims, nullptr), H5Sclose);
        h5_handle dcpl(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
        ASSERT_GE(H5Pset_chunk(dcpl, 2, dims), 0);
        ASSERT_GE(H5Pset_fletcher32(dcpl), 0);
        h5_handle d(H5Dcreate2(f, "data", H5T_STD_U16LE, sp, H5P_DEFAULT, dcpl, H5P_DEFAULT),
                    H5Dclose);
        std::vector<uint16_t> v(256);
        for (size_t i = 0; i < v.size(); i++)
            v[i] = uint16_t(i * 3);
        ASSERT_GE(H5Dwrite(d, H5T_NATIVE_UINT16, H5S_ALL, H5S_ALL, H5P_DEFAULT, v.data()), 0);
    }
    const std::string bad_sum = with_chunk_bytes_changed(sound, fixture_dir() + "/fletcher_bad.h5",
                                                         "data", 10, 1, char(0x5a));
    ASSERT_FALSE(bad_lz4.empty());
    ASSERT_FALSE(bad_sum.empty());

    auto first = load(bad_lz4);
    ASSERT_EQ(first.rc, -1);
    EXPECT_NE(first.err.find("LZ4 chunk decodes to"), std::string::npos) << first.err;
    auto second = load(bad_sum);
    ASSERT_EQ(second.rc, -1);
    EXPECT_NE(second.err.find("Ryzo: damaged HDF5 file: " + bad_sum + ": data set /data: "),
              std::string::npos)
        << second.err;
    EXPECT_EQ(second.err.find("LZ4"), std::string::npos) << second.err;
}

TEST(Hdf5Reader, MasterFileFollowsItsLink) {
    settings_guard g;
    auto r = load(fx("geo_master.h5"));
    ASSERT_EQ(r.rc, 1) << r.err;
    EXPECT_NE(r.err.find("Trying to open dataset: /entry/data/data_000001\n"), std::string::npos);
    EXPECT_EQ(r.width, 8);
    EXPECT_EQ(r.height, 6);
    EXPECT_EQ(total_slabs, 3);
    EXPECT_EQ(r.values[7], 7); // frame 0 of the data file (uint16, read as signed: LZ4-free)
    // Without its data file the link does not open, and the read fails: the other data sets
    // of a master file (here the pixel mask) are not the image.
    fs::rename(fx("geo_data_000001.h5"), fx("geo_data_moved.h5"));
    EXPECT_EQ(load(fx("listing.h5")).rc, 1); // another name first, so the master is reopened
    auto m = load(fx("geo_master.h5"));
    fs::rename(fx("geo_data_moved.h5"), fx("geo_data_000001.h5"));
    EXPECT_EQ(m.rc, -1);
    EXPECT_NE(m.err.find("Trying to open dataset: /entry/data/data_000001\n"), std::string::npos);
    EXPECT_EQ(m.err.find("Trying to Open dataset:"), std::string::npos);
}

// A file written again under its name between two reads, as a new exposure is, is read anew:
// opened, checked and listed again, neither refused as changed nor read through what the
// reader kept of the old file. The same shape written again (the same size) counts too.
TEST(Hdf5Reader, FileWrittenAgainUnderItsNameIsReadAnew) {
    settings_guard g;
    const fs::path dir = fs::path(fixture_dir()) / "written_again";
    fs::create_directories(dir);
    const std::string path = (dir / "image.h5").string();
    // h5py writes over the file in place (the same inode, truncated): rows x cols values from
    // first on, as 32-bit integers.
    auto write = [&](int rows, int cols, int first) {
        const std::string cmd =
            "/usr/bin/python3 -c 'import sys, h5py, numpy as np; "
            "f = h5py.File(sys.argv[1], \"w\"); "
            "f[\"entry/data/data\"] = np.arange(" +
            std::to_string(first) + ", " + std::to_string(first + rows * cols) +
            ", dtype=np.int32).reshape(" + std::to_string(rows) + ", " + std::to_string(cols) +
            "); f.close()' '" + path + "'";
        return system(cmd.c_str());
    };
    struct version {
        int rows, cols, first;
    };
    for (const version v : {version{4, 6, 1}, version{5, 7, 100}, version{5, 7, 500}}) {
        SCOPED_TRACE(v.first);
        ASSERT_EQ(write(v.rows, v.cols, v.first), 0);
        const read_result r = load(path);
        ASSERT_EQ(r.rc, 1) << r.err;
        EXPECT_EQ(r.err.find("changed while it was read"), std::string::npos) << r.err;
        EXPECT_EQ(r.width, v.cols);
        EXPECT_EQ(r.height, v.rows);
        std::vector<int32_t> want(size_t(v.rows * v.cols));
        for (size_t p = 0; p < want.size(); p++)
            want[p] = v.first + int32_t(p);
        EXPECT_EQ(r.values, want);
    }
    fs::remove_all(dir);
}

// A file written aside and renamed over the name (the old file stays open, unchanged, under
// no name) is the file read at the next load of that name, listed anew; the same for a piped
// file. Each version's values are all one number, and only the second has /entry/extra.
TEST(Hdf5Reader, FileRenamedOverItsNameIsReadAnew) {
    settings_guard g;
    const fs::path dir = fs::path(fixture_dir()) / "renamed_over";
    fs::create_directories(dir);
    auto write = [&](const std::string &to, int rows, int cols, int value, bool extra, bool gz) {
        const std::string cmd =
            "/usr/bin/python3 -c 'import sys, gzip, shutil, h5py, numpy as np; "
            "f = h5py.File(sys.argv[1], \"w\"); "
            "f[\"entry/data/data\"] = np.full((" +
            std::to_string(rows) + ", " + std::to_string(cols) + "), " + std::to_string(value) +
            ", dtype=np.int32); " + (extra ? "f[\"entry/extra\"] = 1; " : "") + "f.close(); " +
            (gz ? "shutil.copyfileobj(open(sys.argv[1], \"rb\"), gzip.open(sys.argv[2], "
                  "\"wb\")); "
                : "") +
            "' '" + to + ".tmp' '" + to + "'";
        if (system(cmd.c_str()) != 0) return false;
        if (!gz) fs::rename(to + ".tmp", to);
        return true;
    };
    for (const char *name : {"image.h5", "image.h5.gz"}) {
        SCOPED_TRACE(name);
        const std::string path = (dir / name).string();
        const bool gz = fs::path(name).extension() == ".gz";
        ASSERT_TRUE(write(path, 4, 6, 7, false, gz));
        read_result r = load(path);
        ASSERT_EQ(r.rc, 1) << r.err;
        EXPECT_EQ(r.values, std::vector<int32_t>(24, 7));
        EXPECT_EQ(hdf5header.find("/entry/extra"), std::string::npos);
        ASSERT_TRUE(write(path + ".new", 5, 7, 99, true, gz));
        fs::rename(path + ".new", path);
        r = load(path);
        ASSERT_EQ(r.rc, 1) << r.err;
        EXPECT_EQ(r.width, 7);
        EXPECT_EQ(r.height, 5);
        EXPECT_EQ(r.values, std::vector<int32_t>(35, 99));
        EXPECT_NE(hdf5header.find("/entry/extra = 1\n"), std::string::npos);
    }
    fs::remove_all(dir);
}

// Opening the bitshuffle plugin (Debian's is built to flush denormal numbers to zero) leaves
// the process's floating-point environment as it was: denormals stay denormals as inputs and
// as results, and rounding is to nearest.
// The chunks a selection reaches, walked over its bounds: a selection whose rank or bounds can
// not be had tells nothing, and fails, rather than visiting no chunk as an empty one does.
TEST(Hdf5Checks, ChunkWalkFailsWithoutTheSelectionsBounds) {
    hdf5_chunk_grid grid;
    grid.rank = 3;
    for (int i = 0; i < 3; i++) {
        grid.chunk[i] = i == 0 ? 1 : 4;
        grid.dims[i] = i == 0 ? 5 : 4;
    }
    auto select = [](int rank, hsize_t first, hsize_t frames) {
        const hsize_t dims[3] = {5, 4, 4}, start[3] = {first, 0, 0}, count[3] = {frames, 4, 4};
        h5_handle space(H5Screate_simple(rank, dims, nullptr), H5Sclose);
        EXPECT_GE(H5Sselect_hyperslab(space, H5S_SELECT_SET, start, nullptr, count, nullptr), 0);
        return space;
    };
    struct walk_case {
        const char *label;
        h5_handle space;
        int result;
        std::vector<hsize_t> frames_visited;
    };
    h5_handle none(H5Screate_simple(3, grid.dims, nullptr), H5Sclose);
    ASSERT_GE(H5Sselect_none(none), 0);
    walk_case cases[] = {
        {"frames_2_to_3", select(3, 1, 2), 1, {1, 2}},
        {"nothing_selected", std::move(none), 1, {}},
        {"rank_not_the_grids", select(2, 1, 2), -1, {}},
    };
    for (walk_case &c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<hsize_t> visited;
        EXPECT_EQ(hdf5_walk_chunks(grid, c.space,
                                   [&](const hsize_t *offset) {
                                       visited.push_back(offset[0]);
                                       return 1;
                                   }),
                  c.result);
        EXPECT_EQ(visited, c.frames_visited);
    }
}

TEST(Hdf5Filters, ReadingBitshuffleKeepsTheFloatingPointEnvironment) {
    settings_guard g;
    auto gradual = [] {
        volatile double tiny = 1e-310, small = 1e-300, factor = 1e-10;
        return tiny != 0 && tiny * 2 > tiny && small * factor != 0 && fegetround() == FE_TONEAREST;
    };
    ASSERT_TRUE(gradual());
    std::vector<std::string> files = {fx("comp_bslz4.h5")};
    for (const char *name : {"eiger2_bslz4_u16_data.h5", "eiger2_bslz4_u32_data.h5"})
        if (real_file_present(real_file(name))) files.push_back(real_file(name));
    for (const std::string &path : files) {
        auto r = load(path);
        EXPECT_EQ(r.rc, 1) << path << r.err;
        EXPECT_TRUE(gradual()) << path;
    }
}

TEST(Hdf5Filters, BitshuffleDecoderRefusesBadChunks) {
    register_hdf5_filters();
    // A valid chunk from the fixture, then damaged copies of it.
    h5_handle f(H5Fopen(fx("comp_bslz4.h5").c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
    ASSERT_GE(f.id, 0);
    h5_handle d(H5Dopen2(f, "data", H5P_DEFAULT), H5Dclose);
    hsize_t off[2] = {0, 0}, nbytes = 0;
    ASSERT_GE(H5Dget_chunk_storage_size(d, off, &nbytes), 0);
    std::vector<uint8_t> chunk(nbytes);
    uint32_t mask = 0;
    ASSERT_GE(H5Dread_chunk(d, H5P_DEFAULT, off, &mask, chunk.data()), 0);
    std::vector<uint8_t> out(37 * 53 * 4);
    ASSERT_EQ(
        bitshuffle_decode_chunk(chunk.data(), chunk.size(), out.data(), out.size(), 4, BSHUF_LZ4),
        1);

    EXPECT_EQ(bitshuffle_decode_chunk(chunk.data(), chunk.size(), out.data(), out.size() - 4, 4,
                                      BSHUF_LZ4),
              -1); // header size differs from the frame
    EXPECT_EQ(
        bitshuffle_decode_chunk(chunk.data(), chunk.size(), out.data(), out.size(), 4, BSHUF_ZSTD),
        -1); // wrong block codec
    for (size_t cut :
         {size_t(0), size_t(11), size_t(12), size_t(15), chunk.size() / 2, chunk.size() - 1})
        EXPECT_EQ(bitshuffle_decode_chunk(chunk.data(), cut, out.data(), out.size(), 4, BSHUF_LZ4),
                  -1)
            << cut;
    std::vector<uint8_t> bad = chunk;
    bad[12] = 0x7f; // the first block claims far more bytes than there are
    EXPECT_EQ(bitshuffle_decode_chunk(bad.data(), bad.size(), out.data(), out.size(), 4, BSHUF_LZ4),
              -1);
    bad = chunk;
    bad[11] = 3; // block size not a multiple of eight elements
    EXPECT_EQ(bitshuffle_decode_chunk(bad.data(), bad.size(), out.data(), out.size(), 4, BSHUF_LZ4),
              -1);
}

// LZ4 chunks built here with the library's own encoder: one compressed and one raw block decode
// to the values; cut, mis-sized or over-long blocks are refused without reading past the input.
TEST(Hdf5Filters, Lz4DecoderRefusesBadChunks) {
    std::vector<uint8_t> values(1000);
    for (size_t i = 0; i < values.size(); i++)
        values[i] = uint8_t(i / 50);
    auto be = [](std::vector<uint8_t> &v, uint64_t x, int bytes) {
        for (int i = bytes - 1; i >= 0; i--)
            v.push_back(uint8_t(x >> (8 * i)));
    };
    // Blocks of 600 bytes: the first compressed, the last 400 stored raw.
    std::vector<uint8_t> chunk;
    be(chunk, values.size(), 8);
    be(chunk, 600, 4);
    std::vector<char> packed(LZ4_compressBound(600));
    const int n = LZ4_compress_default(reinterpret_cast<const char *>(values.data()), packed.data(),
                                       600, int(packed.size()));
    ASSERT_GT(n, 0);
    ASSERT_LT(n, 600);
    be(chunk, uint64_t(n), 4);
    chunk.insert(chunk.end(), packed.begin(), packed.begin() + n);
    be(chunk, 400, 4);
    chunk.insert(chunk.end(), values.begin() + 600, values.end());
    std::vector<uint8_t> out(values.size());
    ASSERT_EQ(lz4_decode_chunk(chunk.data(), chunk.size(), out.data(), out.size()), 1);
    EXPECT_EQ(out, values);

    EXPECT_EQ(lz4_decode_chunk(chunk.data(), chunk.size(), out.data(), out.size() - 1), -1);
    for (size_t cut :
         {size_t(0), size_t(11), size_t(12), size_t(15), size_t(16 + n / 2), chunk.size() - 1})
        EXPECT_EQ(lz4_decode_chunk(chunk.data(), cut, out.data(), out.size()), -1) << cut;
    struct edit {
        size_t at;
        uint8_t value;
    };
    for (edit e : {edit{11, 0},              // block size 0
                   edit{13, 0x7f},           // first block longer than the chunk
                   edit{15, uint8_t(n - 1)}, // first block one byte short
                   edit{16, 0xf0}}) {        // a literal run past the block's end
        std::vector<uint8_t> bad = chunk;
        bad[e.at] = e.value;
        EXPECT_EQ(lz4_decode_chunk(bad.data(), bad.size(), out.data(), out.size()), -1) << e.at;
    }
}

} // namespace
