// The file driver that every HDF5 file of an image is opened with: the file itself, the targets
// of its external links and the sources of its virtual data sets, whichever candidate name the
// library settles on. It opens without waiting (a FIFO would block the open for ever), takes
// only regular files, and runs the structure checks on the very descriptor it then reads from; the
// structures as they were read then are what the library is handed, so what is checked is what
// the library reads. While a data set is read, the files its sources were found in are the only
// files it hands out: the checks keep them open, and it hands out the kept file for the name it
// was found under without opening the name again, nor letting the library follow the name
// through its links once more. While an image is read it keeps one record of what it read
// (where, how many bytes, a digest of them), to tell afterwards whether the bytes the image was
// made of are still what the files hold. It never writes.
#include "formats/hdf5/hdf5.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <new>
#include <type_traits>
#include <unordered_map>

namespace {

// One open file; the library's part comes first, as the driver interface wants.
struct checked_file {
    H5FD_t pub;
    int fd = -1;
    haddr_t eoa = 0, eof = 0;                       // eof: the file's size when it was opened
    std::string name;                               // as opened, for messages
    std::shared_ptr<const hdf5_checked_bytes> seen; // what the structure checks read
    file_identity id; // from the descriptor, when the file was opened and checked
    std::vector<uint64_t> checked_strings; // as hdf5_checked_strings, for this file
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

// What the sources of the data set to read found under a name they were looked up under: the
// file found there, kept open by the checks (none when the name was only passed over, nothing
// being there), and whether every lookup of the name found that one file.
struct kept_name {
    const checked_file *file = nullptr;
    bool sound = true;
};
std::unordered_map<std::string, kept_name> &kept_names =
    *new std::unordered_map<std::string, kept_name>;

// One more lookup of name, which found file (null: nothing there).
void keep_name(const std::string &name, const checked_file *file) {
    kept_name &k = kept_names[name];
    const checked_file *found = k.file;
    if (!file || (found && !same_file(found->id, file->id))) k.sound = false;
    if (file) k.file = file;
}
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

std::string identity_key(uint64_t dev, uint64_t ino) {
    return std::to_string(dev) + ":" + std::to_string(ino);
}
std::string identity_key(const file_identity &id) { return identity_key(id.dev, id.ino); }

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

// A printf-like format filled in, for a refusal's line or words.
std::string filled(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string filled(const char *format, ...) {
    char text[PATH_MAX + 200];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    return text;
}

void refusal(const std::string &key, const std::string &line, const std::string &words) {
    refusal(key, line.c_str(), words.c_str());
}

bool same_time(const timespec &a, const timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// How a file now compares with the file when it was opened and checked.
enum class file_change {
    none,
    // Only its change time moved: a change of mode, owner, extended attributes or names, or a
    // rewrite that put the modification time back (a name added or removed meanwhile moves
    // nothing else either). The bytes a read used are compared with the file's before they
    // count as changed.
    status_only,
    bytes, // its size or modification time changed: its bytes may differ
};

constexpr int held_read_attempts = hdf5_held_read_attempts;

// A file a writer extends (SWMR) grows while it is read, and only a shrink counts; what the
// writer rewrites is told by the bytes a read used.
file_change change_since(const file_identity &then, const file_identity &now, bool swmr) {
    if (swmr) return now.size < then.size ? file_change::bytes : file_change::none;
    if (now.size != then.size || now.mtime_ns != then.mtime_ns) return file_change::bytes;
    return now.ctime_ns != then.ctime_ns ? file_change::status_only : file_change::none;
}

// The change of the file open on fd since then; one that can not be seen is taken for a change
// of its bytes.
file_change change_of(int fd, const file_identity &then, bool swmr) {
    file_identity now;
    if (identity_of_fd(fd, now) < 0) return file_change::bytes;
    return change_since(then, now, swmr);
}

// Tests change a file at a chosen point of a read: with RYZO_TEST_HDF5_STOP set to a list of
// points ("piped", "walk", or the number of a read attempt, as "1,3"; hdf5_test_stop lists
// them), the process stops itself the first time it reaches each, until it is continued
// (SIGCONT). Nothing else reads the variable.
void stop_for_test(const std::string &point) {
    const char *points = getenv("RYZO_TEST_HDF5_STOP");
    if (!points) return;
    static std::string passed = ","; // cache: the points stopped at so far
    const std::string item = "," + point + ",";
    if ((std::string(",") + points + ",").find(item) == std::string::npos ||
        passed.find(item) != std::string::npos)
        return;
    passed += point + ",";
    raise(SIGSTOP);
}

// The file the driver opened by name last, as it was then: a name that no longer leads to it
// unchanged has moved on since.
struct stat last_opened = {};

// The file, registered among the open files, or null when there is no memory for it.
checked_file *registered(unique_fd &fd, const file_identity &id, const char *name,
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
    f->eof = haddr_t(id.size);
    f->id = id;
    f->checked_strings = std::move(checked);
    f->seen = std::move(seen);
    return f;
}

// During a read: the kept file for a name it was found under, on a descriptor of its own; any
// other file is refused, since the data-set rules were not applied to it. A name with nothing
// behind it is passed over, as it was when the sources were checked.
H5FD_t *open_kept(const char *name) {
    const auto h = kept_names.find(name);
    const checked_file *found = h == kept_names.end() ? nullptr : h->second.file;
    if (!found || !h->second.sound) {
        struct stat st;
        if (stat(name, &st) != 0 && missing(errno)) return nullptr;
        refusal(refusal_key(name, &st),
                filled("Ryzo: data file %s was not checked before the read; not read\n", name),
                "was not checked before the read");
        return nullptr;
    }
    // The name is not looked at again: while sources are read the library is not told that
    // the files are POSIX files, so it does not follow a link to compare its target with the
    // kept file (which would fail, and fill the source in quietly, when the link has moved).
    unique_fd fd(fcntl(found->fd, F_DUPFD_CLOEXEC, 0));
    const int error = fd.fd < 0 ? errno : ENOMEM;
    std::vector<uint64_t> checked;
    checked_file *f = nullptr;
    if (fd.fd >= 0) {
        try {
            checked = found->checked_strings;
            f = registered(fd, found->id, name, std::move(checked), found->seen);
        } catch (const std::bad_alloc &) {
        }
    }
    if (!f) {
        refusal(identity_key(found->id),
                filled("Ryzo: can not open %s: %s\n", name, strerror(error)),
                filled("can not be opened (%s)", strerror(error)));
        return nullptr;
    }
    f->swmr = found->swmr;
    return &f->pub;
}

H5FD_t *checked_open(const char *name, unsigned flags, hid_t fapl, haddr_t maxaddr) {
    if (flags & (H5F_ACC_RDWR | H5F_ACC_TRUNC | H5F_ACC_CREAT | H5F_ACC_EXCL)) return nullptr;
    if (!name || !*name || maxaddr == 0 || (maxaddr != HADDR_UNDEF && maxaddr > max_address))
        return nullptr;
    if (source_read_under_way) return open_kept(name);
    int not_regular = 0;
    unique_fd fd(open_regular_file(name, &not_regular));
    if (fd.fd < 0) {
        // The library tries several names for a file another one points to; only a name that
        // is there and is refused is worth a line.
        const int error = errno;
        if (not_regular) {
            refusal(refusal_key(name), filled("Ryzo: %s is not a file\n", name),
                    "is not a regular file");
        } else if (!missing(error)) {
            refusal(refusal_key(name), filled("Ryzo: can not open %s: %s\n", name, strerror(error)),
                    filled("can not be opened (%s)", strerror(error)));
            hdf5_driver_open_error = error;
        } else {
            hdf5_driver_missing++;
        }
        return nullptr;
    }
    struct stat st;
    file_identity id;
    if (fstat(fd.fd, &st) != 0 || identity_of_fd(fd.fd, id) < 0) return nullptr;
    // A file read while a writer extends it (SWMR) is read as it is now: the writer rewrites
    // its structures in place as it appends, and the library follows with its own checksums
    // and retries. Such a file grows while it is read; only a shrink is a change.
    const bool swmr = (flags & H5F_ACC_SWMR_READ) && hdf5_swmr_writer_holds(fd.fd);
    // The library reads the structures of a file a writer holds again when their checksums
    // fail (it may catch one while it is rewritten); a block of any other file is read once.
    // The library (1.10) takes the count from the access list it opens the file with only once
    // the driver has opened it; on a new library version, check that it still does.
    if (fapl >= 0) (void)H5Pset_metadata_read_attempts(fapl, swmr ? held_read_attempts : 1);
    std::vector<uint64_t> checked;
    std::shared_ptr<const hdf5_checked_bytes> seen;
    stop_for_test("walk");
    for (int walks = 1;; walks++) {
        hdf5_walk_trace trace;
        const std::string why =
            hdf5_descriptor_fault(fd.fd, st, checked, &seen, swmr ? &trace : nullptr);
        if (why.empty()) break;
        stop_for_test("walked:" + std::to_string(walks));
        const bool moved = swmr && hdf5_walk_moved(trace, fd.fd);
        // A file cut or written while it was checked is no damaged file. One whose status
        // alone changed meanwhile is checked once more as it is now. In a file a writer holds,
        // a fault in bytes that moved under the walk is the writer at work: it is walked again
        // as the library reads such a file's structures again, and only a fault found in
        // bytes that stayed as they were is the file's.
        const file_change change = change_of(fd.fd, id, swmr);
        const bool again = swmr ? change == file_change::none && moved && walks < held_read_attempts
                                : change == file_change::status_only && walks == 1;
        if (again && fstat(fd.fd, &st) == 0 && identity_of_fd(fd.fd, id) == 1) continue;
        if (change != file_change::none || moved)
            refusal(refusal_key(name, &st),
                    filled("Ryzo: %s changed while it was read; not read\n", name),
                    "changed while it was read");
        else
            refusal(refusal_key(name, &st),
                    filled("Ryzo: damaged HDF5 file: %s: %s\n", name, why.c_str()),
                    filled("is not a sound HDF5 file (%s)", why.c_str()));
        return nullptr;
    }
    if (swmr) seen.reset();
    checked_file *f = registered(fd, id, name, std::move(checked), std::move(seen));
    if (!f) return nullptr;
    f->swmr = swmr;
    last_opened = st;
    hdf5_driver_opens++;
    static int handed = 0; // cache: the files handed to the library so far, for the stop points
    stop_for_test("opened");
    stop_for_test("opened:" + std::to_string(++handed));
    return &f->pub;
}

void judge_closing(const checked_file *f);
void judge_open_closing(const checked_file *f);

herr_t checked_close(H5FD_t *file) {
    checked_file *f = own(file);
    judge_closing(f);
    judge_open_closing(f);
    open_files.erase(std::remove(open_files.begin(), open_files.end(), f), open_files.end());
    const int rc = close(f->fd);
    delete f;
    return rc == 0 ? 0 : -1;
}

int checked_cmp(const H5FD_t *a, const H5FD_t *b) {
    const file_identity &x = own(a)->id, &y = own(b)->id;
    if (x.dev != y.dev) return x.dev < y.dev ? -1 : 1;
    if (x.ino != y.ino) return x.ino < y.ino ? -1 : 1;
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
// file a writer holds it is never below the stated end, so that a read there reaches
// checked_read, which refuses what the file does not hold.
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

// The record of a read: each stretch the driver read from a file (as the file had it, before
// checked bytes were put over it), with a digest, to compare with what the file holds when the
// read is done. Of a file a writer holds only data count: the writer rewrites the structures
// as it appends. A file closed before the end of the read is judged as it closes.
struct recorded_read {
    const checked_file *file;
    haddr_t addr;
    size_t size;
    uint64_t digest;
};
bool recording = false;
std::vector<recorded_read> &record = *new std::vector<recorded_read>;
std::vector<const checked_file *> &record_lost = *new std::vector<const checked_file *>;
int closed_verdict = HDF5_READS_KEPT;           // of the files closed since the record began
bool failed_on_change = false; // the read recorded failed on bytes changed since it read them
std::string &closed_changed = *new std::string; // the name of one whose bytes differ

// The digest of a stretch of bytes: a 64-bit multiply-and-rotate hash of its 8-byte words in
// four lanes, far cheaper than a CRC. Each step is one-to-one in the lane's state for a given
// word and in the word for a given state, so bytes changed in one word always change the
// digest; the writers it watches are no adversaries. Taken in parts: digest_words carries the
// lanes on over whole runs of four words and says how many bytes it took, digest_end takes
// what is left (under 32 bytes) and the stretch's length.
struct digest_lanes {
    uint64_t h[4] = {0, 1, 2, 3};
};
constexpr uint64_t digest_factor = 0x9E3779B97F4A7C15ull;
inline uint64_t digest_step(uint64_t h, const unsigned char *p) {
    uint64_t w;
    memcpy(&w, p, 8);
    h = (h ^ w) * digest_factor;
    return h << 29 | h >> 35;
}
size_t digest_words(digest_lanes &d, const unsigned char *p, size_t n) {
    const size_t runs = n & ~size_t(31);
    for (size_t i = 0; i < runs; i += 32) {
        d.h[0] = digest_step(d.h[0], p + i);
        d.h[1] = digest_step(d.h[1], p + i + 8);
        d.h[2] = digest_step(d.h[2], p + i + 16);
        d.h[3] = digest_step(d.h[3], p + i + 24);
    }
    return runs;
}
uint64_t digest_end(digest_lanes d, const unsigned char *rest, size_t n, uint64_t length) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        d.h[0] = digest_step(d.h[0], rest + i);
    unsigned char last[8] = {};
    if (n > i) memcpy(last, rest + i, n - i);
    uint64_t h = digest_step(d.h[0] ^ length, last);
    for (int k = 1; k < 4; k++)
        h = digest_step(h, reinterpret_cast<const unsigned char *>(&d.h[k]));
    return h;
}
uint64_t digest_of(const unsigned char *p, size_t n) {
    digest_lanes d;
    const size_t taken = digest_words(d, p, n);
    return digest_end(d, p + taken, n - taken, n);
}

// Reads size bytes at addr of the file open on fd into out: 1, or 0 when they are not all there.
int read_all(int fd, unsigned char *out, size_t size, haddr_t addr) {
    while (size > 0) {
        const ssize_t got = pread(fd, out, size, off_t(addr));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return 0;
        out += got;
        addr += haddr_t(got);
        size -= size_t(got);
    }
    return 1;
}

// The digest of the size bytes at addr of the file open on fd, read a block at a time, into
// *digest: 1, or 0 when they are not all there.
int digest_in_file(int fd, haddr_t addr, size_t size, uint64_t *digest) {
    unsigned char block[65536]; // a multiple of 32: only the last block leaves bytes over
    digest_lanes d;
    for (size_t done = 0; done < size;) {
        const size_t take = std::min(sizeof block, size - done);
        if (!read_all(fd, block, take, addr + done)) return 0;
        const size_t taken = digest_words(d, block, take);
        done += take;
        if (done == size) {
            *digest = digest_end(d, block + taken, take - taken, size);
            return 1;
        }
    }
    *digest = digest_end(d, block, 0, 0);
    return 1;
}

// 1 when the file still holds, at each stretch the record kept of it, the bytes it gave then.
int record_holds(const checked_file *f) {
    if (std::find(record_lost.begin(), record_lost.end(), f) != record_lost.end()) return 0;
    for (const recorded_read &r : record) {
        uint64_t now = 0;
        if (r.file == f && (!digest_in_file(f->fd, r.addr, r.size, &now) || now != r.digest))
            return 0;
    }
    return 1;
}

// How what the record kept of f compares with f now (see hdf5_driver_reads_kept); a file whose
// bytes changed is refused, with a line unless quiet.
int judge(const checked_file *f, bool quiet = false) {
    const file_change change = change_of(f->fd, f->id, f->swmr);
    if (change == file_change::bytes) {
        if (!quiet)
            refusal(identity_key(f->id),
                    filled("Ryzo: %s changed while it was read; not read\n", f->name.c_str()),
                    "changed while it was read");
        return HDF5_READS_REFUSED;
    }
    if (change == file_change::none && !f->swmr) return HDF5_READS_KEPT;
    return record_holds(f) ? HDF5_READS_KEPT : HDF5_READ_AGAIN;
}

void judge_closing(const checked_file *f) {
    if (!recording) return;
    const int verdict = judge(f);
    if (verdict == HDF5_READ_AGAIN && closed_changed.empty()) {
        try {
            closed_changed = f->name;
        } catch (const std::bad_alloc &) {
        }
    }
    closed_verdict = std::min(closed_verdict, verdict);
    std::erase_if(record, [f](const recorded_read &r) { return r.file == f; });
    std::erase(record_lost, f);
}

// While the library opens a file (hdf5_driver_watch_open): what it read of the files it opened,
// to tell, when it closes one after a failed open, whether the file moved under the open (a
// writer closing it rewrites its superblock and may extend it). Of files a writer holds too:
// the open reads their structures once.
bool watching_open = false;
bool open_moved = false; // a file closed under the watch had moved since it was opened
std::vector<recorded_read> &open_reads = *new std::vector<recorded_read>;
bool open_reads_lost = false; // no memory to keep one: nothing can be told

void judge_open_closing(const checked_file *f) {
    if (!watching_open) return;
    file_identity now;
    bool moved = open_reads_lost || identity_of_fd(f->fd, now) < 0 || now.size != f->id.size ||
                 now.mtime_ns != f->id.mtime_ns || now.ctime_ns != f->id.ctime_ns;
    for (const recorded_read &r : open_reads) {
        uint64_t digest = 0;
        moved = moved || (r.file == f && (!digest_in_file(f->fd, r.addr, r.size, &digest) ||
                                          digest != r.digest));
    }
    open_moved = open_moved || moved;
    std::erase_if(open_reads, [f](const recorded_read &r) { return r.file == f; });
}

void watch_open_read(const checked_file *f, haddr_t addr, size_t size,
                     const unsigned char *bytes) {
    if (!watching_open) return;
    try {
        open_reads.push_back({f, addr, size, digest_of(bytes, size)});
    } catch (const std::bad_alloc &) {
        open_reads_lost = true;
    }
}

void keep_in_record(const checked_file *f, H5FD_mem_t type, haddr_t addr, size_t size,
                    const unsigned char *bytes) {
    if (!recording || (f->swmr && type != H5FD_MEM_DRAW)) return;
    try {
        record.push_back({f, addr, size, digest_of(bytes, size)});
    } catch (const std::bad_alloc &) {
        try {
            record_lost.push_back(f);
        } catch (const std::bad_alloc &) {
            recording = false; // nothing can be told of this read: it is read again
            closed_verdict = HDF5_READ_AGAIN;
        }
    }
}

// A read fails where the file holds no bytes: past its end, or past the end it had when it was
// opened when it has been cut since. Bytes the checks read come as they read them.
herr_t checked_read(H5FD_t *file, H5FD_mem_t type, hid_t, haddr_t addr, size_t size, void *buffer) {
    const checked_file *f = own(file);
    if (addr == HADDR_UNDEF || addr > max_address || size > max_address - addr) return -1;
    auto *out = static_cast<unsigned char *>(buffer);
    if (as_checked(f, addr, size, out, true)) return 0;
    const haddr_t first = addr;
    const size_t wanted = size;
    auto *start = out;
    // A failed read is counted as a refusal: the library fills in a virtual source it could not
    // read with the fill value, and the read of the image must fail instead.
    auto failed = [f](const char *why, unsigned long long at) {
        refusal(identity_key(f->id), filled("Ryzo: %s %s at byte %llu\n", f->name.c_str(), why, at),
                filled("%s at byte %llu", why, at));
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
    keep_in_record(f, type, first, wanted, start);
    watch_open_read(f, first, wanted, start);
    (void)as_checked(f, first, wanted, start, false);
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

// The driver's record of an open file, found by the handle the library has for it; null for
// a file of any other driver (whose handle is none of the descriptors handed out here).
const checked_file *checked_file_of(hid_t file) {
    void *handle = nullptr;
    if (H5Fget_vfd_handle(file, H5P_DEFAULT, &handle) < 0 || !handle) return nullptr;
    // The file asked about is most often the one opened last.
    for (auto f = open_files.rbegin(); f != open_files.rend(); ++f)
        if (&(*f)->fd == handle) return *f;
    return nullptr;
}

// The worst change among the open files since they were opened and checked. With say: each
// whose bytes changed is named (a change of status alone is left to the record).
file_change open_files_change(bool say) {
    file_change worst = file_change::none;
    for (const checked_file *f : open_files) {
        file_change change = change_of(f->fd, f->id, f->swmr);
        if (say && change == file_change::bytes)
            refusal(identity_key(f->id),
                    filled("Ryzo: %s changed while it was read; not read\n", f->name.c_str()),
                    "changed while it was read");
        worst = std::max(worst, change);
    }
    return worst;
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
    const checked_file *f = checked_file_of(file);
    if (!f) return 0;
    if (checked) *checked = f->checked_strings;
    return 1;
}

int hdf5_swmr_file(hid_t file) {
    const checked_file *f = checked_file_of(file);
    return f && f->swmr ? 1 : 0;
}

int hdf5_stored_inside(hid_t file, uint64_t at, uint64_t bytes, const char *dset) {
    const checked_file *f = checked_file_of(file);
    if (!f) return 1;
    const uint64_t end = readable_end(f);
    if (at <= end && bytes <= end - at) return 1;
    const char *past = f->swmr ? "the end of the file" : "the end its superblock states";
    refusal(identity_key(f->id),
            filled("Ryzo: damaged HDF5 file: %s: data set %s is stored past %s\n", f->name.c_str(),
                   dset, past),
            filled("is not a sound HDF5 file (data set %s is stored past %s)", dset, past));
    return 0;
}

int hdf5_keep_source_file(hid_t file, const std::string &found_as,
                          const std::vector<std::string> &passed_over, file_identity &id) {
    const checked_file *kept = checked_file_of(file);
    if (!kept) return -1;
    id = kept->id;
    try {
        for (const std::string &name : passed_over)
            keep_name(name, nullptr);
        keep_name(found_as, kept);
    } catch (const std::bad_alloc &) {
        return -1;
    }
    return 1;
}

void hdf5_forget_source_files() { kept_names.clear(); }

void hdf5_driver_forget_refusals() { refusals_said.clear(); }

void hdf5_driver_keep_refusals(bool on) {
    keep_refusals = on;
    kept_refusal.clear();
}

std::string hdf5_driver_kept_refusal() { return kept_refusal; }

int hdf5_files_unchanged() { return open_files_change(true) != file_change::bytes; }

int hdf5_open_file_changed() { return open_files_change(false) != file_change::none; }

int hdf5_driver_name_moved(const char *path) {
    struct stat now;
    if (stat(path, &now) != 0) return 1;
    // A name removed and put back changes the file's change time alone; so does a change of
    // mode or owner, which leaves the name where it was and is told by the mode or owner it
    // changed. A writer's bytes (a file a SWMR writer holds) change its modification time too.
    const struct stat &then = last_opened;
    return now.st_dev != then.st_dev || now.st_ino != then.st_ino ||
           (!same_time(now.st_ctim, then.st_ctim) && same_time(now.st_mtim, then.st_mtim) &&
            now.st_mode == then.st_mode && now.st_uid == then.st_uid && now.st_gid == then.st_gid);
}

void hdf5_reading_sources(bool on) {
    source_read_under_way = on;
    // The library takes a file's features when it opens it; the kept files were opened before.
    for (checked_file *f : open_files)
        f->pub.feature_flags =
            on ? f->pub.feature_flags & ~posix_handle : f->pub.feature_flags | posix_handle;
}

int hdf5_driver_has_open(const file_identity &id) {
    for (const checked_file *f : open_files)
        if (same_file(f->id, id)) return 1;
    return 0;
}

int hdf5_driver_file_identity(hid_t file, file_identity &id) {
    const checked_file *f = checked_file_of(file);
    if (!f) return 0;
    id = f->id;
    return 1;
}

void hdf5_driver_refuse_damaged(const char *path, const char *why) {
    refusal(refusal_key(path), filled("Ryzo: damaged HDF5 file: %s: %s\n", path, why),
            filled("is not a sound HDF5 file (%s)", why));
}

void hdf5_driver_refuse_changed(const char *path) {
    refusal(refusal_key(path), filled("Ryzo: %s changed while it was read; not read\n", path),
            "changed while it was read");
}

void hdf5_driver_watch_open(bool on) {
    watching_open = on;
    open_moved = false;
    open_reads_lost = false;
    open_reads.clear();
}

int hdf5_driver_open_moved() { return open_moved ? 1 : 0; }

void hdf5_driver_record_reads(bool on) {
    record.clear();
    record_lost.clear();
    closed_changed.clear();
    closed_verdict = HDF5_READS_KEPT;
    failed_on_change = false;
    recording = on;
}

int hdf5_driver_fault_from_change() {
    if (!recording && closed_verdict == HDF5_READS_KEPT) return 0;
    static int faults = 0; // cache: the faults judged so far, for the test stop points
    stop_for_test("fault");
    stop_for_test("fault:" + std::to_string(++faults));
    int verdict = closed_verdict;
    // A fault in a read during which a file's change time alone moved is read again, though the
    // bytes the read used are there still: a writer that puts the modification time back may
    // be half way through writing them. The next attempt opens the file afresh, and a fault
    // found while nothing moved is the file's own.
    for (const checked_file *f : open_files)
        verdict = std::min(verdict, change_of(f->fd, f->id, f->swmr) == file_change::status_only
                                        ? HDF5_READ_AGAIN
                                        : judge(f, true));
    failed_on_change = verdict != HDF5_READS_KEPT;
    return failed_on_change ? 1 : 0;
}

int hdf5_driver_failed_on_change() { return failed_on_change ? 1 : 0; }

uint64_t hdf5_bytes_digest(const unsigned char *p, size_t n) { return digest_of(p, n); }

int hdf5_file_digest(int fd, uint64_t addr, size_t size, uint64_t *digest) {
    return digest_in_file(fd, haddr_t(addr), size, digest);
}

int hdf5_driver_reads_kept(bool last) {
    int verdict = closed_verdict;
    const checked_file *changed = nullptr;
    for (const checked_file *f : open_files) {
        const int v = judge(f);
        if (v == HDF5_READ_AGAIN && !changed) changed = f;
        verdict = std::min(verdict, v);
    }
    recording = false;
    record.clear();
    record_lost.clear();
    if (verdict != HDF5_READ_AGAIN || !last) return verdict;
    // Read as often as it may be: the file that changed last time too is refused.
    const std::string name = changed ? changed->name : closed_changed;
    refusal(changed ? identity_key(changed->id) : refusal_key(name.c_str()),
            filled("Ryzo: %s changed while it was read; not read\n", name.c_str()),
            "changed while it was read");
    return HDF5_READS_REFUSED;
}

void hdf5_test_stop(const char *point) { stop_for_test(point); }

int hdf5_driver_writer_let_go() {
    for (const checked_file *f : open_files)
        if (f->swmr && !hdf5_swmr_writer_holds(f->fd)) return 1;
    return 0;
}
