// The file driver that every HDF5 file of an image is opened with: the file itself, the targets
// of its external links and the sources of its virtual data sets, whichever candidate name the
// library settles on. It opens without waiting (a FIFO would hold the open for ever), takes only
// regular files, and runs the structure checks on the very descriptor it then reads from, so
// what is checked is what the library reads. It never writes.
#include "formats/formats.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <type_traits>

namespace {

// One open file; the library's part comes first, as the driver interface wants.
struct checked_file {
    H5FD_t pub;
    int fd = -1;
    haddr_t eoa = 0, eof = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    std::vector<uint64_t> checked_strings; // as hdf5_checked_strings, for this file
};
static_assert(std::is_standard_layout_v<checked_file>);

// Largest address a file offset can hold.
constexpr haddr_t max_address = (haddr_t(1) << (8 * sizeof(off_t) - 1)) - 1;

// The files open through the driver, to find one by the handle it hands out. Never destroyed:
// the library closes its files at exit, and the order against static destructors is not ours.
std::vector<checked_file *> &open_files = *new std::vector<checked_file *>;

checked_file *own(H5FD_t *f) { return reinterpret_cast<checked_file *>(f); }
const checked_file *own(const H5FD_t *f) { return reinterpret_cast<const checked_file *>(f); }

H5FD_t *checked_open(const char *name, unsigned flags, hid_t, haddr_t maxaddr) {
    if (flags & (H5F_ACC_RDWR | H5F_ACC_TRUNC | H5F_ACC_CREAT | H5F_ACC_EXCL)) return nullptr;
    if (!name || !*name || maxaddr == 0 || (maxaddr != HADDR_UNDEF && maxaddr > max_address))
        return nullptr;
    int not_regular = 0;
    unique_fd fd(open_regular_file(name, &not_regular));
    if (fd.fd < 0) {
        // The library tries several names for a file another one points to; only a name that
        // is there and is refused is worth a line.
        if (not_regular) {
            say("Ryzo: %s is not a file\n", name);
            hdf5_driver_refusals++;
        }
        return nullptr;
    }
    struct stat st;
    if (fstat(fd.fd, &st) != 0) return nullptr;
    std::vector<uint64_t> checked;
    const std::string why = hdf5_descriptor_fault(fd.fd, st, checked);
    if (!why.empty()) {
        say("Ryzo: damaged HDF5 file: %s: %s\n", name, why.c_str());
        hdf5_driver_refusals++;
        return nullptr;
    }
    checked_file *f = new (std::nothrow) checked_file;
    if (!f) return nullptr;
    f->fd = fd.fd;
    fd.fd = -1;
    f->eof = haddr_t(st.st_size);
    f->dev = st.st_dev;
    f->ino = st.st_ino;
    f->checked_strings = std::move(checked);
    try {
        open_files.push_back(f);
    } catch (const std::bad_alloc &) {
        close(f->fd);
        delete f;
        return nullptr;
    }
    return &f->pub;
}

herr_t checked_close(H5FD_t *file) {
    checked_file *f = own(file);
    open_files.erase(std::remove(open_files.begin(), open_files.end(), f), open_files.end());
    const int rc = close(f->fd);
    delete f;
    return rc == 0 ? 0 : -1;
}

int checked_cmp(const H5FD_t *a, const H5FD_t *b) {
    const checked_file *x = own(a), *y = own(b);
    if (x->dev != y->dev) return x->dev < y->dev ? -1 : 1;
    if (x->ino != y->ino) return x->ino < y->ino ? -1 : 1;
    return 0;
}

herr_t checked_query(const H5FD_t *, unsigned long *flags) {
    if (flags)
        *flags = H5FD_FEAT_AGGREGATE_METADATA | H5FD_FEAT_ACCUMULATE_METADATA |
                 H5FD_FEAT_DATA_SIEVE | H5FD_FEAT_AGGREGATE_SMALLDATA | H5FD_FEAT_SUPPORTS_SWMR_IO |
                 H5FD_FEAT_DEFAULT_VFD_COMPATIBLE |
                 H5FD_FEAT_POSIX_COMPAT_HANDLE; // the library then follows the file's links
                                                // for the folder it looks in last
    return 0;
}

haddr_t checked_get_eoa(const H5FD_t *file, H5FD_mem_t) { return own(file)->eoa; }

herr_t checked_set_eoa(H5FD_t *file, H5FD_mem_t, haddr_t addr) {
    own(file)->eoa = addr;
    return 0;
}

haddr_t checked_get_eof(const H5FD_t *file, H5FD_mem_t) { return own(file)->eof; }

// The descriptor, as a POSIX driver hands it out.
herr_t checked_get_handle(H5FD_t *file, hid_t, void **handle) {
    if (!handle) return -1;
    *handle = &own(file)->fd;
    return 0;
}

// Bytes past the end of the file read as zeros, as with the library's own POSIX driver (a file
// that a writer still extends).
herr_t checked_read(H5FD_t *file, H5FD_mem_t, hid_t, haddr_t addr, size_t size, void *buffer) {
    const checked_file *f = own(file);
    if (addr == HADDR_UNDEF || addr > max_address || size > max_address - addr) return -1;
    auto *out = static_cast<unsigned char *>(buffer);
    while (size > 0) {
        const ssize_t got = pread(f->fd, out, size, off_t(addr));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) {
            memset(out, 0, size);
            break;
        }
        out += got;
        addr += haddr_t(got);
        size -= size_t(got);
    }
    return 0;
}

