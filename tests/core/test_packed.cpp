// CCP4 packed codec: golden bytes, writer-to-reader round trips, hand-made version 2 streams,
// identifier scanning, refusals, and streams written by fabio's mar345 packer.
#include "core/core.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <unistd.h>

namespace {

const std::string ident_2x2 = "\nCCP4 packed image, X: 0002, Y: 0002\n";

std::vector<unsigned char> pack(const std::vector<uint16_t> &v, int x, int y) {
    pack_writer w;
    pack_words(w, v.data(), x, y);
    return w.bytes;
}

// An input_stream over the given bytes, read through a real FILE.
void open_bytes(input_stream &s, const std::vector<unsigned char> &bytes) {
    s.fp = tmpfile();
    ASSERT_NE(s.fp, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), s.fp);
    rewind(s.fp);
    s.kind = 1;
}

std::vector<unsigned char> bytes_of(const std::string &text) {
    return std::vector<unsigned char>(text.begin(), text.end());
}

// Decodes a whole packed file (identifier and stream) through the ".pck" road.
std::vector<uint16_t> read_pck(const std::vector<unsigned char> &file, int &x, int &y,
                               int &result) {
    input_stream s;
    open_bytes(s, file);
    std::vector<uint16_t> out;
    std::string id;
    result = readpack_word_c_ryzo(out, true, s, 0, x, y, id);
    return out;
}

// Little-endian bit packer for hand-made streams, independent of the codec's writer.
struct bit_builder {
    std::vector<unsigned char> bytes;
    size_t nbits = 0;
    void put(uint32_t v, int w) {
        for (int k = 0; k < w; ++k, ++nbits) {
            if (nbits % 8 == 0) bytes.push_back(0);
            if (v >> k & 1) bytes.back() |= static_cast<unsigned char>(1u << (nbits % 8));
        }
    }
};

} // namespace

TEST(Packed, GoldenBytesOfTwoByTwo) {
    const std::vector<uint16_t> v = {10, 12, 11, 13};
    std::vector<unsigned char> want = bytes_of(ident_2x2);
    for (unsigned char b : {0x91, 0x12, 0xC8, 0x23, 0x02})
        want.push_back(b);
    EXPECT_EQ(pack(v, 2, 2), want);

    int x, y, r;
    EXPECT_EQ(read_pck(want, x, y, r), v);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 2);
    std::vector<int32_t> out(4);
    ASSERT_EQ(unpack_long2(want.data() + ident_2x2.size(), 5, 2, 2, out.data(), 4), 1);
    EXPECT_EQ(out, (std::vector<int32_t>{10, 12, 11, 13}));
}

TEST(Packed, ChunkHeadersAndStreamEnd) {
    const size_t id = ident_2x2.size();
    // Zeros: a header with width code 0 and no residual bits; 200 of them open with a chunk
    // of 128 (count 7), and the last three of the block go out one by one.
    std::vector<unsigned char> z = pack(std::vector<uint16_t>(200, 0), 200, 1);
    ASSERT_GT(z.size(), id);
    EXPECT_EQ(z[id] & 0x3F, 0x07);
    // One pixel 1: header (count 0, code 1) and 4 bits: 10 bits, the high bits of byte 2 zero.
    const std::vector<unsigned char> one = pack({1}, 1, 1);
    EXPECT_EQ(std::vector<unsigned char>(one.begin() + long(id), one.end()),
              (std::vector<unsigned char>{0x48, 0x00}));
    // Five zeros: chunks of 2, 1, 1, 1 = 24 bits, ending on a byte boundary: one more 0 byte.
    EXPECT_EQ(pack({0, 0, 0, 0, 0}, 5, 1).size(), id + 4);
    EXPECT_EQ(pack({0, 0, 0, 0, 0}, 5, 1).back(), 0);
    // A residual of magnitude 32768 takes a 32-bit chunk (code 7), 32767 a 16-bit one.
    EXPECT_EQ(pack({32767}, 1, 1)[id] >> 3 & 7, 6);
    EXPECT_EQ(pack({32768}, 1, 1)[id] >> 3 & 7, 7); // -32768 as signed 16-bit
    EXPECT_EQ(pack({0, 32768}, 2, 1)[id + 1] >> 1 & 7, 7);
}

