// HDF5 files a writer holds open for SWMR writing: stepping through the frames of such a file,
// kept open between reads as the viewer does, gives the values of every frame flushed by then.
// The writer is h5py in a child process (tests/fixtures/write_hdf5_swmr.py). The refusal of a
// frame not flushed yet, and the viewer's road through the same steps, are tested end to end
// (tests/e2e/test_hdf5_swmr.py), which sees the lines said but not the values read.
#include "formats/hdf5/hdf5.hpp"
#include "tests/formats/reader_fixtures.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The writer's process and its two pipes; killed, if still there, when the test ends.
struct writer_child {
    pid_t pid = -1;
    FILE *to = nullptr, *from = nullptr;
    explicit writer_child(const std::string &path) {
        int in[2], out[2];
        if (pipe(in) != 0) return;
        if (pipe(out) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        const std::string script = RYZO_TEST_DIR "/fixtures/write_hdf5_swmr.py";
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            for (int fd : {in[0], in[1], out[0], out[1]})
                close(fd);
            execl("/usr/bin/python3", "python3", script.c_str(), path.c_str(), nullptr);
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to = fdopen(in[1], "w");
        from = fdopen(out[0], "r");
    }
    writer_child(const writer_child &) = delete;
    writer_child &operator=(const writer_child &) = delete;
    ~writer_child() {
        if (to) fclose(to);
        if (from) fclose(from);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // Appends count frames; the writer's answer ("flushed N").
    std::string append(int count) {
        if (!to || !from) return "no writer";
        fprintf(to, "%d\n", count);
        fflush(to);
        char line[64] = "";
        if (!fgets(line, sizeof line, from)) return "writer gone";
        std::string said = line;
        if (!said.empty() && said.back() == '\n') said.pop_back();
        return said;
    }
};

// Frame k (from 1) as the writer makes it.
std::vector<int32_t> frame(int k) {
    std::vector<int32_t> v(64 * 64);
    for (size_t p = 0; p < v.size(); p++)
        v[p] = int32_t((p * 7 + 1000 * size_t(k)) % 60000);
    return v;
}

// Frame k read as the loader reads it; the reader's status, with its messages in err.
int read_frame(const std::string &path, int k, std::string &err) {
    reader_test::reset_settings();
    current_slab = k - 1;
    input_stream s;
    if (reader_test::open_with_head(path.c_str(), s) < 0) return -99;
    testing::internal::CaptureStderr();
    const int rc = read_hdf5_file(path.c_str(), mar, s);
    err = testing::internal::GetCapturedStderr();
    close_file(path.c_str(), s);
    return rc;
}

std::vector<int32_t> image() {
    return std::vector<int32_t>(mar.idata.begin(),
                                mar.idata.begin() + mar.total_pixels_x * mar.total_pixels_y);
}

TEST(Hdf5Swmr, FramesSteppedThroughWhileTheWriterAppends) {
    const fs::path dir = fs::path(testing::TempDir()) / ("ryzo_swmr_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string path = (dir / "data.h5").string();
    writer_child writer(path);
    ASSERT_EQ(writer.append(2), "flushed 2");
    std::string err;
    ASSERT_EQ(read_frame(path, 2, err), 1) << err;
    EXPECT_EQ(image(), frame(2));
    // The file stays open between these reads; what the writer flushes since is read.
    ASSERT_EQ(writer.append(2), "flushed 4");
    ASSERT_EQ(read_frame(path, 4, err), 1) << err;
    EXPECT_EQ(total_slabs, 4);
    EXPECT_EQ(image(), frame(4));
    fs::remove_all(dir);
}

// Which chunks are stored, as the library's read finds them, over every kind of chunk index the
// file format has: the chunks written, made here through the library's own writing calls, are
// found stored with their size, the others missing. The extensible array (one axis without end,
// the latest format) keeps its chunks with that axis taken to the front: where that axis is not
// the first, the library's own listing of them is not to be trusted.
TEST(Hdf5Held, ChunkPlacesAreWhatIsStoredInEveryIndex) {
    const fs::path dir = fs::path(testing::TempDir()) / ("ryzo_places_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    constexpr hsize_t U = H5S_UNLIMITED;
    struct index_case {
        const char *label;
        bool latest;
        hsize_t maxdims[3];
        int listing_true;
    };
    const index_case cases[] = {
        {"extensible_array_frames_last", true, {64, 48, U}, 0},
        {"extensible_array_rows_unlimited", true, {64, U, 6}, 0},
        {"extensible_array_frames_first", true, {U, 48, 6}, 1},
        {"fixed_array", true, {64, 48, 6}, 1},
        {"v2_btree", true, {U, 48, U}, 1},
        {"v1_btree_frames_last", false, {64, 48, U}, 1},
    };
    // A (64, 48, 6) data set of unsigned 16-bit values in chunks (32, 24, 1); the chunks written
    // are those of frames 0 to 2 (last axis) along the first row of chunks, and one more.
    const hsize_t dims[3] = {64, 48, 6}, chunk[3] = {32, 24, 1};
    auto written = [](hsize_t r, hsize_t c, hsize_t f) {
        return (r == 0 && f < 3) || (r == 32 && c == 24 && f == 4);
    };
    for (const index_case &c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = (dir / (std::string(c.label) + ".h5")).string();
        {
            h5_handle fapl(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
            if (c.latest) {
                ASSERT_GE(H5Pset_libver_bounds(fapl, H5F_LIBVER_LATEST, H5F_LIBVER_LATEST), 0);
            }
            h5_handle file(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, fapl), H5Fclose);
            h5_handle space(H5Screate_simple(3, dims, c.maxdims), H5Sclose);
            h5_handle dcpl(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
            ASSERT_GE(H5Pset_chunk(dcpl, 3, chunk), 0);
            h5_handle d(H5Dcreate2(file, "d", H5T_STD_U16LE, space, H5P_DEFAULT, dcpl, H5P_DEFAULT),
                        H5Dclose);
            ASSERT_GE(d, 0);
            std::vector<uint16_t> values(32 * 24, 7);
            h5_handle mem(H5Screate_simple(3, chunk, nullptr), H5Sclose);
            for (hsize_t r = 0; r < 64; r += 32)
                for (hsize_t col = 0; col < 48; col += 24)
                    for (hsize_t f = 0; f < 6; f++) {
                        if (!written(r, col, f)) continue;
                        const hsize_t start[3] = {r, col, f};
                        h5_handle sel(H5Dget_space(d), H5Sclose);
                        ASSERT_GE(H5Sselect_hyperslab(sel, H5S_SELECT_SET, start, nullptr, chunk,
                                                      nullptr),
                                  0);
                        ASSERT_GE(H5Dwrite(d, H5T_NATIVE_UINT16, mem, sel, H5P_DEFAULT,
                                           values.data()),
                                  0);
                    }
        }
        h5_handle file(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
        h5_handle d(H5Dopen2(file, "d", H5P_DEFAULT), H5Dclose);
        h5_handle dcpl(H5Dget_create_plist(d), H5Pclose);
        hdf5_chunk_grid grid;
        ASSERT_EQ(hdf5_chunk_grid_of(d, dcpl, grid), 1);
        EXPECT_EQ(hdf5_chunk_listing_true(d), c.listing_true);
        // Frame by frame along the last axis, and one chunk at a time.
        for (hsize_t f = 0; f < 6; f++) {
            SCOPED_TRACE("frame " + std::to_string(f));
            h5_handle sel(H5Dget_space(d), H5Sclose);
            const hsize_t start[3] = {0, 0, f}, count[3] = {64, 48, 1};
            ASSERT_GE(H5Sselect_hyperslab(sel, H5S_SELECT_SET, start, nullptr, count, nullptr), 0);
            std::vector<hdf5_chunk_place> places;
            hsize_t missing = 0;
            // No frame has all its chunks: the second row of chunks is never whole.
            EXPECT_EQ(hdf5_chunk_places(d, grid, sel, 2, places, missing, true), 0);
            EXPECT_EQ(missing, f);
            size_t stored = 0;
            for (hsize_t r = 0; r < 64; r += 32)
                for (hsize_t col = 0; col < 48; col += 24)
                    stored += written(r, col, f);
            ASSERT_EQ(places.size(), stored);
            for (const hdf5_chunk_place &p : places) {
                EXPECT_EQ(p.bytes, 32u * 24 * 2);
                EXPECT_EQ(p.addr != HADDR_UNDEF, c.listing_true == 1);
            }
            for (hsize_t r = 0; r < 64; r += 32)
                for (hsize_t col = 0; col < 48; col += 24) {
                    h5_handle one(H5Dget_space(d), H5Sclose);
                    const hsize_t at[3] = {r, col, f}, n[3] = {1, 1, 1};
                    ASSERT_GE(H5Sselect_hyperslab(one, H5S_SELECT_SET, at, nullptr, n, nullptr), 0);
                    EXPECT_EQ(hdf5_chunk_places(d, grid, one, 2, places, missing),
                              written(r, col, f) ? 1 : 0)
                        << r << "," << col;
                }
        }
    }
    fs::remove_all(dir);
}

} // namespace
