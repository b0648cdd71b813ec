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

} // namespace