TEST(Packed, RandomRoundTrips) {
    std::mt19937 rng(7);
    struct shape {
        int x, y, spread;
    };
    // Widths 1 and 2 exercise the row-start predictions; spreads cover every chunk width,
    // including residuals of magnitude >= 32768 (32-bit chunks) and 65535 taken as -1.
    const shape shapes[] = {{1, 1, 3},       {1, 300, 100}, {2, 2, 70000},
                            {3, 7, 16},      {128, 130, 8}, {257, 67, 300},
                            {64, 64, 70000}, {500, 40, 1},  {41, 409, 65536}};
    for (const shape &sh : shapes) {
        std::vector<uint16_t> v(size_t(sh.x) * sh.y);
        std::uniform_int_distribution<int> d(0, sh.spread);
        for (auto &e : v)
            e = static_cast<uint16_t>(d(rng) % 65536);
        if (v.size() > 20) v[v.size() / 2] = 65535;
        std::vector<unsigned char> file = pack(v, sh.x, sh.y);
        int x, y, r;
        EXPECT_EQ(read_pck(file, x, y, r), v) << sh.x << "x" << sh.y;
        EXPECT_EQ(r, 1);

        // The memory reader sees the same stream as signed 16-bit values.
        std::vector<int32_t> out(v.size());
        const size_t at = ident_2x2.size();
        ASSERT_EQ(
            unpack_long2(file.data() + at, file.size() - at, sh.x, sh.y, out.data(), out.size()),
            1);
        for (size_t k = 0; k < v.size(); ++k)
            ASSERT_EQ(out[k], int16_t(v[k])) << k;
    }
}

TEST(Packed, WriterAppendsToFile) {
    char path[] = "/tmp/ryzo_packed_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "HEAD", 4), 4);
    close(fd);
    std::vector<uint16_t> v(1000 * 40);
    for (size_t k = 0; k < v.size(); ++k)
        v[k] = static_cast<uint16_t>(k * 37 % 5000);
    ASSERT_EQ(pack_wordimage_c(v.data(), 1000, 40, path), 1);
    std::ifstream f(path, std::ios::binary);
    std::vector<unsigned char> file((std::istreambuf_iterator<char>(f)), {});
    unlink(path);
    std::vector<unsigned char> want = {'H', 'E', 'A', 'D'};
    std::vector<unsigned char> packed = pack(v, 1000, 40);
    want.insert(want.end(), packed.begin(), packed.end());
    EXPECT_EQ(file, want);
    // Failures: the viewer carries on (-1), a batch run ends with status 1; a full disk is
    // reported, not taken for success.
    standalone = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(pack_wordimage_c(v.data(), 1000, 40, "/nonexistent/dir/x.img"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "The file /nonexistent/dir/x.img cannot be created!\n   ...giving up...\n");
    if (access("/dev/full", W_OK) == 0) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(pack_wordimage_c(v.data(), 1000, 40, "/dev/full"), -1);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("could not be written"),
                  std::string::npos);
    }
    EXPECT_EXIT(
        {
            standalone = 1;
            (void)pack_wordimage_c(v.data(), 1000, 40, "/nonexistent/dir/x.img");
        },
        testing::ExitedWithCode(1), "cannot be created");
}

