// The file driver that every HDF5 file of an image is opened with: the file itself, the targets
// of its external links and the sources of its virtual data sets, whichever candidate name the
// library settles on. It opens without waiting (a FIFO would hold the open for ever), takes only
// regular files, and runs the structure checks on the very descriptor it then reads from; the
// structures as they were read then are what the library is handed, so what is checked is what
// the library reads. While a data set is read, the files its sources were found in are the only
// files it hands out: the checks hold them open, and it hands out the held file for the name it
// was found under without opening the name again, nor letting the library follow the name
// through its links once more. It never writes.
#include "formats/formats.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <type_traits>

namespace {

// One open file; the library's part comes first, as the driver interface wants.
struct checked_file {
    H5FD_t pub;
    int fd = -1;
    haddr_t eoa = 0, eof = 0;                       // eof: the file's size when it was opened
    std::string name;                               // as opened, for messages
    std::shared_ptr<const hdf5_checked_bytes> seen; // what the structure checks read
    dev_t dev = 0;
    ino_t ino = 0;
    std::vector<uint64_t> checked_strings; // as hdf5_checked_strings, for this file
    struct stat checked = {};              // the file's status when it was opened and checked
    bool swmr = false; // opened for SWMR reading while a writer holds it: it grows as it is read
};
static_assert(std::is_standard_layout_v<checked_file>);

// Largest address a file offset can hold.
constexpr haddr_t max_address = (haddr_t(1) << (8 * sizeof(off_t) - 1)) - 1;

// The files open through the driver, to find one by the handle it hands out. Never destroyed:
// the library closes its files at exit, and the order against static destructors is not ours.
std::vector<checked_file *> &open_files = *new std::vector<checked_file *>;

checked_file *own(H5FD_t *f) { return reinterpret_cast<checked_file *>(f); }
const checked_file *own(const H5FD_t *f) { return reinterpret_cast<const checked_file *>(f); }

// A name a source of the data set to read was looked up under: the file found there, held
// open by the checks, or none when the name was passed over (nothing was there).
struct held_name {
    std::string name;
    const checked_file *file = nullptr;
};
std::vector<held_name> &held_names = *new std::vector<held_name>;
bool source_read_under_way = false;

// A failed open of a file that is there is worth a line; a name with nothing behind it is one
// of the places the library tries in turn.
bool missing(int error) { return error == ENOENT || error == ENOTDIR; }

// The files refused with a line since the driver was told to forget them (a new load, a new
// open): the library tries one file under several names, and it is named once. Each is kept
// by its identity, or by its absolute name when it has none to be had.
std::vector<std::string> &refusals_said = *new std::vector<std::string>;

// While a caller names a refused file in one line of its own, the driver keeps the reason it
// gives for the first file it refuses, as the words that follow that file's name.
bool keep_refusals = false;
std::string &kept_refusal = *new std::string;

std::string identity_key(dev_t dev, ino_t ino) {
    return std::to_string(dev) + ":" + std::to_string(ino);
}

// The key of the file at name (st: its status, when known).
std::string refusal_key(const char *name, const struct stat *st = nullptr) {
    struct stat own;
    if (!st && stat(name, &own) == 0) st = &own;
    char cwd[PATH_MAX];
    if (st) return identity_key(st->st_dev, st->st_ino);
    if (name[0] == '/' || !getcwd(cwd, sizeof cwd)) return name;
    return std::string(cwd) + "/" + name;
}

// A refused file (key: refusal_key's), counted: the line is said, or while refusals are kept
// the words are kept, the first time the file is refused.
void refusal(const std::string &key, const char *line, const char *words) {
    hdf5_driver_refusals++;
    if (std::find(refusals_said.begin(), refusals_said.end(), key) != refusals_said.end()) return;
    try {
        refusals_said.push_back(key);
        if (keep_refusals) {
            if (kept_refusal.empty()) kept_refusal = words;
            return;
        }
    } catch (const std::bad_alloc &) {
    }
    say("%s", line);
}

// The same, with the line and the words made by printf-like formats of the same arguments.
template <class... A>
void refusal(const std::string &key, const char *line_format, const char *words_format, A... args) {
    char line[PATH_MAX + 200], words[PATH_MAX + 200];
    snprintf(line, sizeof line, line_format, args...);
    snprintf(words, sizeof words, words_format, args...);
    refusal(key, line, words);
}

bool same_time(const timespec &a, const timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// True when the bytes of a file may differ between its status then and now: its size or its
// modification time changed, or its change time while it kept as many names (adding or
// removing a name changes only that, and the open file reads as before). A file a writer
// extends (SWMR) grows while it is read, and only a shrink counts; the library checks the rest.
bool bytes_changed(const struct stat &then, const struct stat &now, bool swmr) {
    if (swmr) return now.st_size < then.st_size;
    return now.st_size != then.st_size || !same_time(now.st_mtim, then.st_mtim) ||
           (!same_time(now.st_ctim, then.st_ctim) && now.st_nlink == then.st_nlink);
}

// The file the driver opened by name last, as it was then: a name that no longer leads to it
// unchanged has moved on since.
struct stat last_opened = {};

// The file, registered among the open files, or null when there is no memory for it.
checked_file *registered(unique_fd &fd, const struct stat &st, const char *name,
                         std::vector<uint64_t> &&checked,
                         std::shared_ptr<const hdf5_checked_bytes> seen) {
    checked_file *f = new (std::nothrow) checked_file;
    if (!f) return nullptr;
    try {
        f->name = name;
        open_files.push_back(f);
    } catch (const std::bad_alloc &) {
        delete f;
        return nullptr;
    }
    f->fd = fd.fd;
    fd.fd = -1;
    f->eof = haddr_t(st.st_size);
    f->dev = st.st_dev;
    f->ino = st.st_ino;
    f->checked_strings = std::move(checked);
    f->seen = std::move(seen);
    f->checked = st;
    return f;
}

// During a read: the held file for a name it was found under, on a descriptor of its own; any
// other file is refused, since the data-set rules were not applied to it. A name with nothing
// behind it is passed over, as it was when the sources were checked.
H5FD_t *open_held(const char *name) {
    const checked_file *found = nullptr;
    bool sound = true; // every lookup of the name found this one file
    for (const held_name &h : held_names) {
        if (h.name != name) continue;
        if (!h.file || (found && (found->dev != h.file->dev || found->ino != h.file->ino)))
            sound = false;
        found = h.file ? h.file : found;
    }
    if (!found || !sound) {
        struct stat st;
        if (stat(name, &st) != 0 && missing(errno)) return nullptr;
        refusal(refusal_key(name, &st),
                "Ryzo: data file %s was not checked before the read; not read\n",
                "was not checked before the read", name);
        return nullptr;
    }
    // The name is not looked at again: while sources are read the library is not told that
    // the files are POSIX files, so it does not follow a link to compare its target with the
    // held file (which would fail, and fill the source in quietly, when the link has moved).
    unique_fd fd(fcntl(found->fd, F_DUPFD_CLOEXEC, 0));
    const int error = fd.fd < 0 ? errno : ENOMEM;
    std::vector<uint64_t> checked;
    checked_file *f = nullptr;
    if (fd.fd >= 0) {
        try {
            checked = found->checked_strings;
            f = registered(fd, found->checked, name, std::move(checked), found->seen);
        } catch (const std::bad_alloc &) {
        }
    }
    if (!f) {
        refusal(identity_key(found->dev, found->ino), "Ryzo: can not open %s: %s\n",
                "can not be opened (%.0s%s)", name, strerror(error));
        return nullptr;
    }
    f->swmr = found->swmr;
    return &f->pub;
}

H5FD_t *checked_open(const char *name, unsigned flags, hid_t, haddr_t maxaddr) {
    if (flags & (H5F_ACC_RDWR | H5F_ACC_TRUNC | H5F_ACC_CREAT | H5F_ACC_EXCL)) return nullptr;
    if (!name || !*name || maxaddr == 0 || (maxaddr != HADDR_UNDEF && maxaddr > max_address))
        return nullptr;
    if (source_read_under_way) return open_held(name);
    int not_regular = 0;
    unique_fd fd(open_regular_file(name, &not_regular));
    if (fd.fd < 0) {
        // The library tries several names for a file another one points to; only a name that
        // is there and is refused is worth a line.
        const int error = errno;
        if (not_regular) {
            refusal(refusal_key(name), "Ryzo: %s is not a file\n", "is not a regular file%.0s",
                    name);
        } else if (!missing(error)) {
            refusal(refusal_key(name), "Ryzo: can not open %s: %s\n", "can not be opened (%.0s%s)",
                    name, strerror(error));
            hdf5_driver_open_error = error;
        } else {
            hdf5_driver_missing++;
        }
        return nullptr;
    }
    struct stat st;
    if (fstat(fd.fd, &st) != 0) return nullptr;
    // A file read while a writer extends it (SWMR) is read as it is now: the writer rewrites
    // its structures in place as it appends, and the library follows with its own checksums
    // and retries. Such a file grows while it is read; only a shrink is a change.
    const bool swmr = (flags & H5F_ACC_SWMR_READ) && hdf5_swmr_writer_holds(fd.fd);
    std::vector<uint64_t> checked;
    std::shared_ptr<const hdf5_checked_bytes> seen;
    const std::string why = hdf5_descriptor_fault(fd.fd, st, checked, &seen);
    if (!why.empty()) {
        // A file cut or written while it was checked is no damaged file.
        struct stat now;
        if (fstat(fd.fd, &now) != 0 || bytes_changed(st, now, swmr))
            refusal(refusal_key(name, &st), "Ryzo: %s changed while it was read; not read\n",
                    "changed while it was read%.0s", name);
        else
            refusal(refusal_key(name, &st), "Ryzo: damaged HDF5 file: %s: %s\n",
                    "is not a sound HDF5 file (%.0s%s)", name, why.c_str());
        return nullptr;
    }
    if (swmr) seen.reset();
    checked_file *f = registered(fd, st, name, std::move(checked), std::move(seen));
    if (!f) return nullptr;
    f->swmr = swmr;
    last_opened = st;
    hdf5_driver_opens++;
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

// With a POSIX handle the library follows a file's name through its links when it opens the
// file, for the folder it looks in last for the files this one names; it fails the open when
// the link's target is not the open file.
constexpr unsigned long posix_handle = H5FD_FEAT_POSIX_COMPAT_HANDLE;

herr_t checked_query(const H5FD_t *, unsigned long *flags) {
    if (flags)
        *flags = H5FD_FEAT_AGGREGATE_METADATA | H5FD_FEAT_ACCUMULATE_METADATA |
                 H5FD_FEAT_DATA_SIEVE | H5FD_FEAT_AGGREGATE_SMALLDATA | H5FD_FEAT_SUPPORTS_SWMR_IO |
                 H5FD_FEAT_DEFAULT_VFD_COMPATIBLE | (source_read_under_way ? 0 : posix_handle);
    return 0;
}

// Where what may be read of a file ends: a file a SWMR writer holds ends where it ends now (the
// writer does not state its end again as it appends); any other where its superblock states.
uint64_t readable_end(const checked_file *f) {
    struct stat now;
    if (!f->swmr) return f->eoa;
    return fstat(f->fd, &now) == 0 ? uint64_t(now.st_size) : f->eof;
}

// The library bounds its addresses by this, and some reads (contiguous data it reads through
// its sieve buffer, which past this end it leaves as zeros without asking for the bytes). For a
// held file it is never below the stated end, so that a read there reaches checked_read, which
// refuses what the file does not hold.
haddr_t checked_get_eoa(const H5FD_t *file, H5FD_mem_t) {
    const checked_file *f = own(file);
    return f->swmr ? std::max(f->eoa, readable_end(f)) : f->eoa;
}

herr_t checked_set_eoa(H5FD_t *file, H5FD_mem_t, haddr_t addr) {
    own(file)->eoa = addr;
    return 0;
}

haddr_t checked_get_eof(const H5FD_t *file, H5FD_mem_t) { return own(file)->eof; }

// The descriptor, as a POSIX driver hands it out. While it opens a file, the library asks for
// it only to follow the file's name through its links.
herr_t checked_get_handle(H5FD_t *file, hid_t, void **handle) {
    if (!handle) return -1;
    *handle = &own(file)->fd;
    hdf5_driver_handles_given++;
    return 0;
}

// Puts back, over bytes [addr, addr + size) at out, those the structure checks read there, as
// they read them (the structures found sound are what the library parses, whatever has been
// written over them since); with copy_only, only when they cover the whole range: true then.
bool as_checked(const checked_file *f, haddr_t addr, size_t size, unsigned char *out,
                bool copy_only) {
    if (!f->seen || size == 0) return false;
    const hdf5_checked_bytes &runs = *f->seen;
    const uint64_t end = addr + size;
    // The first run that ends past addr; runs neither overlap nor touch.
    const auto first =
        std::partition_point(runs.begin(), runs.end(), [addr](const hdf5_read_run &x) {
            return x.offset + x.bytes.size() <= addr;
        });
    if (copy_only &&
        (first == runs.end() || first->offset > addr || first->offset + first->bytes.size() < end))
        return false;
    for (auto r = first; r != runs.end() && r->offset < end; ++r) {
        const uint64_t lo = std::max<uint64_t>(addr, r->offset);
        const uint64_t hi = std::min<uint64_t>(end, r->offset + r->bytes.size());
        memcpy(out + (lo - addr), r->bytes.data() + (lo - r->offset), size_t(hi - lo));
    }
    return true;
}

// While a data set of a file a writer holds is read: each stretch of its data read (never the
// structures, which the writer rewrites as it appends), with a checksum of the bytes given, to
// compare with what the file holds when the read is done. lost: one could not be kept.
struct watched_read {
    const checked_file *file;
    haddr_t addr;
    size_t size;
    uLong crc;
};
bool watching_reads = false, watch_lost = false;
std::vector<watched_read> &watched_reads = *new std::vector<watched_read>;

// A read fails where the file holds no bytes: past its end, or past the end it had when it was
// opened when it has been cut since. Bytes the checks read come as they read them.
herr_t checked_read(H5FD_t *file, H5FD_mem_t type, hid_t, haddr_t addr, size_t size, void *buffer) {
    const checked_file *f = own(file);
    if (addr == HADDR_UNDEF || addr > max_address || size > max_address - addr) return -1;
    auto *out = static_cast<unsigned char *>(buffer);
    if (as_checked(f, addr, size, out, true)) return 0;
    const haddr_t first = addr;
    const size_t wanted = size;
    // A failed read is counted as a refusal: the library fills in a virtual source it could not
    // read with the fill value, and the read of the image must fail instead.
    auto failed = [f](const char *why, unsigned long long at) {
        refusal(identity_key(f->dev, f->ino), "Ryzo: %s %s at byte %llu\n", "%.0s%s at byte %llu",
                f->name.c_str(), why, at);
        return -1;
    };
    // Reading for SWMR, the library no longer holds addresses to the end of allocation (a file
    // a writer extends is longer than its superblock said); a file no writer holds keeps it.
    if (!f->swmr && addr + size > f->eoa)
        return failed("is read past the end its superblock states", addr);
    while (size > 0) {
        const ssize_t got = pread(f->fd, out, size, off_t(addr));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return failed(strerror(errno), addr);
        if (got == 0)
            return failed(addr < f->eof ? "has been cut short since it was opened"
                                        : "is read past its end",
                          addr);
        out += got;
        addr += haddr_t(got);
        size -= size_t(got);
    }
    (void)as_checked(f, first, wanted, static_cast<unsigned char *>(buffer), false);
    if (watching_reads && f->swmr && type == H5FD_MEM_DRAW) {
        try {
            watched_reads.push_back(
                {f, first, wanted, crc32_z(0, static_cast<const unsigned char *>(buffer), wanted)});
        } catch (const std::bad_alloc &) {
            watch_lost = true;
        }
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

int hdf5_swmr_file(hid_t file) {
    void *handle = nullptr;
    if (!hdf5_opened_checked(file, nullptr) || H5Fget_vfd_handle(file, H5P_DEFAULT, &handle) < 0)
        return 0;
    for (const checked_file *f : open_files)
        if (&f->fd == handle) return f->swmr ? 1 : 0;
    return 0;
}

int hdf5_stored_inside(hid_t file, uint64_t at, uint64_t bytes, const char *dset) {
    void *handle = nullptr;
    if (!hdf5_opened_checked(file, nullptr) || H5Fget_vfd_handle(file, H5P_DEFAULT, &handle) < 0)
        return 1;
    for (const checked_file *f : open_files) {
        if (&f->fd != handle) continue;
        const uint64_t end = readable_end(f);
        if (at <= end && bytes <= end - at) return 1;
        const char *past = f->swmr ? "the end of the file" : "the end its superblock states";
        refusal(identity_key(f->dev, f->ino),
                "Ryzo: damaged HDF5 file: %s: data set %s is stored past %s\n",
                "is not a sound HDF5 file (%.0sdata set %s is stored past %s)", f->name.c_str(),
                dset, past);
        return 0;
    }
    return 1;
}

int hdf5_hold_source_file(hid_t file, const std::string &found_as,
                          const std::vector<std::string> &passed_over, hdf5_file_identity &id) {
    void *handle = nullptr;
    const checked_file *held = nullptr;
    if (hdf5_opened_checked(file, nullptr) && H5Fget_vfd_handle(file, H5P_DEFAULT, &handle) >= 0)
        for (const checked_file *f : open_files)
            if (&f->fd == handle) held = f;
    if (!held) return -1;
    id = {held->dev, held->ino};
    try {
        for (const std::string &name : passed_over)
            held_names.push_back({name, nullptr});
        held_names.push_back({found_as, held});
    } catch (const std::bad_alloc &) {
        return -1;
    }
    return 1;
}

void hdf5_forget_source_files() { held_names.clear(); }

void hdf5_driver_forget_refusals() { refusals_said.clear(); }

void hdf5_driver_keep_refusals(bool on) {
    keep_refusals = on;
    kept_refusal.clear();
}

std::string hdf5_driver_kept_refusal() { return kept_refusal; }

int hdf5_files_unchanged() {
    int unchanged = 1;
    for (const checked_file *f : open_files) {
        struct stat now;
        if (fstat(f->fd, &now) == 0 && !bytes_changed(f->checked, now, f->swmr)) continue;
        refusal(identity_key(f->dev, f->ino), "Ryzo: %s changed while it was read; not read\n",
                "changed while it was read%.0s", f->name.c_str());
        unchanged = 0;
    }
    return unchanged;
}

int hdf5_open_file_changed() {
    for (const checked_file *f : open_files) {
        struct stat now;
        if (fstat(f->fd, &now) != 0 || bytes_changed(f->checked, now, f->swmr)) return 1;
    }
    return 0;
}

int hdf5_driver_name_moved(const char *path) {
    struct stat now;
    if (stat(path, &now) != 0) return 1;
    // A name removed and put back changes the file's change time alone; a writer's bytes (a
    // file a SWMR writer holds) change its modification time too.
    return now.st_dev != last_opened.st_dev || now.st_ino != last_opened.st_ino ||
           (!same_time(now.st_ctim, last_opened.st_ctim) &&
            same_time(now.st_mtim, last_opened.st_mtim));
}

void hdf5_reading_sources(bool on) {
    source_read_under_way = on;
    // The library takes a file's features when it opens it; the held files were opened before.
    for (checked_file *f : open_files)
        f->pub.feature_flags =
            on ? f->pub.feature_flags & ~posix_handle : f->pub.feature_flags | posix_handle;
}

int hdf5_driver_has_open(const hdf5_file_identity &id) {
    for (const checked_file *f : open_files)
        if (f->dev == id.dev && f->ino == id.ino) return 1;
    return 0;
}

int hdf5_driver_file_identity(hid_t file, hdf5_file_identity &id) {
    void *handle = nullptr;
    if (!hdf5_opened_checked(file, nullptr) || H5Fget_vfd_handle(file, H5P_DEFAULT, &handle) < 0)
        return 0;
    for (const checked_file *f : open_files)
        if (&f->fd == handle) {
            id = {f->dev, f->ino};
            return 1;
        }
    return 0;
}

void hdf5_driver_refuse_damaged(const char *path, const char *why) {
    refusal(refusal_key(path), "Ryzo: damaged HDF5 file: %s: %s\n",
            "is not a sound HDF5 file (%.0s%s)", path, why);
}

void hdf5_driver_watch_reads(bool on) {
    watching_reads = on;
    if (on) watched_reads.clear(), watch_lost = false;
}

int hdf5_driver_watched_reads_unchanged() {
    if (watch_lost) return 0;
    unsigned char block[65536];
    for (const watched_read &r : watched_reads) {
        if (std::find(open_files.begin(), open_files.end(), r.file) == open_files.end()) return 0;
        uLong crc = 0;
        for (size_t done = 0; done < r.size;) {
            const ssize_t got = pread(r.file->fd, block, std::min(sizeof block, r.size - done),
                                      off_t(r.addr + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return 0;
            crc = crc32_z(crc, block, size_t(got));
            done += size_t(got);
        }
        if (crc != r.crc) return 0;
    }
    return 1;
}

int hdf5_driver_writer_let_go() {
    for (const checked_file *f : open_files)
        if (f->swmr && !hdf5_swmr_writer_holds(f->fd)) return 1;
    return 0;
}
