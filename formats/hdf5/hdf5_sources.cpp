// Data that an HDF5 data set keeps in other files: raw storage in external files, read here from
// descriptors opened and checked here (the library would open the names with a plain open and
// take whatever they hold: any local file, or a FIFO that waits for ever), and the source data
// sets of a virtual data set, which the library fills in quietly with the fill value where a
// source is missing, so each must be found first. The files and data sets of the sources found
// sound stay open until the read ends, and the driver hands the library those very files: a
// name replaced since, or a file rewritten, does not bring in a data set that was not checked.
// After the read, every source file the read drew on must still be open in the library: one
// it failed to open (and filled in) fails the read.
#include "formats/hdf5/hdf5.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int max_nesting = 8; // virtual data sets reading virtual data sets

// A source found sound, kept open until the read ends (the data set is closed first), with the
// mapping it was found through: its selections in the virtual data set and in the source (unset
// where they can not be told), the virtual data set of the mapping and, for a virtual source,
// the source itself (indexes into virtual_places), and whether a writer holds its file.
struct kept_source {
    h5_handle file, dset;
    h5_handle vspace, srcspace;
    int within = -1, self = -1;
    bool held = false, reshaped = false;
};
// Never destroyed: the library closes what is still open at exit itself.
std::vector<kept_source> &kept_sources = *new std::vector<kept_source>;

// A kept source file that the read certainly draws on: the library keeps it open from the read
// on while it has the virtual data set open, unless it failed to open it.
struct drawn_source {
    std::string dset, path;
    file_identity id;
    size_t mapping = 0; // the kept source it was kept as
};
std::vector<drawn_source> &drawn_sources = *new std::vector<drawn_source>;

// A data set's place on disk: its file and its object header.
struct object_place {
    dev_t dev = 0;
    ino_t ino = 0;
    haddr_t addr = HADDR_UNDEF;
    bool operator==(const object_place &o) const {
        return dev == o.dev && ino == o.ino && addr == o.addr;
    }
};

// Whether the walk that keeps the sources kept every source of the virtual data sets it met: a
// mapping the read does not meet is passed over.
bool every_source_kept = false;

// While set, refuse() keeps its line to itself: a check whose caller says nothing of the refusal
// (the header listing leaves such a data set's size out, and the read says why it is refused).
bool refusals_unsaid = false;

// The virtual data sets met by the walk that keeps the sources, the data set read first: a data
// set met twice (two mappings of one virtual source) is one place.
std::vector<object_place> &virtual_places = *new std::vector<object_place>;

int place_index(const object_place &p) {
    const auto at = std::find(virtual_places.begin(), virtual_places.end(), p);
    if (at != virtual_places.end()) return int(at - virtual_places.begin());
    virtual_places.push_back(p);
    return int(virtual_places.size()) - 1;
}

int refuse(const char *dset, const std::string &file, const char *why, ...)
    __attribute__((format(printf, 3, 4)));
int refuse(const char *dset, const std::string &file, const char *why, ...) {
    char text[600];
    va_list ap;
    va_start(ap, why);
    vsnprintf(text, sizeof text, why, ap);
    va_end(ap);
    if (!refusals_unsaid)
        say("Ryzo: HDF5 dataset %s: data file %s %s; not read\n", dset, file.c_str(), text);
    return 0;
}

// A text property of n bytes fetched by get(buffer, size); empty when there is none.
template <class Get> std::string text_property(Get get) {
    const ssize_t n = get(nullptr, 0);
    if (n <= 0) return {};
    std::string s(size_t(n) + 1, '\0');
    if (get(s.data(), s.size()) != n) return {};
    s.resize(size_t(n));
    return s;
}

} // namespace

std::string hdf5_file_name_of(hid_t obj) {
    return text_property([obj](char *b, size_t n) { return H5Fget_name(obj, b, n); });
}

