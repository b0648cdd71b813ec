// Structure checks on an HDF5 file's bytes, made before the library opens it. The library
// trusts what it reads from the file: counts, sizes and offsets in its metadata decide what it
// allocates, copies and walks, so a file whose structures reach outside the file, outside their
// own blocks or beyond their capacity is refused. The walk itself is in hdf5_walk_*.cpp; here are
// its entry points and the access lists that check a file before a link leads the library there.
#include "formats/formats.hpp"
#include "formats/hdf5_walk.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using hdf5_walk::walker;

// Why the file's structures can not be trusted, or empty; checked gets the headers of the data
// sets whose variable-length elements were all walked, sorted.
std::string structure_fault(const unsigned char *image, int fd, uint64_t size,
                            std::vector<uint64_t> &checked) {
    walker w;
    w.image = image;
    w.fd = fd;
    w.size = size;
    if (!w.whole_file() && w.why.empty()) w.why = "unreadable structure";
    std::sort(w.checked_strings.begin(), w.checked_strings.end());
    checked.swap(w.checked_strings);
    return w.why;
}

} // namespace

std::string hdf5_structure_fault(const unsigned char *image, size_t size) {
    std::vector<uint64_t> checked;
    return structure_fault(image, -1, size, checked);
}

int hdf5_file_sound(const char *path, const unsigned char *image, size_t size) {
    // cache: the file found sound last (a master file is opened again for every frame), and
    // its data sets of walked variable-length elements
    static struct stat last_sound = {};
    static std::vector<uint64_t> last_checked;
    std::string why;
    std::vector<uint64_t> checked;
    hdf5_checked_strings.clear();
    if (image) {
        why = structure_fault(image, -1, size, checked);
        if (why.empty()) hdf5_checked_strings = std::move(checked);
    } else {
        int not_regular = 0;
        const int fd = open_regular_file(path, &not_regular);
        if (fd < 0 && not_regular) { // the library would wait on a FIFO for ever
            fprintf(stderr, "Ryzo: %s is not a file\n", path);
            fflush(stderr);
            return 0;
        }
        if (fd < 0) return 1; // the library reports what it can not open
        struct stat st = {};
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_ino == last_sound.st_ino &&
            st.st_dev == last_sound.st_dev && st.st_size == last_sound.st_size &&
            st.st_mtim.tv_sec == last_sound.st_mtim.tv_sec &&
            st.st_mtim.tv_nsec == last_sound.st_mtim.tv_nsec) {
            close(fd);
            hdf5_checked_strings = last_checked;
            return 1;
        }
        const off_t end = lseek(fd, 0, SEEK_END);
        why = end < 0 ? std::string() : structure_fault(nullptr, fd, uint64_t(end), checked);
        close(fd);
        if (why.empty()) hdf5_checked_strings = checked;
        if (why.empty() && S_ISREG(st.st_mode)) last_sound = st, last_checked = std::move(checked);
    }
    if (why.empty()) return 1;
    fprintf(stderr, "Ryzo: damaged HDF5 file: %s: %s\n", path, why.c_str());
    fflush(stderr);
    return 0;
}

namespace {

// Before the library follows an external link, every file it may open for it (the name as
// given, and beside the file that holds the link) is checked.
herr_t check_external_file(const char *parent_file, const char *, const char *child_file,
                           const char *, unsigned *, hid_t, void *) {
    std::vector<std::string> names{child_file};
    const std::string parent = parent_file ? parent_file : "";
    const size_t slash = parent.rfind('/');
    if (slash != std::string::npos) {
        const std::string dir = parent.substr(0, slash + 1);
        const char *base = strrchr(child_file, '/');
        if (child_file[0] != '/') names.push_back(dir + child_file);
        if (base) names.push_back(dir + (base + 1));
    }
    for (const std::string &name : names)
        if (access(name.c_str(), F_OK) == 0 && !hdf5_file_sound(name.c_str(), nullptr, 0))
            return -1;
    return 0;
}

} // namespace

hid_t hdf5_checked_link_access() {
    const hid_t dapl = H5Pcreate(H5P_DATASET_ACCESS);
    if (dapl >= 0 && H5Pset_elink_cb(dapl, check_external_file, nullptr) < 0) {
        H5Pclose(dapl);
        return -1;
    }
    return dapl;
}

hid_t hdf5_checked_data_access() {
    const hid_t dapl = hdf5_checked_link_access();
    // Without a prefix the library looks for external raw storage in the current folder.
    if (dapl >= 0 && H5Pset_efile_prefix(dapl, "${ORIGIN}") < 0) {
        H5Pclose(dapl);
        return -1;
    }
    return dapl;
}