TEST(Packed, VersionTwoWidths) {
    // One row: each prediction is the pixel before, so values are running sums of residuals.
    // Width codes 1 (3 bits) and 8..13 (10..15 bits) only occur in version 2.
    struct chunk {
        int code, width;
        std::vector<int32_t> d;
    };
    const chunk chunks[] = {
        {1, 3, {3, -4}},   {8, 10, {500, -512}},    {9, 11, {-1024, 1023}},    {10, 12, {2047}},
        {11, 13, {-4096}}, {12, 14, {8191, -8192}}, {13, 15, {16000, -16384}}, {7, 9, {-256}}};
    bit_builder b;
    std::vector<uint16_t> want;
    int32_t v = 0;
    for (const chunk &c : chunks) {
        b.put(c.d.size() == 2 ? 1 : 0, 3);
        b.put(uint32_t(c.code), 4);
        for (int32_t r : c.d) {
            b.put(uint32_t(r) & ((1u << c.width) - 1), c.width);
            v += r;
            want.push_back(static_cast<uint16_t>(v));
        }
    }
    const int n = int(want.size());
    std::string id = "junk line\nCCP4 packed image V2, X: " + std::to_string(n) + ", Y: 1\n";
    std::vector<unsigned char> file = bytes_of(id);
    file.insert(file.end(), b.bytes.begin(), b.bytes.end());
    int x, y, r;
    EXPECT_EQ(read_pck(file, x, y, r), want);
    EXPECT_EQ(x, n);

    std::vector<int32_t> out(want.size());
    ASSERT_EQ(v2unpack_long2(b.bytes.data(), b.bytes.size(), n, 1, out.data(), out.size()), 1);
    for (int k = 0; k < n; ++k)
        EXPECT_EQ(out[k], int16_t(want[k]));
}

TEST(Packed, IdentifierScanAndRefusals) {
    const std::vector<uint16_t> v = {10, 12, 11, 13};
    std::vector<unsigned char> stream = pack(v, 2, 2);
    stream.erase(stream.begin(), stream.begin() + ident_2x2.size());
    struct id_case {
        const char *text;
        int x, y;
        bool found;
    };
    const id_case cases[] = {
        {"\nCCP4 packed image, X: 0002, Y: 0002\n", 2, 2, true},
        {"garbage\x01\x02\nCCP4 packed image, X: 2, Y:2\n", 2, 2, true}, // loose white space
        {"CCP4  packed\timage, X:0002, Y:2 trailing\n", 2, 2, true},
        {"\nCCP4 packed image, X: 0000, Y: 0002\n", 0, 0, false},  // zero size: no stop
        {"\nCCP4 packed image, X: 00002, Y: 0002\n", 0, 0, false}, // five digits
        {"\nCCP4 packed image, X: 0002, Y: 0002", 0, 0, false},    // no newline
        {"", 0, 0, false},
    };
    for (const id_case &c : cases) {
        std::vector<unsigned char> file = bytes_of(c.text);
        file.insert(file.end(), stream.begin(), stream.end());
        int x = -1, y = -1, r;
        std::vector<uint16_t> got = read_pck(file, x, y, r);
        EXPECT_EQ(r, c.found ? 1 : -1) << c.text;
        EXPECT_EQ(x, c.x) << c.text;
        EXPECT_EQ(y, c.y) << c.text;
        if (c.found) {
            EXPECT_EQ(got, v) << c.text;
        }
    }

    // The held bytes of detection come first, from the caller's position.
    std::vector<unsigned char> file = bytes_of("0123" + ident_2x2);
    file.insert(file.end(), stream.begin(), stream.end());
    input_stream s;
    open_bytes(s, std::vector<unsigned char>(file.begin() + 20, file.end()));
    memcpy(s.head, file.data(), 20);
    s.head_count = 20;
    std::vector<uint16_t> out(4, 7);
    EXPECT_EQ(readpack_word_c(out.data(), out.size(), s, 4), 1);
    EXPECT_EQ(out, v);

    // Too small a buffer, negative sizes, and no identifier leave the buffer untouched.
    for (const std::string &id : {ident_2x2, std::string("\nCCP4 packed image, X: -002, Y: 0002\n"),
                                  std::string("nothing here\n")}) {
        std::vector<unsigned char> f = bytes_of(id);
        f.insert(f.end(), stream.begin(), stream.end());
        input_stream t;
        open_bytes(t, f);
        std::vector<uint16_t> small(3, 9);
        EXPECT_EQ(readpack_word_c(small.data(), small.size(), t, 0), -1) << id;
        EXPECT_EQ(small, std::vector<uint16_t>(3, 9));
    }
    std::vector<int32_t> o(4);
    EXPECT_EQ(unpack_long2(stream.data(), stream.size(), 2, 2, o.data(), 3), -1);
    EXPECT_EQ(unpack_long2(stream.data(), stream.size(), 0, 2, o.data(), 4), -1);
}

