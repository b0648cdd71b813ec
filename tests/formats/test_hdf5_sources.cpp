// What the library reads is what passed the checks: a virtual source found sound stays the
// file read, whatever happens to its name or its bytes between the check and the read, and a
// file the checked driver opened that is cut short under it fails the read instead of giving
// zeros. Fixtures come from h5py (tests/fixtures/make_hdf5_sources.py).
#include "formats/hdf5/hdf5.hpp"
#include "tests/formats/reader_fixtures.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const std::string &fixture_dir() {
    static reader_test::scratch_owner owner; // written once per test run
    return reader_test::script_fixtures(owner, "ryzo_h5src_", "make_hdf5_sources");
}

std::string fx(const std::string &name) { return fixture_dir() + "/" + name; }

// The values h5py wrote, as 32-bit integers.
std::vector<int32_t> expected(const std::string &name) {
    const std::string path = fx(name + ".expect");
    std::vector<int32_t> out(size_t(fs::file_size(path)) / 4);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char *>(out.data()), std::streamsize(out.size() * 4));
    return out;
}

// The bytes of a file, to put them in place of another file's.
std::string bytes_of(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Writes bytes over the file at path from its start, in place (the same file), and with cut
// makes them all it holds.
void write_in_place(const std::string &path, const std::string &bytes, bool cut) {
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.write(bytes.data(), std::streamsize(bytes.size()));
    }
    if (cut) fs::resize_file(path, bytes.size());
}

// A copy of the fixture name alone in a fresh folder of the scratch directory: its path.
std::string own_copy(const std::string &folder, const std::string &name) {
    const std::string d = fx(folder);
    fs::remove_all(d);
    fs::create_directories(d);
    fs::copy_file(fx(name), d + "/" + name);
    return d + "/" + name;
}

// master.h5 in a folder of its own with image.h5 as its source src.h5 (how src.h5 is made:
// a copy, or a symbolic link).
std::string fresh_folder(const char *label, bool link) {
    const std::string d =
        fs::path(own_copy(std::string("case_") + label, "master.h5")).parent_path();
    fs::copy_file(fx("image.h5"), d + "/image.h5");
    fs::copy_file(fx("elsewhere.h5"), d + "/elsewhere.h5");
    if (link)
        fs::create_symlink("image.h5", d + "/src.h5");
    else
        fs::copy_file(fx("image.h5"), d + "/src.h5");
    return d;
}

TEST(Hdf5KeptSources, WhatHappensToTheSourceAfterItsCheckNeverReachesTheImage) {
    const std::vector<int32_t> want = expected("image");
    ASSERT_EQ(want.size(), 40u * 50u);
    struct change {
        const char *label;
        bool link;                                      // src.h5 is a link to image.h5
        std::function<void(const std::string &)> apply; // on the folder, after the check
        bool read;                                      // the kept file is read as checked
    };
    const change changes[] = {
        {"untouched", false, [](const std::string &) {}, true},
        {"removed", false, [](const std::string &d) { fs::remove(d + "/src.h5"); }, true},
        {"renamed_over", false,
         [](const std::string &d) { fs::rename(d + "/elsewhere.h5", d + "/src.h5"); }, true},
        {"rewritten_in_place", false,
         [](const std::string &d) {
             write_in_place(d + "/src.h5", bytes_of(d + "/elsewhere.h5"), true);
         },
         false},
        {"link_turned", true,
         [](const std::string &d) {
             fs::remove(d + "/src.h5");
             fs::create_symlink("elsewhere.h5", d + "/src.h5");
         },
         true},
        {"link_removed", true, [](const std::string &d) { fs::remove(d + "/src.h5"); }, true},
    };
    for (const change &c : changes) {
        SCOPED_TRACE(c.label);
        const std::string d = fresh_folder(c.label, c.link);
        const std::string master = d + "/master.h5";
        h5_handle file(open_hdf5_readonly(master.c_str()), H5Fclose);
        ASSERT_GE(file, 0);
        h5_handle dset(H5Dopen2(file, "/entry/data/data", H5P_DEFAULT), H5Dclose);
        ASSERT_GE(dset, 0);
        std::vector<uint16_t> values(want.size(), 0);
        herr_t st = -1;
        {
            hdf5_sources_keeper kept;
            ASSERT_EQ(hdf5_other_files_sound(dset, H5S_ALL, "/entry/data/data"), 1);
            c.apply(d);
            testing::internal::CaptureStderr();
            st = hdf5_read_data(dset, H5T_NATIVE_UINT16, H5S_ALL, H5S_ALL, values.data());
            const std::string err = testing::internal::GetCapturedStderr();
            if (st < 0) {
                EXPECT_NE(err.find(d + "/src.h5"), std::string::npos) << err;
            }
        }
        // Read as checked, or refused; never the outside bytes, never the fill value.
        if (st >= 0) {
            size_t wrong = 0, outside = 0, filled = 0;
            for (size_t i = 0; i < want.size(); i++) {
                wrong += values[i] != want[i];
                outside += values[i] == 0xEEEE;
                filled += values[i] == 7;
            }
            EXPECT_EQ(wrong, 0u) << outside << " outside values, " << filled << " filled in";
        }
        if (c.read) {
            EXPECT_GE(st, 0);
        }
        fs::remove_all(d);
    }
}

