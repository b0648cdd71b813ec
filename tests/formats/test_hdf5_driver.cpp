// The digest the HDF5 driver keeps of each stretch a read of an image takes from a file, to
// tell afterwards whether the file still holds those bytes: one byte changed anywhere (in any
// of the interleaved runs of words, in the tail past them, across the blocks a file is read
// in) changes it, and the file's digest, read a block at a time, is the digest of its bytes.
#include "formats/hdf5/hdf5.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace {

std::vector<unsigned char> pattern(size_t n) {
    std::vector<unsigned char> v(n);
    uint32_t x = 12345;
    for (auto &b : v) {
        x = x * 1103515245u + 12345u;
        b = static_cast<unsigned char>(x >> 16);
    }
    return v;
}

// A scratch file holding bytes; removed when the test ends.
struct scratch_file {
    int fd = -1;
    explicit scratch_file(const std::vector<unsigned char> &bytes) {
        char name[] = "/tmp/ryzo_digest_XXXXXX";
        fd = mkstemp(name);
        if (fd < 0) return;
        unlink(name);
        if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
            close(fd);
            fd = -1;
        }
    }
    ~scratch_file() {
        if (fd >= 0) close(fd);
    }
};

TEST(HDF5ReadDigest, OneByteChangedAnywhereChangesIt) {
    // Short stretches, every byte and two of its bits; a long one at the words of each run,
    // the tail and the edges of the file's 64 KiB blocks.
    for (size_t n : {1, 7, 8, 31, 32, 33, 63, 64, 100}) {
        const std::vector<unsigned char> v = pattern(n);
        const uint64_t before = hdf5_bytes_digest(v.data(), n);
        for (size_t at = 0; at < n; at++) {
            for (unsigned char bit : {0x01, 0x80}) {
                std::vector<unsigned char> w = v;
                w[at] ^= bit;
                EXPECT_NE(hdf5_bytes_digest(w.data(), n), before) << n << " bytes, byte " << at;
            }
        }
    }
    const size_t n = 3 * 65536 + 45;
    const std::vector<unsigned char> v = pattern(n);
    const uint64_t before = hdf5_bytes_digest(v.data(), n);
    for (size_t at : {size_t(0), size_t(8), size_t(16), size_t(24), size_t(65535), size_t(65536),
                      size_t(2 * 65536 + 31), n - 45, n - 13, n - 1}) {
        std::vector<unsigned char> w = v;
        w[at] ^= 0x10;
        EXPECT_NE(hdf5_bytes_digest(w.data(), n), before) << "byte " << at;
    }
}

TEST(HDF5ReadDigest, LengthCounts) {
    // Zero bytes more are bytes too.
    const std::vector<unsigned char> zeros(100, 0);
    for (size_t n = 0; n < 99; n++)
        EXPECT_NE(hdf5_bytes_digest(zeros.data(), n), hdf5_bytes_digest(zeros.data(), n + 1)) << n;
}

TEST(HDF5ReadDigest, FileReadInBlocksGivesTheBytesDigest) {
    const std::vector<unsigned char> v = pattern(3 * 65536 + 100);
    const scratch_file file(v);
    ASSERT_GE(file.fd, 0);
    // (start, length): empty, within a block, a block's edges, several blocks with a tail.
    const std::pair<size_t, size_t> stretches[] = {
        {0, 0}, {5, 40}, {0, 65536}, {1, 65536}, {100, 65537}, {3, 3 * 65536 + 97}, {0, v.size()}};
    for (const auto &[at, size] : stretches) {
        uint64_t digest = 0;
        ASSERT_EQ(hdf5_file_digest(file.fd, at, size, &digest), 1) << at << " + " << size;
        EXPECT_EQ(digest, hdf5_bytes_digest(v.data() + at, size)) << at << " + " << size;
    }
    uint64_t digest = 0;
    EXPECT_EQ(hdf5_file_digest(file.fd, 10, v.size(), &digest), 0); // past the file's end
}

} // namespace