herr_t checked_write(H5FD_t *, H5FD_mem_t, hid_t, haddr_t, size_t, const void *) { return -1; }

const H5FD_class_t checked_class = {
    "ryzo_checked",       // name
    max_address,          // maxaddr
    H5F_CLOSE_WEAK,       // fc_degree
    nullptr,              // terminate
    nullptr,              // sb_size
    nullptr,              // sb_encode
    nullptr,              // sb_decode
    0,                    // fapl_size
    nullptr,              // fapl_get
    nullptr,              // fapl_copy
    nullptr,              // fapl_free
    0,                    // dxpl_size
    nullptr,              // dxpl_copy
    nullptr,              // dxpl_free
    checked_open,         // open
    checked_close,        // close
    checked_cmp,          // cmp
    checked_query,        // query
    nullptr,              // get_type_map
    nullptr,              // alloc
    nullptr,              // free
    checked_get_eoa,      // get_eoa
    checked_set_eoa,      // set_eoa
    checked_get_eof,      // get_eof
    checked_get_handle,   // get_handle
    checked_read,         // read
    checked_write,        // write
    nullptr,              // flush
    nullptr,              // truncate
    nullptr,              // lock
    nullptr,              // unlock
    H5FD_FLMAP_DICHOTOMY, // fl_map
};

// The driver's id, registered on first use (the library keeps it until it shuts down).
hid_t checked_driver() {
    static hid_t id = -1; // cache: the registration
    if (id < 0) id = H5FDregister(&checked_class);
    return id;
}

} // namespace

hid_t hdf5_checked_file_access() {
    const hid_t driver = checked_driver();
    if (driver < 0) return -1;
    h5_handle fapl(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
    if (fapl < 0 || H5Pset_driver(fapl, driver, nullptr) < 0) return -1;
    const hid_t id = fapl.id;
    fapl.id = -1;
    return id;
}

int hdf5_opened_checked(hid_t file, std::vector<uint64_t> *checked) {
    h5_handle fapl(H5Fget_access_plist(file), H5Pclose);
    if (fapl < 0 || H5Pget_driver(fapl) != checked_driver()) return 0;
    void *handle = nullptr;
    if (H5Fget_vfd_handle(file, H5P_DEFAULT, &handle) < 0 || !handle) return 0;
    for (const checked_file *f : open_files) {
        if (&f->fd != handle) continue;
        if (checked) *checked = f->checked_strings;
        return 1;
    }
    return 0;
}
