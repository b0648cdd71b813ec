// Structure checks made before the HDF5 library opens a file: sound files written by h5py in
// both group formats and the real detector files pass; one damaged field in each structure
// the library would trust is refused with its reason, and the reader fails on such a file.
#include "formats/hdf5/hdf5.hpp"
#include "formats/hdf5/hdf5_walk.hpp"
#include "tests/formats/reader_fixtures.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const std::string &fixture_dir() {
    static reader_test::scratch_owner owner; // written once per test run
    return reader_test::script_fixtures(owner, "ryzo_h5check_", "make_hdf5_structures");
}

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::string fault(const std::string &bytes) {
    return hdf5_structure_fault(reinterpret_cast<const unsigned char *>(bytes.data()),
                                bytes.size());
}

void put_le(std::string &b, size_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++)
        b[at + size_t(i)] = char(v >> (8 * i));
}

uint64_t get_le(const std::string &b, size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; i--)
        v = v << 8 | uint8_t(b[at + size_t(i)]);
    return v;
}

size_t find(const std::string &b, const char *what) {
    size_t at = b.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    return at == std::string::npos ? 0 : at;
}

// After an edit at `at` of a version 2 object header or continuation chunk of sound, the
// checksum of that block made to match again, so that the walk goes on to the edited field.
void seal_block(const std::string &sound, std::string &bad, size_t at) {
    size_t start = std::string::npos;
    for (const char *sig : {"OHDR", "OCHK"}) {
        const size_t s = sound.rfind(sig, at);
        if (s != std::string::npos && (start == std::string::npos || s > start)) start = s;
    }
    if (start == std::string::npos) return;
    auto bytes = [](const std::string &b) {
        return reinterpret_cast<const unsigned char *>(b.data());
    };
    for (size_t end = start + 8; end + 4 <= sound.size(); end++) {
        if (hdf5_walk::lookup3(bytes(sound) + start, end - start) != get_le(sound, end, 4))
            continue;
        if (at < end) put_le(bad, end, hdf5_walk::lookup3(bytes(bad) + start, end - start), 4);
        return;
    }
}

} // namespace

TEST(Hdf5Structure, SoundFilesPass) {
    for (const char *name : {"old.h5", "new.h5"})
        EXPECT_EQ(fault(slurp(fixture_dir() + "/" + name)), "") << name;
    const std::string shared = RYZO_SHARED_DATA;
    REQUIRE_REAL_FILE(real_file("test_master.h5"));
    for (const auto &e : fs::directory_iterator(shared)) {
        const std::string ext = e.path().extension().string();
        if (ext != ".h5" && ext != ".hdf5") continue;
        EXPECT_EQ(fault(slurp(e.path().string())), "") << e.path();
        EXPECT_EQ(hdf5_file_sound(e.path().c_str(), nullptr, 0), 1) << e.path();
    }
}

// One field of the old group format damaged at a time (offsets found from the signatures;
// h5py writes 8-byte offsets and lengths).
TEST(Hdf5Structure, DamagedSymbolTablesAreRefused) {
    const std::string sound = slurp(fixture_dir() + "/old.h5");
    ASSERT_GT(sound.size(), 1000u);
    const size_t snod = find(sound, "SNOD"), heap = find(sound, "HEAP"), tree = find(sound, "TREE");
    const size_t chunk_tree = find(sound, "TREE\x01"); // the chunked data set's index
    const uint64_t heap_data = get_le(sound, heap + 24, 8), heap_bytes = get_le(sound, heap + 8, 8);
    struct damage {
        const char *what;
        size_t at;
        uint64_t value;
        int bytes;
        const char *reason;
    };
    const damage cases[] = {
        {"symbol count", snod + 6, 0xffff, 2, "symbol node with"},
        {"symbol name offset", snod + 8, 0x7fffffff, 8, "symbol name outside its heap"},
        {"symbol object header", snod + 16, sound.size() + 64, 8, "object header at"},
        {"symbol cache type", snod + 24, 7, 4, "cache type"},
        {"heap signature", heap, 0, 1, "local heap signature"},
        {"heap data size", heap + 8, uint64_t(1) << 40, 8, "local heap data"},
        {"heap data address", heap + 24, sound.size() - 4, 8, "local heap data"},
        {"heap free list", heap + 16, heap_bytes + 16, 8, "free list"},
        {"B-tree entries", tree + 6, 0xffff, 2, "group B-tree node with"},
        {"chunk B-tree entries", chunk_tree + 6, 0xffff, 2, "chunk B-tree node with 65535 of"},
        {"B-tree level", tree + 5, 3, 1, "group B-tree"},
        {"B-tree first key", tree + 24, 0x7fffff, 8, "key outside its heap"},
        {"B-tree child", tree + 32, uint64_t(1) << 50, 8, "outside the file"},
        {"superblock offsets", 13, 3, 1, "superblock field size"},
    };
    for (const damage &d : cases) {
        std::string bad = sound;
        put_le(bad, d.at, d.value, d.bytes);
        EXPECT_NE(fault(bad).find(d.reason), std::string::npos)
            << d.what << ": \"" << fault(bad) << "\"";
    }
    // The base address the superblock states is not used: addresses count from where the
    // superblock is, as the library counts them.
    std::string moved = sound;
    put_le(moved, 24, 512, 8);
    EXPECT_EQ(fault(moved), "");
    // Names that run to the end of the heap without their terminating NUL (the library would
    // copy them on past the heap's end).
    std::string bad = sound;
    put_le(bad, heap + 16, 1, 8); // no free list
    for (uint64_t i = 0; i < heap_bytes; i++)
        bad[size_t(heap_data + i)] = 'x';
    EXPECT_NE(fault(bad).find("outside its heap"), std::string::npos) << fault(bad);
    // Cut short anywhere.
    for (size_t keep : {size_t(100), sound.size() / 3, sound.size() / 2, sound.size() - 8})
        EXPECT_NE(fault(sound.substr(0, keep)), "") << keep;
}