namespace {

// The folder part of a file name, with its slash ("" for a bare name).
std::string folder_of(const std::string &name) {
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// True when the data set's file is an image in memory (a decompressed file): it has no folder
// of its own, so nothing is read beside it.
bool file_in_memory(hid_t obj) {
    h5_handle file(H5Iget_file_id(obj), H5Fclose);
    if (file >= 0 && hdf5_opened_checked(file, nullptr)) return false; // the common case, cheaply
    h5_handle fapl(file >= 0 ? H5Fget_access_plist(file) : -1, H5Pclose);
    return fapl >= 0 && H5Pget_driver(fapl) == H5FD_CORE;
}

// The place of the object named by path in loc (".": loc itself), in the file named file;
// false when there is no such object.
bool place_of(const std::string &file, hid_t loc, const char *path, hid_t lapl, object_place &p) {
    H5O_info_t info;
    herr_t st = -1;
    H5E_BEGIN_TRY { st = H5Oget_info_by_name2(loc, path, &info, H5O_INFO_BASIC, lapl); }
    H5E_END_TRY;
    if (st < 0) return false;
    p = object_place{};
    struct stat sb;
    if (!file.empty() && stat(file.c_str(), &sb) == 0) p.dev = sb.st_dev, p.ino = sb.st_ino;
    p.addr = info.addr;
    return true;
}

// The library's separator rule for a prefix and a relative name.
std::string joined(const std::string &prefix, const std::string &name) {
    if (prefix.empty()) return name;
    return prefix.back() == '/' ? prefix + name : prefix + "/" + name;
}

// One file of a data set's external raw storage, opened: the bytes it gives the data set.
struct raw_segment {
    unique_fd fd;
    uint64_t offset = 0, bytes = 0;
};

// The external-storage prefix as the library builds it: HDF5_EXTFILE_PREFIX, else the folder
// of the data set's file (as named), "${ORIGIN}" standing for that folder in either.
std::string external_prefix(const std::string &own) {
    const char *env = getenv("HDF5_EXTFILE_PREFIX");
    std::string prefix = env ? env : "${ORIGIN}";
    const std::string origin = "${ORIGIN}";
    if (prefix.compare(0, origin.size(), origin) == 0) {
        std::string folder = folder_of(own);
        if (folder.empty()) folder = "./";
        prefix = folder + prefix.substr(origin.size());
    }
    return prefix;
}

// True when the descriptor is the file at real, a path without links: the name can have been
// replaced between resolving it and opening it.
bool opened_as(int fd, const char *real) {
    char link[64], target[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n > 0) {
        target[n] = '\0';
        return strcmp(target, real) == 0;
    }
    struct stat a, b; // no /proc: the same file by its identity
    return fstat(fd, &a) == 0 && stat(real, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// Raw data in external files: each file that gives the data set bytes must be a regular file
// inside the folder of the HDF5 file (after links are followed), named relative to it, and
// hold the bytes stated for it from its offset. The files are opened here, without waiting,
// and every check but the name's is made on the opened descriptor, which is what the data are
// then read from (the library's own reading opens them again by name). 1 with segments filled
// (nothing when the data set has no external storage), or 0 after a message.
int open_external_files(hid_t dset, hid_t dcpl, const char *name,
                        std::vector<raw_segment> &segments) {
    segments.clear();
    const int count = H5Pget_external_count(dcpl);
    if (count <= 0) return 1;
    char ext[PATH_MAX];
    off_t offset = 0;
    hsize_t size = 0;
    auto slot = [&](int i) {
        ext[0] = ext[sizeof ext - 1] = '\0';
        return H5Pget_external(dcpl, unsigned(i), sizeof ext, ext, &offset, &size) >= 0 &&
               ext[sizeof ext - 1] == '\0';
    };
    if (file_in_memory(dset)) {
        (void)slot(0);
        return refuse(name, ext, "is named by a file decompressed into memory");
    }
    const std::string own = hdf5_file_name_of(dset);
    const std::string prefix = external_prefix(own);
    const std::string own_folder = folder_of(own);
    char folder[PATH_MAX];
    if (!realpath(own_folder.empty() ? "." : own_folder.c_str(), folder))
        return refuse(name, own_folder, "has no folder to read from");
    std::string inside = folder;
    if (inside.back() != '/') inside += '/';

    h5_handle space(H5Dget_space(dset), H5Sclose);
    h5_handle type(H5Dget_type(dset), H5Tclose);
    const hssize_t points = space >= 0 ? H5Sget_simple_extent_npoints(space) : -1;
    const size_t element = type >= 0 ? H5Tget_size(type) : 0;
    if (points < 0 || element == 0) return refuse(name, own, "has no size for its external data");
    uint64_t remaining =
        uint64_t(points) > UINT64_MAX / element ? UINT64_MAX : uint64_t(points) * element;
    for (int i = 0; i < count && remaining > 0; i++) {
        if (!slot(i)) return refuse(name, std::to_string(i), "has an unreadable name");
        // The bytes read from this file; the last one may be stated as unlimited.
        const uint64_t need = std::min<uint64_t>(size, remaining);
        remaining -= need;
        if (ext[0] == '/') return refuse(name, ext, "is named by an absolute path");
        char real[PATH_MAX];
        if (!realpath(joined(prefix, ext).c_str(), real))
            return refuse(name, ext, "is missing (%s)", strerror(errno));
        if (strncmp(real, inside.c_str(), inside.size()) != 0)
            return refuse(name, ext, "lies outside %s", folder);
        int not_regular = 0;
        unique_fd fd(open_regular_file(real, &not_regular));
        if (fd.fd < 0 && not_regular) return refuse(name, ext, "is not a regular file");
        if (fd.fd < 0) return refuse(name, ext, "is missing (%s)", strerror(errno));
        if (!opened_as(fd.fd, real)) return refuse(name, ext, "lies outside %s", folder);
        struct stat st;
        if (fstat(fd.fd, &st) != 0) return refuse(name, ext, "can not be read");
        if (offset < 0 || uint64_t(offset) > UINT64_MAX - need ||
            uint64_t(st.st_size) < uint64_t(offset) + need)
            return refuse(name, ext, "holds %lld bytes, not the %llu from offset %lld it states",
                          static_cast<long long>(st.st_size), static_cast<unsigned long long>(need),
                          static_cast<long long>(offset));
        segments.push_back({std::move(fd), uint64_t(offset), need});
    }
    if (remaining > 0) return refuse(name, ext, "and the files before it hold too few bytes");
    return 1;
}

// Bytes [from, from + n) of the data set's external data, laid end to end over its segments.
bool read_segments(const std::vector<raw_segment> &segments, uint64_t from, uint64_t n,
                   unsigned char *out) {
    uint64_t start = 0; // of the segment in the data set's bytes
    for (const raw_segment &s : segments) {
        if (n == 0) break;
        if (from < start + s.bytes) {
            const uint64_t skip = from - start, take = std::min(n, s.bytes - skip);
            uint64_t done = 0;
            while (done < take) {
                const ssize_t got =
                    pread(s.fd.fd, out + done, size_t(take - done), off_t(s.offset + skip + done));
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) return false; // cut short since it was checked
                done += uint64_t(got);
            }
            out += take;
            from += take;
            n -= take;
        }
        start += s.bytes;
    }
    return n == 0;
}

// Whether a selection meets a mapping's virtual selection.
enum class overlap {
    none,    // certainly not
    certain, // the library then opens the mapping's source to read it
    unknown, // not told here: a mapping without end, which the library clips to the sources'
             // extents; more blocks than are worth going through
};

// Whether the selection sel (H5S_ALL: all) meets a mapping's virtual selection vspace.
overlap meets(hid_t vspace, hid_t sel) {
    if (vspace < 0 || hdf5_selection_endless(vspace)) return overlap::unknown;
    const hssize_t mapped = H5Sget_select_npoints(vspace);
    if (mapped < 0) return overlap::unknown;
    if (mapped == 0) return overlap::none;
    if (sel == H5S_ALL || H5Sget_select_type(sel) == H5S_SEL_ALL) return overlap::certain;
    const int rank = H5Sget_simple_extent_ndims(sel);
    if (rank < 1 || rank > hdf5_max_rank || H5Sget_simple_extent_ndims(vspace) != rank)
        return overlap::unknown;
    const hssize_t selected = H5Sget_select_npoints(sel);
    if (selected <= 0) return selected == 0 ? overlap::none : overlap::unknown;
    hsize_t a0[hdf5_max_rank], a1[hdf5_max_rank], b0[hdf5_max_rank], b1[hdf5_max_rank];
    if (H5Sget_select_bounds(sel, a0, a1) < 0 || H5Sget_select_bounds(vspace, b0, b1) < 0)
        return overlap::unknown;
    uint64_t box = 1; // elements in sel's bounding box
    for (int i = 0; i < rank; i++) {
        if (a1[i] < b0[i] || b1[i] < a0[i]) return overlap::none;
        const uint64_t side = a1[i] - a0[i] + 1;
        box = box > UINT64_MAX / side ? UINT64_MAX : box * side;
    }
    if (box == uint64_t(selected)) { // sel is its bounding box (the frames a reader reads)
        const htri_t hit = H5Sselect_intersect_block(vspace, a0, a1);
        return hit < 0 ? overlap::unknown : hit > 0 ? overlap::certain : overlap::none;
    }
    // The blocks (or points) of sel, each tried against vspace.
    constexpr hssize_t max_blocks = 4096;
    const H5S_sel_type type = H5Sget_select_type(sel);
    const bool points = type == H5S_SEL_POINTS;
    if (!points && type != H5S_SEL_HYPERSLABS) return overlap::unknown;
    const hssize_t blocks =
        points ? H5Sget_select_elem_npoints(sel) : H5Sget_select_hyper_nblocks(sel);
    if (blocks < 1 || blocks > max_blocks) return overlap::unknown;
    const size_t per_block = size_t(rank) * (points ? 1 : 2);
    std::vector<hsize_t> corners(size_t(blocks) * per_block);
    if ((points ? H5Sget_select_elem_pointlist(sel, 0, hsize_t(blocks), corners.data())
                : H5Sget_select_hyper_blocklist(sel, 0, hsize_t(blocks), corners.data())) < 0)
        return overlap::unknown;
    bool unsure = false;
    for (size_t b = 0; b < size_t(blocks); b++) {
        const hsize_t *start = &corners[b * per_block];
        const htri_t hit = H5Sselect_intersect_block(vspace, start, start + per_block - rank);
        if (hit > 0) return overlap::certain;
        unsure = unsure || hit < 0;
    }
    return unsure ? overlap::unknown : overlap::none;
}

// A source name with "%%" for each '%' put back; false when it holds a printf-like pattern
// instead (%b: one file or data set per block), which is not followed here.
bool plain_name(const std::string &stated, std::string &name) {
    name.clear();
    for (size_t i = 0; i < stated.size(); i++) {
        if (stated[i] == '%') {
            if (i + 1 >= stated.size() || stated[i + 1] != '%') return false;
            i++;
        }
        name += stated[i];
    }
    return true;
}

// Where the library looks for a source file, in its order: an absolute name as it is (then its
// last component in place of the name), each folder of HDF5_VDS_PREFIX, the data set's virtual
// prefix, the folder of the virtual file (made absolute), the current folder, and, when the
// library followed the virtual file's name through its links as it opened it, the folder it
// led to. It takes the first that opens as HDF5, which the checked file driver opens only when
// it is a sound regular file.
std::vector<std::string> source_file_candidates(std::string name, const std::string &prefix,
                                                const std::string &own, bool links_followed) {
    std::vector<std::string> tries;
    if (name[0] == '/') {
        tries.push_back(name);
        name = name.substr(name.rfind('/') + 1);
    }
    if (const char *env = getenv("HDF5_VDS_PREFIX")) {
        std::string list = env;
        for (size_t at = 0; at <= list.size();) {
            size_t colon = list.find(':', at);
            if (colon == std::string::npos) colon = list.size();
            if (colon > at) tries.push_back(joined(list.substr(at, colon - at), name));
            at = colon + 1;
        }
    }
    if (!prefix.empty()) tries.push_back(joined(prefix, name));
    const std::string own_folder = folder_of(own);
    if (own_folder.empty() || own_folder[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd)) tries.push_back(joined(joined(cwd, own_folder), name));
    } else {
        tries.push_back(own_folder + name);
    }
    tries.push_back(name);
    char real[PATH_MAX];
    if (links_followed && !own.empty() && realpath(own.c_str(), real))
        tries.push_back(folder_of(real) + name);
    return tries;
}

// A walk over the sources of a virtual data set and of the virtual data sets among them.
struct source_walk {
    std::vector<object_place> chain; // the virtual data sets it is inside, outermost first
    bool endless_only = false;       // of the data set itself, only the mappings without end
    bool keep = false;               // keep the sources found sound open for the read
};

// Where the read meets one virtual data set: the selection read of it (H5S_ALL: all), whether
// that selection is the library's own (else it may be larger), and whether the library
// followed the name of the data set's file through its links when it opened that file (so it
// also looks for sources where the links lead).
struct read_of {
    hid_t sel = H5S_ALL;
    bool exact = true;
    bool links_followed = true;
};

int sources_sound(hid_t dset, const read_of &at, const char *name, source_walk &walk);

// The part of a source's selection src that the read draws on: where at's selection meets
// the mapping's virtual selection vspace, carried over onto src; the whole of src (and not
// exact) when that can not be had. (The library's projection fails on selections without end
// by writing through a null pointer: those are never handed to it.)
h5_handle drawn_selection(hid_t vspace, hid_t src, const read_of &at, bool &exact) {
    exact = at.exact && src >= 0;
    if (src < 0 || at.sel == H5S_ALL || H5Sget_select_type(at.sel) == H5S_SEL_ALL)
        return src >= 0 ? h5_handle(H5Scopy(src), H5Sclose) : h5_handle();
    if (vspace < 0 || hdf5_selection_endless(vspace) || hdf5_selection_endless(src)) {
        exact = false;
        return h5_handle(H5Scopy(src), H5Sclose);
    }
    h5_handle part;
    H5E_BEGIN_TRY {
        part = h5_handle(H5Sselect_project_intersection(vspace, src, at.sel), H5Sclose);
    }
    H5E_END_TRY;
    if (part >= 0) return part;
    exact = false;
    return h5_handle(H5Scopy(src), H5Sclose);
}

// Where a source's file was found: the file opened when it is not the virtual data set's own,
// the path it was found at, and the names passed over where nothing was found.
struct source_file {
    h5_handle opened;
    std::string path;
    std::vector<std::string> passed_over;
};

// Opens the first candidate that is there, as the library takes it; it must open as a sound
// file. (The library would pass over a file its driver refuses, and the read would then fail
// on that refusal.)
int open_source_file(const char *name, const std::string &file,
                     const std::vector<std::string> &candidates, source_file &found) {
    for (const std::string &candidate : candidates) {
        struct stat st;
        if (stat(candidate.c_str(), &st) != 0) {
            if (errno != ENOENT && errno != ENOTDIR)
                return refuse(name, candidate, "can not be opened (%s)", strerror(errno));
            found.passed_over.push_back(candidate);
            continue;
        }
        if (!S_ISREG(st.st_mode)) return refuse(name, candidate, "is not a regular file");
        hdf5_driver_open_error = 0;
        bool moved = false;
        // A file the driver refuses is named once, in this check's own line.
        hdf5_driver_keep_refusals(true);
        H5E_BEGIN_TRY {
            found.opened = h5_handle(open_hdf5_readonly(candidate.c_str(), &moved), H5Fclose);
        }
        H5E_END_TRY;
        const std::string why = hdf5_driver_kept_refusal();
        hdf5_driver_keep_refusals(false);
        const h5_handle &opened = found.opened;
        if (opened < 0 && !why.empty()) return refuse(name, candidate, "%s", why.c_str());
        if (opened < 0 && hdf5_driver_open_error)
            return refuse(name, candidate, "can not be opened (%s)",
                          strerror(hdf5_driver_open_error));
        if (opened < 0 && moved)
            return refuse(name, candidate, "has been replaced or removed since it was checked");
        if (opened < 0) return refuse(name, candidate, "is not a sound HDF5 file");
        found.path = candidate;
        return 1;
    }
    return refuse(name, file, "is missing");
}

// Keeps a checked source open for the read. The library opens the data set again through this
// file, and finds it open: it reads it as checked here.
int keep_source(const char *name, source_file &found, h5_handle &src_dset, bool drawn,
                kept_source mapping) {
    const std::string &path = found.path;
    file_identity id;
    if (found.opened >= 0 && hdf5_keep_source_file(found.opened, path, found.passed_over, id) < 0)
        return refuse(name, path, "can not be held open for the read");
    try {
        if (found.opened >= 0 && drawn)
            drawn_sources.push_back({name, path, id, kept_sources.size()});
        mapping.file = std::move(found.opened);
        mapping.dset = std::move(src_dset);
        kept_sources.push_back(std::move(mapping));
    } catch (const std::bad_alloc &) {
        return refuse(name, path, "can not be held open for the read");
    }
    return 1;
}

// A mapping's selection in its source as the mapping states it (a selection without end
// included). A whole source is stored as a selection of all of a space of no extent: the library
// fills in the source's extent as it is when it opens it, and takes its elements in order for
// those of the virtual selection. Where the source holds as many elements as vspace selects, or
// only its first axis differs, that stands for all of the source's extent grown along its first
// axis to as many elements as vspace selects (a source a writer still grows is short of them).
// A source that holds fewer elements, in a shape that differs along another axis (short of rows
// or columns), is stated as the box the virtual selection gives it: the library's elements in
// order would lie in other places than the mapping shows (reshaped is set). Unset when it can
// not be told.
h5_handle stated_source_space(hid_t dcpl, size_t i, hid_t vspace, hid_t src_dset, bool &reshaped) {
    reshaped = false;
    h5_handle src(H5Pget_virtual_srcspace(dcpl, i), H5Sclose);
    if (src < 0 || H5Sget_simple_extent_ndims(src) > 0 || H5Sget_select_type(src) != H5S_SEL_ALL)
        return src;
    h5_handle own(H5Dget_space(src_dset), H5Sclose);
    const int rank = own >= 0 ? H5Sget_simple_extent_ndims(own) : -1;
    const hssize_t mapped = hdf5_selection_endless(vspace) ? -1 : H5Sget_select_npoints(vspace);
    hsize_t dims[hdf5_max_rank] = {};
    if (rank < 1 || rank > hdf5_max_rank || mapped < 1 ||
        H5Sget_simple_extent_dims(own, dims, nullptr) != rank)
        return h5_handle();
    // The sides of the virtual selection where it is one box, taken for the source's axes from
    // the last.
    const int vrank = H5Sget_simple_extent_ndims(vspace);
    hsize_t first[hdf5_max_rank] = {}, last[hdf5_max_rank] = {}, sides[hdf5_max_rank] = {};
    uint64_t box = 1, holds = 1;
    bool one_box = vrank >= 1 && vrank <= hdf5_max_rank &&
                   H5Sget_select_bounds(vspace, first, last) >= 0;
    for (int k = 0; one_box && k < std::max(rank, vrank); k++) {
        const int at_v = vrank - 1 - k, at_s = rank - 1 - k;
        const hsize_t side = at_v >= 0 ? last[at_v] - first[at_v] + 1 : 1;
        if (at_s < 0 && side != 1) one_box = false; // more axes than the source has
        if (at_s >= 0) sides[at_s] = side;
        box = box > UINT64_MAX / side ? UINT64_MAX : box * side;
    }
    bool other_shape = false;
    for (int k = 0; k < rank; k++) {
        holds = holds > UINT64_MAX / std::max<hsize_t>(dims[k], 1) ? UINT64_MAX : holds * dims[k];
        other_shape = other_shape || (k > 0 && sides[k] != dims[k]);
    }
    if (one_box && box == uint64_t(mapped) && holds < box && other_shape) {
        reshaped = true;
        return h5_handle(H5Screate_simple(rank, sides, nullptr), H5Sclose);
    }
    uint64_t per_row = 1; // elements of one step along the first axis
    for (int k = 1; k < rank; k++)
        per_row = per_row > UINT64_MAX / std::max<hsize_t>(dims[k], 1) ? 0 : per_row * dims[k];
    if (per_row == 0 || uint64_t(mapped) % per_row != 0) return h5_handle();
    dims[0] = uint64_t(mapped) / per_row;
    return h5_handle(H5Screate_simple(rank, dims, nullptr), H5Sclose);
}

// Mapping i of a virtual data set, through which the source src_dset (at place, in file fid) is
// kept: its selections, where it lies in the walk, and whether a writer holds the source's file.
// Frames read are judged through these mappings in the sources writers hold.
kept_source mapping_of(hid_t dcpl, size_t i, hid_t vspace, hid_t fid, hid_t src_dset,
                       const object_place &place, const source_walk &walk) {
    kept_source m;
    m.held = hdf5_swmr_file(fid);
    m.within = place_index(walk.chain.back());
    h5_handle src_dcpl(H5Dget_create_plist(src_dset), H5Pclose);
    if (src_dcpl >= 0 && H5Pget_layout(src_dcpl) == H5D_VIRTUAL) m.self = place_index(place);
    h5_handle src =
        vspace >= 0 ? stated_source_space(dcpl, i, vspace, src_dset, m.reshaped) : h5_handle();
    if (src < 0) return m;
    m.vspace = h5_handle(H5Scopy(vspace), H5Sclose);
    m.srcspace = std::move(src);
    return m;
}

// One source of a virtual data set: its file found and checked as an external link's target,
// its data set present, not the virtual data set again, and sound itself. With keep, the file
// and data set stay open for the read; when the read certainly draws on it (drawn), the file
// must still be open in the library after the read.
int source_sound(hid_t vdset, hid_t dcpl, size_t i, hid_t vspace, const std::string &prefix,
                 const char *name, const read_of &at, bool drawn, source_walk &walk) {
    const std::string stated =
        text_property([&](char *b, size_t n) { return H5Pget_virtual_filename(dcpl, i, b, n); });
    const std::string stated_dset =
        text_property([&](char *b, size_t n) { return H5Pget_virtual_dsetname(dcpl, i, b, n); });
    if (stated.empty() || stated_dset.empty())
        return refuse(name, std::to_string(i), "has no name in the mapping");
    std::string file, src;
    if (!plain_name(stated, file) || !plain_name(stated_dset, src))
        return refuse(name, stated, "is named by a pattern (%s)", stated_dset.c_str());
    const std::string own = hdf5_file_name_of(vdset);

    source_file found;
    found.path = own;
    hid_t fid = -1;
    h5_handle own_file(H5Iget_file_id(vdset), H5Fclose);
    if (file == ".") {
        fid = own_file;
    } else {
        if (file_in_memory(vdset))
            return refuse(name, file, "is named by a file decompressed into memory");
        if (!open_source_file(name, file,
                              source_file_candidates(file, prefix, own, at.links_followed), found))
            return 0;
        fid = found.opened;
    }
    const std::string &path = found.path;
    // External links in the source file are followed only into files the checked driver opens.
    h5_handle access(hdf5_checked_link_access(fid), H5Pclose);
    object_place place;
    if (!place_of(path, fid, src.c_str(), access, place))
        return refuse(name, path, "holds no data set %s", src.c_str());
    if (std::find(walk.chain.begin(), walk.chain.end(), place) != walk.chain.end())
        return refuse(name, path, "leads back to the data set itself (%s)", src.c_str());
    h5_handle src_dset;
    H5E_BEGIN_TRY { src_dset = h5_handle(H5Dopen2(fid, src.c_str(), access), H5Dclose); }
    H5E_END_TRY;
    if (src_dset < 0) return refuse(name, path, "holds no data set %s", src.c_str());
    // The library reads a source's external raw storage itself, by a plain open of its name.
    h5_handle src_dcpl(H5Dget_create_plist(src_dset), H5Pclose);
    if (src_dcpl < 0 || H5Pget_external_count(src_dcpl) > 0)
        return refuse(name, path, "keeps data set %s in further files", src.c_str());
    h5_handle selection(H5Pget_virtual_srcspace(dcpl, i), H5Sclose);
    // The source's own file is opened by the library during the read, which does not follow
    // its name through links then; a source in the virtual data set's file is read as that is.
    read_of inner;
    h5_handle part = drawn_selection(vspace, selection, at, inner.exact);
    inner.sel = part >= 0 ? hid_t(part) : H5S_ALL;
    inner.exact = inner.exact && drawn && !walk.endless_only;
    inner.links_followed = file == "." && at.links_followed;
    const bool endless_only = walk.endless_only;
    walk.endless_only = false; // a source's own sources are all checked
    const int inner_sound = sources_sound(src_dset, inner, src.c_str(), walk);
    walk.endless_only = endless_only;
    if (!inner_sound || !hdf5_dataset_sound(src_dset, src.c_str()) ||
        !hdf5_deflate_chunks_sound(src_dset, inner.sel, src.c_str()))
        return refuse(name, path, "has a data set %s that can not be read", src.c_str());
    if (!walk.keep) return 1;
    try {
        return keep_source(name, found, src_dset, drawn,
                           mapping_of(dcpl, i, vspace, fid, src_dset, place, walk));
    } catch (const std::bad_alloc &) {
        return refuse(name, path, "can not be held open for the read");
    }
}

int sources_sound(hid_t dset, const read_of &at, const char *name, source_walk &walk) {
    h5_handle dcpl(H5Dget_create_plist(dset), H5Pclose);
    if (dcpl < 0) return 1; // the layout checks refuse such a data set
    std::vector<raw_segment> segments;
    if (!walk.endless_only && !open_external_files(dset, dcpl, name, segments)) return 0;
    if (H5Pget_layout(dcpl) != H5D_VIRTUAL) return 1;
    size_t count = 0;
    if (H5Pget_virtual_count(dcpl, &count) < 0)
        return refuse(name, hdf5_file_name_of(dset), "has an unreadable virtual mapping");
    if (walk.chain.size() >= size_t(max_nesting))
        return refuse(name, hdf5_file_name_of(dset), "nests virtual data sets too deeply");
    object_place self;
    if (!place_of(hdf5_file_name_of(dset), dset, ".", H5P_DEFAULT, self))
        return refuse(name, hdf5_file_name_of(dset),
                      "has a virtual data set that can not be found");
    walk.chain.push_back(self);
    if (walk.keep) (void)place_index(self); // the data set read is the first place
    h5_handle dapl(H5Dget_access_plist(dset), H5Pclose);
    const std::string prefix = text_property(
        [&dapl](char *b, size_t n) { return dapl < 0 ? -1 : H5Pget_virtual_prefix(dapl, b, n); });
    for (size_t i = 0; i < count; i++) {
        h5_handle vspace(H5Pget_virtual_vspace(dcpl, i), H5Sclose);
        // Finding the data set's size, the library opens the sources of every mapping without
        // end whose source selection has no end either; reading, those of the mappings read.
        bool drawn = false;
        if (walk.endless_only) {
            if (!hdf5_selection_endless(vspace)) continue;
            h5_handle src(H5Pget_virtual_srcspace(dcpl, i), H5Sclose);
            drawn = at.exact && hdf5_selection_endless(src);
        } else {
            const overlap met = meets(vspace, at.sel);
            if (met == overlap::none) {
                every_source_kept = false;
                continue;
            }
            drawn = at.exact && met == overlap::certain;
        }
        if (!source_sound(dset, dcpl, i, vspace, prefix, name, at, drawn, walk)) return 0;
    }
    walk.chain.pop_back();
    return 1;
}

// The checks of a source data set describe its chunks to the filters; what the filters are
// told is the read data set's own.
int checked_keeping_filter_sizes(hid_t dset, hid_t filespace, const char *name, bool endless_only,
                                 bool keep) {
    const uint64_t chunk_bytes = hdf5_chunk_bytes;
    const auto outputs = hdf5_filter_output_bytes;
    source_walk walk;
    walk.endless_only = endless_only;
    walk.keep = keep;
    read_of at;
    at.sel = filespace;
    const int sound = sources_sound(dset, at, name, walk);
    hdf5_chunk_bytes = chunk_bytes;
    hdf5_filter_output_bytes = outputs;
    return sound;
}

// Releases the kept sources; 0 after a message when the library has not kept open a source
// file the read of dset (-1: none) certainly drew on: it failed to open it, and filled its part
// in. A source the read gives only parts past its end of is not asked for.
int sources_served(hid_t dset) {
    std::vector<drawn_source> drawn;
    drawn.swap(drawn_sources);
    std::vector<bool> left_out;
    for (const drawn_source &d : drawn)
        left_out.push_back(hdf5_mapping_left_out(dset, d.mapping) == 1);
    hdf5_release_sources();
    for (size_t k = 0; k < drawn.size(); k++)
        if (!left_out[k] && !hdf5_driver_has_open(drawn[k].id))
            return refuse(drawn[k].dset.c_str(), drawn[k].path, "could not be opened for the read");
    return 1;
}

// A selection as blocks: a whole space selected as one block of it.
bool as_blocks(hid_t space) {
    if (H5Sget_select_type(space) != H5S_SEL_ALL) return true;
    hsize_t dims[hdf5_max_rank] = {}, start[hdf5_max_rank] = {};
    const int rank = H5Sget_simple_extent_ndims(space);
    return rank >= 1 && rank <= hdf5_max_rank &&
           H5Sget_simple_extent_dims(space, dims, nullptr) == rank &&
           H5Sselect_hyperslab(space, H5S_SELECT_SET, start, nullptr, dims, nullptr) >= 0;
}

// Where the elements of part (a selection of the file space of a read whose file selection is
// the box first..last) go in the read's memory space mem (wholly selected): the box's elements
// go there in order, so each block of part is carried along the box's axes of more than one
// index, which are the memory's, in order. Unset when that can not be had. (The library's
// projection reads past the end of its own records of such selections.)
h5_handle carried_to_memory(hid_t part, const hsize_t *first, const hsize_t *last, hid_t mem) {
    constexpr hssize_t max_blocks = 4096; // a frame's parts have a few
    const int rank = H5Sget_simple_extent_ndims(part), mrank = H5Sget_simple_extent_ndims(mem);
    hsize_t dims[hdf5_max_rank] = {};
    int paired[hdf5_max_rank] = {}; // the file axis each memory axis is
    if (rank < 1 || rank > hdf5_max_rank || mrank < 1 || mrank > hdf5_max_rank ||
        H5Sget_simple_extent_dims(mem, dims, nullptr) != mrank ||
        H5Sget_select_type(part) != H5S_SEL_HYPERSLABS)
        return h5_handle();
    int a = 0;
    for (int j = 0; j < mrank; j++) {
        paired[j] = -1;
        if (dims[j] == 1) continue;
        while (a < rank && last[a] == first[a])
            a++;
        if (a == rank || last[a] - first[a] + 1 != dims[j]) return h5_handle();
        paired[j] = a++;
    }
    while (a < rank && last[a] == first[a])
        a++;
    const hssize_t blocks = H5Sget_select_hyper_nblocks(part);
    if (a != rank || blocks < 1 || blocks > max_blocks) return h5_handle();
    std::vector<hsize_t> corners;
    try {
        corners.resize(size_t(blocks) * 2 * size_t(rank));
    } catch (const std::bad_alloc &) {
        return h5_handle();
    }
    h5_handle out(H5Scopy(mem), H5Sclose);
    if (out < 0 ||
        H5Sget_select_hyper_blocklist(part, 0, hsize_t(blocks), corners.data()) < 0)
        return h5_handle();
    for (size_t b = 0; b < size_t(blocks); b++) {
        const hsize_t *lo = &corners[b * 2 * size_t(rank)], *hi = lo + rank;
        hsize_t start[hdf5_max_rank] = {}, count[hdf5_max_rank] = {};
        for (int j = 0; j < mrank; j++) {
            const int at = paired[j];
            if (at >= 0 && (lo[at] < first[at] || hi[at] > last[at])) return h5_handle();
            start[j] = at < 0 ? 0 : lo[at] - first[at];
            count[j] = at < 0 ? 1 : hi[at] - lo[at] + 1;
        }
        for (int i = 0; i < rank; i++) // an axis of one index: the part must lie on it
            if (std::find(paired, paired + mrank, i) == paired + mrank &&
                (lo[i] != first[i] || hi[i] != first[i]))
                return h5_handle();
        if (H5Sselect_hyperslab(out, b ? H5S_SELECT_OR : H5S_SELECT_SET, start, nullptr, count,
                                nullptr) < 0)
            return h5_handle();
    }
    return out;
}

// A part of a read that is taken from a source itself: the source, and the part as selections
// of the read's memory space and of the source.
struct source_read {
    hid_t source = -1;
    h5_handle memsel, srcsel;
};

// A read of a virtual data set whose frames reach past the end of a source that ends there
// (hdf5_frames_past_short_sources): the library, which would read those parts as whatever lies
// past that end, is not asked for them; they get the data set's fill value in buf. Nor is it
// asked for the parts taken from sources themselves (hdf5_direct_parts_of): they go into
// direct, to be read from there. The read's selections less those parts go into file_rest and
// mem_rest; 1, or -1 when they can not be made. Nothing is done (1, both unset) for any other
// read.
int around_short_parts(hid_t dset, hid_t memtype, hid_t memspace, hid_t filespace, void *buf,
                       h5_handle &file_rest, h5_handle &mem_rest,
                       std::vector<source_read> &direct) {
    const std::vector<h5_handle> *parts = hdf5_short_parts_of(dset);
    const std::vector<hdf5_direct_part> *from_sources = hdf5_direct_parts_of(dset);
    if (!parts || !from_sources) return 1;
    h5_handle whole(H5Dget_space(dset), H5Sclose);
    if (whole < 0) return -1;
    file_rest = h5_handle(H5Scopy(filespace == H5S_ALL ? hid_t(whole) : filespace), H5Sclose);
    mem_rest = h5_handle(H5Scopy(memspace == H5S_ALL ? hid_t(whole) : memspace), H5Sclose);
    if (file_rest < 0 || mem_rest < 0 || !as_blocks(file_rest) || !as_blocks(mem_rest)) return -1;
    std::vector<unsigned char> fill(std::max<size_t>(H5Tget_size(memtype), 1), 0);
    h5_handle dcpl(H5Dget_create_plist(dset), H5Pclose);
    H5D_fill_value_t defined = H5D_FILL_VALUE_ERROR;
    if (dcpl < 0 || H5Pfill_value_defined(dcpl, &defined) < 0 ||
        (defined != H5D_FILL_VALUE_UNDEFINED && H5Pget_fill_value(dcpl, memtype, fill.data()) < 0))
        return -1;
    // The read's file selection is one box (frames whole, or the whole data set).
    hsize_t first[hdf5_max_rank] = {}, last[hdf5_max_rank] = {};
    const int rank = H5Sget_simple_extent_ndims(file_rest);
    hssize_t box = rank >= 1 && rank <= hdf5_max_rank ? 1 : -1;
    if (box < 0 || H5Sget_select_bounds(file_rest, first, last) < 0) return -1;
    for (int i = 0; i < rank; i++)
        box = box > INT64_MAX / hssize_t(last[i] - first[i] + 1)
                  ? -1
                  : box * hssize_t(last[i] - first[i] + 1);
    if (box != H5Sget_select_npoints(file_rest)) return -1;
    // Takes part out of the rest: where it goes in memory, unset when that can not be had.
    const auto take_out = [&](hid_t part) {
        h5_handle in_memory;
        if (H5Sget_select_npoints(file_rest) <= 0) return in_memory; // the parts overlap
        in_memory = carried_to_memory(part, first, last, mem_rest);
        const hssize_t n = in_memory < 0 ? -1 : H5Sget_select_npoints(in_memory);
        if (n <= 0) return in_memory;
        h5_handle f, m;
        // HDF5 1.10 fails on a combination that leaves nothing: the part is all that is left.
        if (n == H5Sget_select_npoints(file_rest)) {
            f = h5_handle(H5Scopy(file_rest), H5Sclose);
            m = h5_handle(H5Scopy(mem_rest), H5Sclose);
            if (f < 0 || m < 0 || H5Sselect_none(f) < 0 || H5Sselect_none(m) < 0)
                return h5_handle();
        } else {
            H5E_BEGIN_TRY {
                f = h5_handle(H5Scombine_select(file_rest, H5S_SELECT_NOTB, part), H5Sclose);
                m = h5_handle(H5Scombine_select(mem_rest, H5S_SELECT_NOTB, in_memory), H5Sclose);
            }
            H5E_END_TRY;
        }
        if (f < 0 || m < 0) return h5_handle();
        file_rest = std::move(f);
        mem_rest = std::move(m);
        return in_memory;
    };
    for (const h5_handle &part : *parts) {
        h5_handle in_memory = take_out(part);
        if (in_memory < 0) return -1;
        if (H5Sget_select_npoints(in_memory) > 0 &&
            H5Dfill(fill.data(), memtype, buf, memtype, in_memory) < 0)
            return -1;
    }
    for (const hdf5_direct_part &part : *from_sources) {
        h5_handle in_memory = take_out(part.vsel);
        if (in_memory < 0) return -1;
        const hssize_t n = H5Sget_select_npoints(in_memory);
        if (n <= 0) continue;
        // Only the whole part is read so: the source's selection holds its elements in order.
        if (n != H5Sget_select_npoints(part.vsel) || n != H5Sget_select_npoints(part.srcsel))
            return -1;
        h5_handle srcsel(H5Scopy(part.srcsel), H5Sclose);
        if (srcsel < 0) return -1;
        direct.push_back({part.source, std::move(in_memory), std::move(srcsel)});
    }
    return 1;
}

// Reads through the library. A source the checked driver refuses during the read (one not kept
// open from the checks) is one the library fills in with the fill value: the read has failed.
// A file cut or written during the read may have given bytes of neither version of it.
// Where a file was refused or has changed, the refusal's line says what happened (a change of
// the bytes recorded for the read is left to its judgement); otherwise the file that holds the
// data set is refused with the library's reason (a chunk its filter cannot decode), in one line
// instead of the library's error stack.
herr_t read_through_library(hid_t dset, hid_t memtype, hid_t memspace, hid_t filespace, void *buf) {
    h5_handle file_rest, mem_rest;
    std::vector<source_read> direct;
    if (around_short_parts(dset, memtype, memspace, filespace, buf, file_rest, mem_rest,
                           direct) < 0) {
        char name[1024] = "";
        if (H5Iget_name(dset, name, sizeof name) <= 0) snprintf(name, sizeof name, "(unnamed)");
        say("Ryzo: HDF5 dataset %s: its parts past the end of its sources can not be left out; "
            "not read\n",
            name);
        return -1;
    }
    if (file_rest >= 0) filespace = file_rest, memspace = mem_rest;
    const long refusals = hdf5_driver_refusals;
    hdf5_reading_sources(true);
    hdf5_filter_fault.clear();
    herr_t st = 0;
    h5_handle stack;
    H5E_BEGIN_TRY {
        if (file_rest < 0 || H5Sget_select_npoints(file_rest) > 0)
            st = H5Dread(dset, memtype, memspace, filespace, H5P_DEFAULT, buf);
        for (size_t k = 0; k < direct.size() && st >= 0; k++)
            st = H5Dread(direct[k].source, memtype, direct[k].memsel, direct[k].srcsel,
                         H5P_DEFAULT, buf);
        if (st < 0) stack = h5_handle(H5Eget_current_stack(), H5Eclose_stack);
    }
    H5E_END_TRY;
    hdf5_reading_sources(false);
    const int unchanged = hdf5_files_unchanged();
    if (st < 0) {
        if (stack >= 0 && unchanged && hdf5_driver_refusals == refusals &&
            !hdf5_driver_fault_from_change()) {
            char file[PATH_MAX] = "", dset_name[1024] = "";
            if (H5Fget_name(dset, file, sizeof file) <= 0) snprintf(file, sizeof file, "?");
            if (H5Iget_name(dset, dset_name, sizeof dset_name) <= 0)
                snprintf(dset_name, sizeof dset_name, "(unnamed)");
            const std::string why =
                std::string("data set ") + dset_name + ": " +
                (hdf5_filter_fault.empty() ? hdf5_error_reason(stack) : hdf5_filter_fault);
            hdf5_driver_refuse_damaged(file, why.c_str());
        }
        return st;
    }
    return !unchanged || hdf5_driver_refusals != refusals || !sources_served(dset) ? -1 : st;
}

// The elements from the first selected by filespace to the last, in storage order.
int stored_span(hid_t space, hid_t filespace, int rank, uint64_t &first, uint64_t &span) {
    hsize_t dims[hdf5_max_rank], start[hdf5_max_rank], end[hdf5_max_rank];
    if (H5Sget_simple_extent_dims(space, dims, nullptr) != rank ||
        H5Sget_select_bounds(filespace, start, end) < 0)
        return -1;
    uint64_t last = 0;
    for (int i = 0; i < rank; i++) {
        first = first * dims[i] + start[i];
        last = last * dims[i] + end[i];
    }
    span = last - first + 1;
    return 1;
}

// Reads a data set kept in external raw files, through the files checked here.
herr_t read_external_data(hid_t dset, hid_t dcpl, hid_t memtype, hid_t memspace, hid_t filespace,
                          void *buf) {
    char name[1024] = "";
    if (H5Iget_name(dset, name, sizeof name) <= 0) snprintf(name, sizeof name, "(unnamed)");
    std::vector<raw_segment> segments;
    if (!open_external_files(dset, dcpl, name, segments)) return -1;
    h5_handle space(H5Dget_space(dset), H5Sclose);
    h5_handle stored(H5Dget_type(dset), H5Tclose);
    const int rank = space >= 0 ? H5Sget_simple_extent_ndims(space) : -1;
    const hssize_t points = space >= 0 ? H5Sget_simple_extent_npoints(space) : -1;
    const size_t element = stored >= 0 ? H5Tget_size(stored) : 0;
    const size_t wanted = H5Tget_size(memtype);
    if (rank < 0 || rank > hdf5_max_rank || points < 0 || element == 0 || wanted == 0 ||
        H5Tdetect_class(stored, H5T_VLEN) != 0 || H5Tis_variable_str(stored) != 0)
        return -1;
    // The memory side is one buffer of the selected elements in order, as every caller passes.
    const bool all = filespace == H5S_ALL || H5Sget_select_type(filespace) == H5S_SEL_ALL;
    const hssize_t selected = all ? points : H5Sget_select_npoints(filespace);
    if (selected < 0) return -1;
    if (memspace != H5S_ALL && (H5Sget_select_type(memspace) != H5S_SEL_ALL ||
                                H5Sget_select_npoints(memspace) != selected))
        return -1;
    if (memspace == H5S_ALL && !all) return -1;

    // The elements from the first selected to the last, in storage order; when they are all
    // selected (whole frames along the first axis), they are the elements read.
    uint64_t first = 0, span = uint64_t(points);
    if (!all && selected > 0 && stored_span(space, filespace, rank, first, span) < 0) return -1;
    const bool gather = !all && span != uint64_t(selected);
    if (gather) first = 0, span = uint64_t(points);
    const uint64_t n = uint64_t(selected), widest = std::max(element, wanted);
    constexpr uint64_t max_bytes = uint64_t(1) << 33; // one read, as the reader's blocks
    if (span > max_bytes / element || n > max_bytes / widest) {
        say("Ryzo: HDF5 dataset %s: too much external data to read\n", name);
        return -1;
    }
    std::vector<unsigned char> raw, picked;
    try {
        raw.resize(size_t(gather ? span * element : std::max(span * element, n * widest)));
        if (gather) picked.resize(size_t(n * widest));
    } catch (const std::bad_alloc &) {
        say("Ryzo: HDF5 dataset %s: no memory for its external data\n", name);
        return -1;
    }
    if (!read_segments(segments, first * element, span * element, raw.data())) {
        say("Ryzo: HDF5 dataset %s: its external data were cut short\n", name);
        return -1;
    }
    if (gather) {
        if (H5Dgather(filespace, raw.data(), stored, size_t(n * element), picked.data(), nullptr,
                      nullptr) < 0)
            return -1;
        raw.swap(picked);
    }
    if (n && H5Tconvert(stored, memtype, size_t(n), raw.data(), nullptr, H5P_DEFAULT) < 0)
        return -1;
    if (n) memcpy(buf, raw.data(), size_t(n * wanted));
    return 0;
}

} // namespace

bool hdf5_selection_endless(hid_t space) {
    if (space < 0 || H5Sget_select_type(space) != H5S_SEL_HYPERSLABS ||
        H5Sis_regular_hyperslab(space) <= 0)
        return false;
    const int rank = H5Sget_simple_extent_ndims(space);
    hsize_t start[hdf5_max_rank], stride[hdf5_max_rank], count[hdf5_max_rank], block[hdf5_max_rank];
    if (rank < 1 || rank > hdf5_max_rank ||
        H5Sget_regular_hyperslab(space, start, stride, count, block) < 0)
        return false;
    return std::find(count, count + rank, H5S_UNLIMITED) != count + rank;
}

int hdf5_other_files_sound(hid_t dset, hid_t filespace, const char *name) {
    hdf5_release_sources();
    hdf5_forget_short_parts(); // those of the read before
    every_source_kept = true;
    const int sound = checked_keeping_filter_sizes(dset, filespace, name, false, true);
    if (!sound) hdf5_release_sources();
    return sound;
}

int hdf5_endless_sources_sound(hid_t dset, const char *name, bool say_why) {
    h5_handle dcpl(H5Dget_create_plist(dset), H5Pclose);
    if (dcpl < 0 || H5Pget_layout(dcpl) != H5D_VIRTUAL) return 1;
    refusals_unsaid = !say_why;
    struct said_again {
        ~said_again() { refusals_unsaid = false; }
    } const said_again;
    // The library opens these sources when it first finds the data set's size, and keeps them
    // open for every later read: it is made to find them while only the files checked here are
    // handed out, so a name replaced or a file rewritten after the check is never taken up.
    hdf5_release_sources();
    int sound = checked_keeping_filter_sizes(dset, H5S_ALL, name, true, true);
    if (sound) {
        const long refusals = hdf5_driver_refusals;
        hdf5_reading_sources(true);
        h5_handle space(H5Dget_space(dset), H5Sclose);
        hdf5_reading_sources(false);
        sound = space >= 0 && hdf5_driver_refusals == refusals;
        if (!sound && hdf5_driver_refusals == refusals) // the driver has named no refused file
            refuse(name, hdf5_file_name_of(dset), "has virtual data of no size");
        if (sound) sound = sources_served(-1);
    }
    hdf5_release_sources();
    return sound;
}

std::vector<hdf5_kept_mapping> hdf5_kept_mappings() {
    std::vector<hdf5_kept_mapping> mappings;
    for (const kept_source &k : kept_sources)
        mappings.push_back({k.dset, k.vspace, k.srcspace, k.within, k.self, k.held, k.reshaped});
    return mappings;
}

std::vector<hdf5_kept_mapping> hdf5_sources_writers_hold() {
    const bool any_held = std::any_of(kept_sources.begin(), kept_sources.end(),
                                      [](const kept_source &k) { return k.held; });
    return any_held ? hdf5_kept_mappings() : std::vector<hdf5_kept_mapping>();
}

void hdf5_release_sources() {
    hdf5_forget_source_files();
    kept_sources.clear();
    drawn_sources.clear();
    virtual_places.clear();
    every_source_kept = false;
}

int hdf5_every_source_kept() { return every_source_kept ? 1 : 0; }

herr_t hdf5_read_data(hid_t dset, hid_t memtype, hid_t memspace, hid_t filespace, void *buf) {
    // The library opens the plugins of its folder one after the other to find a filter that
    // is not registered.
    const fp_environment_kept fp_environment;
    h5_handle dcpl(H5Dget_create_plist(dset), H5Pclose);
    if (dcpl < 0) return -1;
    if (H5Pget_external_count(dcpl) <= 0)
        return read_through_library(dset, memtype, memspace, filespace, buf);
    return read_external_data(dset, dcpl, memtype, memspace, filespace, buf);
}