// Every file is opened for SWMR reading, the sources of a virtual data set too: the library,
// which opens a source with its master's access, takes the kept source file of a master in the
// latest format (here a source in the old format, kept open by the checks) and reads it.
TEST(Hdf5KeptSources, ASourceIsKeptAsTheLibraryOpensIt) {
    const std::vector<int32_t> want = expected("image");
    const std::string d = fresh_folder("not_opened", false);
    fs::copy_file(fx("master_swmr.h5"), d + "/master_swmr.h5");
    h5_handle file(open_hdf5_readonly((d + "/master_swmr.h5").c_str()), H5Fclose);
    ASSERT_GE(file, 0);
    h5_handle dset(H5Dopen2(file, "/entry/data/data", H5P_DEFAULT), H5Dclose);
    ASSERT_GE(dset, 0);
    std::vector<uint16_t> values(40 * 50, 0);
    hdf5_sources_keeper kept;
    ASSERT_EQ(hdf5_other_files_sound(dset, H5S_ALL, "/entry/data/data"), 1);
    testing::internal::CaptureStderr();
    const herr_t st = hdf5_read_data(dset, H5T_NATIVE_UINT16, H5S_ALL, H5S_ALL, values.data());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_GE(st, 0) << err;
    EXPECT_EQ(std::vector<int32_t>(values.begin(), values.end()), want);
    EXPECT_EQ(err.find("could not be opened for the read"), std::string::npos) << err;
}

TEST(Hdf5Driver, FileCutShortUnderAnOpenHandleFailsTheRead) {
    const std::string path = own_copy("cut", "plain.h5");
    h5_handle file(open_hdf5_readonly(path.c_str()), H5Fclose);
    ASSERT_GE(file, 0);
    h5_handle dset(H5Dopen2(file, "/entry/data/data", H5P_DEFAULT), H5Dclose);
    ASSERT_GE(dset, 0);
    // Cut inside the values, well below the end recorded at the open.
    fs::resize_file(path, fs::file_size(path) / 2);
    std::vector<uint16_t> values(256 * 256, 1);
    testing::internal::CaptureStderr();
    const herr_t st = hdf5_read_data(dset, H5T_NATIVE_UINT16, H5S_ALL, H5S_ALL, values.data());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_LT(st, 0);
    EXPECT_NE(err.find(path + " has been cut short since it was opened"), std::string::npos) << err;
    // That line is the whole report: the library's error stack is not printed after it.
    EXPECT_EQ(err.find("HDF5-DIAG"), std::string::npos) << err;
}

// Bytes a file does not hold are never handed out: a read that reaches past the file's end
// fails, also where the end the driver is told (as a superblock states it) lies beyond, and in
// a file a SWMR writer holds, which is read to its real end.
TEST(Hdf5Driver, NoBytesPastTheEndOfAFile) {
    for (const char *name : {"plain.h5", "plain_swmr.h5"}) {
        SCOPED_TRACE(name);
        const std::string path = own_copy("past_end", name);
        const haddr_t size = fs::file_size(path);
        hdf5_driver_forget_refusals();
        h5_handle fapl(hdf5_checked_file_access(), H5Pclose);
        H5FD_t *file =
            H5FDopen(path.c_str(), H5F_ACC_RDONLY | H5F_ACC_SWMR_READ, fapl, HADDR_UNDEF);
        ASSERT_NE(file, nullptr);
        ASSERT_GE(H5FDset_eoa(file, H5FD_MEM_DRAW, size + 4096), 0);
        std::vector<unsigned char> bytes(32, 1);
        testing::internal::CaptureStderr();
        herr_t st = 0;
        H5E_BEGIN_TRY {
            st = H5FDread(file, H5FD_MEM_DRAW, H5P_DEFAULT, size - 16, 32, bytes.data());
        }
        H5E_END_TRY;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_LT(st, 0);
        EXPECT_EQ(err,
                  "Ryzo: " + path + " is read past its end at byte " + std::to_string(size) + "\n");
        EXPECT_GE(H5FDclose(file), 0);
    }
}