// Object headers and their messages, in the newest format.
TEST(Hdf5Structure, DamagedObjectHeadersAreRefused) {
    const std::string sound = slurp(fixture_dir() + "/new.h5");
    ASSERT_GT(sound.size(), 1000u);
    const size_t ohdr = find(sound, "OHDR");
    // An attribute (version 3 message: version, flags, three sizes, encoding, name...).
    const size_t name = find(sound, "zzattr");
    const uint64_t name_bytes = get_le(sound, name - 7, 2), type_bytes = get_le(sound, name - 5, 2);
    const size_t space = name + name_bytes + type_bytes;
    ASSERT_EQ(uint8_t(sound[space]), 2); // data space version
    struct damage {
        const char *what;
        size_t at;
        uint64_t value;
        int bytes;
        const char *reason;
    };
    const damage cases[] = {
        {"header version", ohdr + 4, 9, 1, "object header version"},
        {"attribute elements", space + 4, uint64_t(1) << 40, 8, "attribute data longer"},
        {"attribute rank", space + 1, 200, 1, "data space rank"},
        {"attribute name size", name - 7, 60000, 2, "longer than its"},
        {"attribute name end", name + name_bytes - 1, 'q', 1, "attribute name"},
        {"attribute element size", name + name_bytes + 4, uint64_t(1) << 31, 4, "data type of"},
        {"superblock root", 8 + 4 + 24, sound.size() * 2, 8, "outside the file"},
    };
    for (const damage &d : cases) {
        std::string bad = sound;
        put_le(bad, d.at, d.value, d.bytes);
        seal_block(sound, bad, d.at);
        EXPECT_NE(fault(bad).find(d.reason), std::string::npos)
            << d.what << ": \"" << fault(bad) << "\"";
    }
}

// The reader refuses a damaged file before the library sees it, by name and as a file image.
TEST(Hdf5Structure, ReaderRefusesDamagedFile) {
    std::string bad = slurp(fixture_dir() + "/old.h5");
    put_le(bad, find(bad, "SNOD") + 6, 0xffff, 2);
    const std::string path = fixture_dir() + "/damaged.h5";
    std::ofstream(path, std::ios::binary) << bad;
    testing::internal::CaptureStderr();
    EXPECT_EQ(hdf5_file_sound(path.c_str(), nullptr, 0), 0);
    EXPECT_EQ(hdf5_file_sound(path.c_str(), reinterpret_cast<const unsigned char *>(bad.data()),
                              bad.size()),
              0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("damaged HDF5 file: " + path + ": symbol node with"), std::string::npos)
        << err;
}

