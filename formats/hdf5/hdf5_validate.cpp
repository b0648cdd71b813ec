// Structure checks on an HDF5 file's bytes, made before the library opens it. The library
// trusts what it reads from the file: counts, sizes and offsets in its metadata decide what it
// allocates, copies and walks, so a file whose structures reach outside the file, outside their
// own blocks or beyond their capacity is refused. The walk itself is in hdf5_walk_*.cpp; here are
// its entry points, the cache of files found sound, and the access lists whose links lead the
// library only through the checked file driver (hdf5_driver.cpp).
#include "formats/hdf5/hdf5.hpp"
#include "formats/hdf5/hdf5_walk.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using hdf5_walk::walker;

// Why the file's structures can not be trusted, or empty; checked gets the headers of the data
// sets whose variable-length elements were all walked, sorted; trace (if given) what the walk
// read.
std::string structure_fault(const unsigned char *image, int fd, uint64_t size,
                            std::vector<uint64_t> &checked, hdf5_checked_bytes *kept = nullptr,
                            hdf5_walk_trace *trace = nullptr) {
    walker w;
    w.image = image;
    w.fd = fd;
    w.size = size;
    w.kept = kept;
    if (trace) w.traced = &trace->reads, w.grows = true;
    if (!w.whole_file() && w.why.empty()) w.why = "unreadable structure";
    std::sort(w.checked_strings.begin(), w.checked_strings.end());
    checked.swap(w.checked_strings);
    if (trace) trace->met_end = w.met_end, trace->size = w.size;
    return w.why;
}

// The runs read merged where they overlap or touch; false when two reads of the same bytes
// disagree (the file was written while it was checked).
bool merged(hdf5_checked_bytes &runs) {
    std::sort(runs.begin(), runs.end(),
              [](const hdf5_read_run &a, const hdf5_read_run &b) { return a.offset < b.offset; });
    size_t last = 0;
    for (size_t i = 1; i < runs.size(); i++) {
        hdf5_read_run &m = runs[last], &r = runs[i];
        const uint64_t end = m.offset + m.bytes.size(), r_end = r.offset + r.bytes.size();
        if (r.offset > end) {
            // a vector moved onto itself would come out empty
            if (++last != i) runs[last] = std::move(r);
            continue;
        }
        const uint64_t common = std::min(end, r_end) - r.offset;
        if (common != 0 &&
            memcmp(m.bytes.data() + (r.offset - m.offset), r.bytes.data(), size_t(common)) != 0)
            return false;
        if (r_end > end)
            m.bytes.insert(m.bytes.end(), r.bytes.begin() + ptrdiff_t(end - r.offset),
                           r.bytes.end());
    }
    if (!runs.empty()) runs.resize(last + 1);
    return true;
}

} // namespace

std::string hdf5_structure_fault(const unsigned char *image, size_t size) {
    std::vector<uint64_t> checked;
    return structure_fault(image, -1, size, checked);
}

std::string hdf5_descriptor_fault(int fd, const struct stat &st, std::vector<uint64_t> &checked,
                                  std::shared_ptr<const hdf5_checked_bytes> *seen,
                                  hdf5_walk_trace *trace) {
    // cache: the files found sound last, with their data sets of walked variable-length
    // elements and the bytes read (a master file is opened again for every frame, and so is
    // each data file its links lead to); a file changed since has another size, time or inode
    struct sound_file {
        dev_t dev;
        ino_t ino;
        off_t size;
        timespec mtime, ctime;
        std::vector<uint64_t> checked;
        std::shared_ptr<const hdf5_checked_bytes> seen;
    };
    static std::vector<sound_file> sound;
    static size_t next_slot = 0;
    constexpr size_t slots = 16;
    constexpr uint64_t max_cached_bytes = uint64_t(1) << 22; // kept bytes of a cached file
    auto same_time = [](const timespec &a, const timespec &b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    if (trace) *trace = {};
    for (const sound_file &s : sound) {
        if (s.dev == st.st_dev && s.ino == st.st_ino && s.size == st.st_size &&
            same_time(s.mtime, st.st_mtim) && same_time(s.ctime, st.st_ctim)) {
            checked = s.checked;
            if (seen) *seen = s.seen;
            return {};
        }
    }
    auto kept = std::make_shared<hdf5_checked_bytes>();
    std::string why =
        structure_fault(nullptr, fd, uint64_t(st.st_size), checked, kept.get(), trace);
    if (why.empty() && !merged(*kept)) {
        why = "written to while it was checked";
        if (trace) trace->disagreed = true;
    }
    uint64_t kept_bytes = 0;
    for (const hdf5_read_run &r : *kept)
        kept_bytes += r.bytes.size();
    if (why.empty() && seen) *seen = kept;
    if (why.empty() && kept_bytes <= max_cached_bytes) {
        sound_file s{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, checked, kept};
        if (sound.size() < slots)
            sound.push_back(std::move(s));
        else
            sound[next_slot++ % slots] = std::move(s);
    }
    return why;
}

int hdf5_file_sound(const char *path, const unsigned char *image, size_t size) {
    std::string why;
    std::vector<uint64_t> checked;
    hdf5_checked_strings.clear();
    if (image) {
        why = structure_fault(image, -1, size, checked);
    } else {
        int not_regular = 0;
        unique_fd fd(open_regular_file(path, &not_regular));
        if (fd.fd < 0 && not_regular) { // the library would wait on a FIFO for ever
            say("Ryzo: %s is not a file\n", path);
            return 0;
        }
        if (fd.fd < 0) return 1; // the library reports what it can not open
        struct stat st = {};
        if (fstat(fd.fd, &st) != 0) return 1;
        why = hdf5_descriptor_fault(fd.fd, st, checked);
    }
    if (why.empty()) {
        hdf5_checked_strings = std::move(checked);
        return 1;
    }
    say("Ryzo: damaged HDF5 file: %s: %s\n", path, why.c_str());
    return 0;
}

bool hdf5_walk_moved(const hdf5_walk_trace &trace, int fd) {
    if (trace.disagreed) return true;
    for (const hdf5_walk_trace::stretch &r : trace.reads) {
        uint64_t now = 0;
        if (!hdf5_file_digest(fd, r.at, size_t(r.bytes), &now) || now != r.digest) return true;
    }
    struct stat st;
    return trace.met_end && (fstat(fd, &st) != 0 || uint64_t(st.st_size) != trace.size);
}

hid_t hdf5_checked_link_access(hid_t file) {
    // The library opens an external link's target with the access list of the file holding
    // the link, unless the link access names one: a file opened through the checked driver
    // hands that driver on, a file in memory has none of its own to hand on. A list is named
    // only where it is needed: the library keeps the copy of the access list that a failed
    // data set open took, and at exit it would free the named list twice.
    h5_handle dapl(H5Pcreate(H5P_DATASET_ACCESS), H5Pclose);
    if (dapl < 0) return -1;
    if (!hdf5_opened_checked(file, nullptr)) {
        h5_handle fapl(hdf5_checked_file_access(), H5Pclose);
        if (fapl < 0 || H5Pset_elink_fapl(dapl, fapl) < 0) return -1;
    }
    const hid_t id = dapl.id;
    dapl.id = -1;
    return id;
}

// External raw storage is read by hdf5_read_data from descriptors opened and checked there;
// the library's own search for those files is never used.
hid_t hdf5_checked_data_access(hid_t file) { return hdf5_checked_link_access(file); }