// A file changed between its open (and check) and the end of a read fails the read, whatever
// the read gave: cut and written back whole, or written over with the same bytes. A file whose
// superblock says a SWMR writer holds it grows while it is read: there only a shrink counts.
// A change that moves the change time alone (a name added, the mode, a rewrite whose
// modification time was put back) reads, and the record of the read then tells whether the
// bytes it used are still there: it is read again when they are not (refused on the last
// attempt), as it is when a writer rewrites the data of a file it holds.
TEST(Hdf5Driver, FileChangedBeforeTheEndOfTheReadFailsTheRead) {
    const std::vector<int32_t> want = expected("plain");
    const std::string bytes = bytes_of(fx("plain.h5"));
    auto append = [](const std::string &p) {
        std::ofstream(p, std::ios::binary | std::ios::app) << std::string(4096, '\0');
    };
    auto nothing = [](const std::string &) {};
    // Where the data set's values are stored, and the file's bytes with one of them turned over.
    std::string values;
    for (const int32_t v : want)
        values += {char(v & 0xff), char(v >> 8 & 0xff)};
    ASSERT_NE(bytes.find(values), std::string::npos);
    auto turned = [&](std::string all) {
        const size_t at = all.find(values);
        if (at != std::string::npos) all[at + values.size() / 2] ^= 0x10;
        return all;
    };
    // With other, a byte of the data turned over.
    auto write_keeping_time = [&](const std::string &p, bool cut, bool other) {
        struct stat then;
        ASSERT_EQ(stat(p.c_str(), &then), 0);
        if (cut) fs::resize_file(p, bytes.size() / 2);
        write_in_place(p, other ? turned(bytes) : bytes, false);
        const timespec times[2] = {then.st_atim, then.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    };
    auto other_data = [&](const std::string &p) { write_in_place(p, turned(bytes_of(p)), false); };
    struct change {
        const char *label;
        bool swmr;                                        // a SWMR writer holds it
        std::function<void(const std::string &)> before;  // before the open
        std::function<void(const std::string &)> applied; // after the data set is opened
        bool read;
        std::function<void(const std::string &)> after = nullptr; // after the read
        int verdict = HDF5_READS_KEPT;
    };
    const change changes[] = {
        {"untouched", false, nothing, nothing, true},
        {"cut_and_written_back", false, nothing,
         [&](const std::string &p) {
             fs::resize_file(p, bytes.size() / 2);
             write_in_place(p, bytes, false);
         },
         false},
        {"same_bytes_written_over", false, nothing,
         [&](const std::string &p) { write_in_place(p, bytes, false); }, false},
        {"grown", false, nothing, append, false},
        {"name_added", false, nothing,
         [](const std::string &p) { fs::create_hard_link(p, p + ".also"); }, true},
        {"swmr_grown", true, nothing, append, true},
        {"swmr_shrunk", true, append,
         [&](const std::string &p) { fs::resize_file(p, fs::file_size(p) - 4096); }, false},
        {"mode_changed", false, nothing,
         [](const std::string &p) { fs::permissions(p, fs::perms::owner_read); }, true},
        {"cut_and_written_back_time_put_back", false, nothing,
         [&](const std::string &p) { write_keeping_time(p, true, false); }, true},
        {"data_written_over_time_put_back", false, nothing, nothing, true,
         [&](const std::string &p) { write_keeping_time(p, false, true); }, HDF5_READ_AGAIN},
        {"data_written_over_and_name_added", false, nothing, nothing, true,
         [&](const std::string &p) {
             write_keeping_time(p, false, true);
             fs::create_hard_link(p, p + ".also");
         },
         HDF5_READ_AGAIN},
        {"swmr_data_written_over", true, nothing, nothing, true, other_data, HDF5_READ_AGAIN},
    };
    for (const change &c : changes) {
        SCOPED_TRACE(c.label);
        for (const bool last : {false, true}) {
            hdf5_driver_forget_refusals(); // a fresh copy may take the inode of the last one
            const std::string path = own_copy(c.label, c.swmr ? "plain_swmr.h5" : "plain.h5");
            c.before(path);
            h5_handle fapl(hdf5_checked_file_access(), H5Pclose);
            h5_handle file(c.swmr ? H5Fopen(path.c_str(), H5F_ACC_RDONLY | H5F_ACC_SWMR_READ, fapl)
                                  : open_hdf5_readonly(path.c_str()),
                           H5Fclose);
            ASSERT_GE(file, 0);
            h5_handle dset(H5Dopen2(file, "/entry/data/data", H5P_DEFAULT), H5Dclose);
            ASSERT_GE(dset, 0);
            c.applied(path);
            std::vector<uint16_t> values(want.size(), 0);
            hdf5_driver_record_reads(true);
            testing::internal::CaptureStderr();
            const herr_t st =
                hdf5_read_data(dset, H5T_NATIVE_UINT16, H5S_ALL, H5S_ALL, values.data());
            if (c.after) c.after(path);
            const int verdict = c.read ? hdf5_driver_reads_kept(last) : HDF5_READS_REFUSED;
            hdf5_driver_record_reads(false);
            const std::string err = testing::internal::GetCapturedStderr();
            const std::string line = "Ryzo: " + path + " changed while it was read; not read\n";
            if (c.read) {
                EXPECT_GE(st, 0) << err;
                EXPECT_TRUE(std::equal(values.begin(), values.end(), want.begin()));
                const bool refused = last && c.verdict == HDF5_READ_AGAIN;
                EXPECT_EQ(verdict, refused ? HDF5_READS_REFUSED : c.verdict);
                EXPECT_EQ(err, refused ? line : "");
            } else {
                EXPECT_LT(st, 0);
                EXPECT_EQ(err, line);
            }
        }
    }
}

// The library reads a block whose checksum fails a few times more only in a file a SWMR writer
// holds, as the superblock read on the descriptor the driver opened says.
TEST(Hdf5Driver, BlocksReadAgainOnlyInAFileAWriterHolds) {
    for (const auto &[name, attempts] : {std::pair{"plain.h5", 1u}, {"plain_swmr.h5", 10u}}) {
        SCOPED_TRACE(name);
        h5_handle file(open_hdf5_readonly(own_copy(std::string("attempts_") + name, name).c_str()),
                       H5Fclose);
        ASSERT_GE(file, 0);
        h5_handle fapl(H5Fget_access_plist(file), H5Pclose);
        unsigned got = 0;
        ASSERT_GE(H5Pget_metadata_read_attempts(fapl, &got), 0);
        EXPECT_EQ(got, attempts);
    }
}

// The name of the file opened last has moved on when it leads elsewhere or was removed and put
// back; a change of the file's mode leaves it where it was.
TEST(Hdf5Driver, NameMovedOnlyWhenItLeadsElsewhere) {
    struct step {
        const char *label;
        std::function<void(const std::string &)> done;
        int moved;
    };
    const step steps[] = {
        {"untouched", [](const std::string &) {}, 0},
        {"mode_changed", [](const std::string &p) { fs::permissions(p, fs::perms::owner_read); },
         0},
        {"removed_and_put_back",
         [](const std::string &p) {
             fs::create_hard_link(p, p + ".kept");
             fs::remove(p);
             fs::rename(p + ".kept", p);
         },
         1},
        {"replaced",
         [](const std::string &p) {
             fs::copy_file(p, p + ".new");
             fs::rename(p + ".new", p);
         },
         1},
    };
    for (const step &s : steps) {
        SCOPED_TRACE(s.label);
        const std::string path = own_copy(std::string("moved_") + s.label, "plain.h5");
        h5_handle file(open_hdf5_readonly(path.c_str()), H5Fclose);
        ASSERT_GE(file, 0);
        s.done(path);
        EXPECT_EQ(hdf5_driver_name_moved(path.c_str()), s.moved);
    }
}

TEST(Hdf5Driver, HeaderRewrittenUnderAnOpenHandleIsNotParsed) {
    const std::string path = own_copy("turned", "image.h5");
    const std::string turned = bytes_of(fx("turned.h5"));
    ASSERT_EQ(turned.size(), fs::file_size(path)); // only the sizes differ
    h5_handle file(open_hdf5_readonly(path.c_str()), H5Fclose);
    ASSERT_GE(file, 0);
    write_in_place(path, turned, false);
    testing::internal::CaptureStderr();
    h5_handle dset;
    H5E_BEGIN_TRY { dset = h5_handle(H5Dopen2(file, "/entry/data/data", H5P_DEFAULT), H5Dclose); }
    H5E_END_TRY;
    const std::string err = testing::internal::GetCapturedStderr();
    // The header as checked (40 x 50), or no data set; never the sizes written since.
    if (dset >= 0) {
        h5_handle space(H5Dget_space(dset), H5Sclose);
        hsize_t dims[2] = {};
        ASSERT_EQ(H5Sget_simple_extent_dims(space, dims, nullptr), 2);
        EXPECT_EQ(dims[0], 40u);
        EXPECT_EQ(dims[1], 50u);
    } else {
        EXPECT_NE(err.find(path + " has changed since it was checked"), std::string::npos) << err;
    }
}

} // namespace