// The checked file driver opens what the library asks for only when it is a regular file that
// passes the checks on the descriptor opened: a FIFO is refused at once instead of blocking the
// open, a damaged file by its reason, and a sound one opens and hands on its walked strings.
TEST(Hdf5Structure, CheckedDriverOpensOnlySoundRegularFiles) {
    const std::string dir = fixture_dir();
    std::string bad = slurp(dir + "/old.h5");
    put_le(bad, find(bad, "SNOD") + 6, 0xffff, 2);
    std::ofstream(dir + "/driver_damaged.h5", std::ios::binary) << bad;
    const std::string fifo = dir + "/driver_fifo.h5";
    if (!fs::exists(fifo)) {
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    }
    fs::create_directories(dir + "/driver_folder.h5");
    const struct {
        std::string path;
        bool opens;
        std::string said;
    } cases[] = {
        {dir + "/old.h5", true, ""},
        {dir + "/new.h5", true, ""},
        {fifo, false, "Ryzo: " + fifo + " is not a file\n"},
        {dir + "/driver_folder.h5", false, "is not a file\n"},
        {dir + "/driver_damaged.h5", false, "damaged HDF5 file: " + dir + "/driver_damaged.h5: "
                                            "symbol node with"},
        {dir + "/nothing_here.h5", false, ""},
    };
    for (const auto &c : cases) {
        const long refusals = hdf5_driver_refusals;
        testing::internal::CaptureStderr();
        hid_t id = -1;
        H5E_BEGIN_TRY { id = open_hdf5_readonly(c.path.c_str()); }
        H5E_END_TRY;
        h5_handle file(id, H5Fclose);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(file >= 0, c.opens) << c.path;
        EXPECT_EQ(hdf5_driver_refusals - refusals, c.said.empty() ? 0 : 1) << c.path;
        if (!c.said.empty()) {
            EXPECT_NE(err.find(c.said), std::string::npos) << err;
        }
        if (file >= 0) {
            EXPECT_EQ(hdf5_opened_checked(file, nullptr), 1) << c.path;
        }
    }
}

// The bytes the checks hand back (what the driver serves in place of the file later): in
// order, apart, none empty, each equal to the file at its offset; both group formats, and a
// file whose first bytes (a user block) are not read.
TEST(Hdf5Structure, CheckedBytesAreTheFilesOwn) {
    for (const char *name : {"old.h5", "new.h5", "user.h5"}) {
        const std::string path = fixture_dir() + "/" + name;
        const std::string bytes = slurp(path);
        const int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0) << path;
        struct stat st {};
        ASSERT_EQ(fstat(fd, &st), 0);
        std::vector<uint64_t> checked;
        std::shared_ptr<const hdf5_checked_bytes> seen;
        EXPECT_EQ(hdf5_descriptor_fault(fd, st, checked, &seen), "") << name;
        close(fd);
        ASSERT_TRUE(seen) << name;
        ASSERT_GE(seen->size(), 2u) << name;
        uint64_t end = 0;
        for (const hdf5_read_run &r : *seen) {
            EXPECT_FALSE(r.bytes.empty()) << name << " at " << r.offset;
            EXPECT_TRUE(r.offset == 0 || r.offset > end) << name << " at " << r.offset;
            ASSERT_LE(r.offset + r.bytes.size(), bytes.size()) << name;
            EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()),
                      bytes.substr(size_t(r.offset), r.bytes.size()))
                << name << " at " << r.offset;
            end = r.offset + r.bytes.size();
        }
    }
}

// The walk of a file a writer holds, traced: its fault comes with what it read, which tells
// whether the bytes it stood on moved under it (then it is the writer at work, walked again)
// or stayed (then the fault is the file's). Such a file ends where it ends when a structure is
// looked for past the end it had: a file that grew after its size was taken is no fault.
TEST(Hdf5Structure, AWalkTracedTellsWhetherWhatItReadMoved) {
    const std::string sound = slurp(fixture_dir() + "/new.h5");
    const std::string path = fixture_dir() + "/traced.h5";
    std::string torn = sound;
    const size_t at = sound.rfind("OHDR") + 12; // under the header's checksum
    torn[at] = char(torn[at] ^ 0x5A);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << torn;
    const int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    std::vector<uint64_t> checked;
    hdf5_walk_trace trace;
    EXPECT_EQ(hdf5_descriptor_fault(fd, st, checked, nullptr, &trace), "object header checksum");
    EXPECT_FALSE(trace.reads.empty());
    EXPECT_FALSE(hdf5_walk_moved(trace, fd)); // the torn bytes stayed: damaged
    const char other = char(sound[at] ^ 0x33);
    ASSERT_EQ(pwrite(fd, &other, 1, off_t(at)), 1);
    EXPECT_TRUE(hdf5_walk_moved(trace, fd)); // written again since: the writer at work
    ASSERT_EQ(pwrite(fd, sound.data() + at, 1, off_t(at)), 1);

    // The sound file with its size taken short: a fault untraced, none traced.
    struct stat short_st = st;
    short_st.st_size = st.st_size / 2;
    short_st.st_mtim.tv_nsec ^= 1; // not the sound file the checks remember
    EXPECT_NE(hdf5_descriptor_fault(fd, short_st, checked), "");
    EXPECT_EQ(hdf5_descriptor_fault(fd, short_st, checked, nullptr, &trace), "");
    close(fd);
}