TEST(Packed, TruncatedStreamsStayInBounds) {
    std::vector<uint16_t> v(300 * 20);
    for (size_t k = 0; k < v.size(); ++k)
        v[k] = static_cast<uint16_t>(k * k % 40000);
    std::vector<unsigned char> file = pack(v, 300, 20);
    // Cut streams decode in bounds and say they ended early (0); the whole stream gives 1.
    // Without its last byte the stream may still hold every value (the byte can be padding).
    for (size_t keep : {size_t(0), size_t(1), size_t(100), file.size() - 39, file.size() - 38}) {
        const int whole = keep == file.size() - 38, last = keep == file.size() - 39;
        std::vector<unsigned char> cut(file.begin() + 38, file.begin() + 38 + keep);
        std::vector<int32_t> out(v.size());
        int rc = unpack_long2(cut.data(), cut.size(), 300, 20, out.data(), out.size());
        if (!last) {
            EXPECT_EQ(rc, whole) << keep;
        }
        std::vector<unsigned char> f(file.begin(), file.begin() + 38 + keep);
        int x, y, r;
        EXPECT_EQ(read_pck(f, x, y, r).size(), v.size());
        if (!last) {
            EXPECT_EQ(r, whole) << keep;
        }
    }
}

TEST(Packed, FabioPackerOutputDecodes) {
    char tmpl[] = "/tmp/ryzo_fabio_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string out = tmpl;
    const std::string cmd =
        "/usr/bin/python3 " + std::string(RYZO_TEST_DIR) + "/fixtures/make_packed_fabio.py " + out;
    if (system(cmd.c_str()) != 0) {
        rmdir(out.c_str());
        FAIL() << "fabio fixtures could not be written";
    }
    auto slurp = [&](const std::string &name) {
        std::ifstream f(out + "/" + name, std::ios::binary);
        return std::vector<unsigned char>((std::istreambuf_iterator<char>(f)), {});
    };
    for (const char *name : {"counts16", "signed16", "mar345file"}) {
        std::vector<unsigned char> file = slurp(std::string(name) + ".pck");
        std::vector<unsigned char> raw = slurp(std::string(name) + ".raw");
        const std::vector<unsigned char> txt = slurp(std::string(name) + ".txt");
        std::istringstream dims(std::string(txt.begin(), txt.end()));
        int w = 0, h = 0;
        dims >> w >> h;
        ASSERT_GT(w, 0);
        std::vector<int32_t> want(raw.size() / 4);
        memcpy(want.data(), raw.data(), raw.size());
        ASSERT_EQ(want.size(), size_t(w) * h);

        // The memory reader on the stream after the identifier line, in 32-bit values.
        const std::string id = "CCP4 packed image, X: ";
        auto at = std::search(file.begin(), file.end(), id.begin(), id.end());
        ASSERT_NE(at, file.end());
        auto start = std::find(at, file.end(), '\n') + 1;
        std::vector<int32_t> got(want.size());
        ASSERT_EQ(unpack_long2(&*start, size_t(file.end() - start), w, h, got.data(), got.size()),
                  1);
        EXPECT_EQ(got, want) << name;

        // The stream reader scans to the identifier itself and keeps 16-bit patterns.
        int x, y, r;
        std::vector<uint16_t> words = read_pck(file, x, y, r);
        ASSERT_EQ(r, 1) << name;
        EXPECT_EQ(x, w);
        EXPECT_EQ(y, h);
        for (size_t k = 0; k < want.size(); ++k)
            ASSERT_EQ(words[k], uint16_t(want[k])) << name << " " << k;
    }
    for (const char *name : {"counts16", "signed16", "mar345file"})
        for (const char *ext : {".pck", ".raw", ".txt"})
            unlink((out + "/" + name + ext).c_str());
    rmdir(out.c_str());
}
