// What the HDF5 library would trust in a file, checked before it is asked to read: the open
// mode, and a data set's shape, element size and storage layout. A damaged layout message
// (a chunk rank that is not the data space's, a scalar stored in chunks, chunk or element
// sizes beyond any image) makes the library allocate without bound or crash, so such a data
// set is refused before any read.
#include "formats/hdf5/hdf5.hpp"

#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr uint64_t max_chunk_bytes = uint64_t(1) << 30; // no detector writes larger chunks
constexpr uint64_t max_dataset_bytes = uint64_t(1) << 40;
constexpr size_t max_element_bytes = size_t(1) << 20;

int refuse(const char *name, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int refuse(const char *name, const char *fmt, ...) {
    char why[200];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(why, sizeof why, fmt, ap);
    va_end(ap);
    say("Ryzo: HDF5 dataset %s is damaged: %s\n", name, why);
    return 0;
}

// a * b, or UINT64_MAX when it would not fit.
uint64_t times(uint64_t a, uint64_t b) {
    if (a && b > UINT64_MAX / a) return UINT64_MAX;
    return a * b;
}

// What each filter must decode a chunk to. Decoding runs the pipeline backwards, so a filter
// gives back what entered it on writing: the chunk itself behind size-keeping filters
// (shuffle), 4 bytes more behind each checksum, unknown behind anything that compresses. A
// filter named twice counts at its first place.
void expect_filter_outputs(hid_t plist, uint64_t chunk_bytes) {
    const int n = H5Pget_nfilters(plist);
    uint64_t entering = chunk_bytes; // 0 once unknown
    for (int i = 0; i < n && i < 32; i++) {
        unsigned flags = 0, config = 0;
        size_t values = 0;
        const H5Z_filter_t id =
            H5Pget_filter2(plist, unsigned(i), &flags, &values, nullptr, 0, nullptr, &config);
        const bool named = std::any_of(hdf5_filter_output_bytes.begin(),
                                       hdf5_filter_output_bytes.end(),
                                       [id](const auto &f) { return f.first == int(id); });
        if (!named) hdf5_filter_output_bytes.emplace_back(int(id), entering);
        if (id == H5Z_FILTER_FLETCHER32 && entering) entering += 4;
        else if (id != H5Z_FILTER_SHUFFLE) entering = 0;
    }
}

// Bytes that come out of the zlib stream at in (at most limit + 1: decoding stops there), or
// -1 when the stream is damaged or ends early. The output is counted, not kept.
int64_t inflated_bytes(const unsigned char *in, size_t n, uint64_t limit) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return -1;
    static unsigned char sink[1 << 16];
    z.next_in = const_cast<unsigned char *>(in);
    uint64_t total = 0;
    int status = Z_OK;
    size_t left = n;
    while (status == Z_OK && total <= limit) {
        const uInt take = uInt(std::min<size_t>(left, 1u << 30));
        z.next_in = const_cast<unsigned char *>(in) + (n - left);
        z.avail_in = take;
        z.next_out = sink;
        z.avail_out = sizeof sink;
        status = inflate(&z, Z_NO_FLUSH);
        left -= take - z.avail_in;
        total += sizeof sink - z.avail_out;
        if (status == Z_BUF_ERROR && left == 0) break; // the stream ends early
    }
    inflateEnd(&z);
    return status == Z_STREAM_END || total > limit ? int64_t(total) : -1;
}

// Contiguous storage must end inside what the library reads of the file: where it reaches past
// that end, the library gives zeros or the fill value for it without asking the file driver.
// Storage never allocated is read as the fill value, as it should. Files in memory were cut at
// their stated end and walked whole when they were opened.
int contiguous_inside(hid_t dset, const char *name, uint64_t bytes) {
    haddr_t at = HADDR_UNDEF;
    H5E_BEGIN_TRY { at = H5Dget_offset(dset); }
    H5E_END_TRY;
    if (at == HADDR_UNDEF || bytes == 0) return 1;
    h5_handle file(H5Iget_file_id(dset), H5Fclose);
    return file < 0 || hdf5_stored_inside(file, at, bytes, name);
}

// One open of path by the library through the checked driver (access list fapl): its id, or -1
// after the line that says why, with name_moved (given) set when the name moved on during the
// open, or, without a line, with moved set when the failure came while the file moved under the
// open (the caller opens it again).
hid_t open_once(const char *path, hid_t fapl, bool *name_moved, bool &moved) {
    const long refusals = hdf5_driver_refusals;
    const long opens = hdf5_driver_opens, handles = hdf5_driver_handles_given;
    const long missing = hdf5_driver_missing;
    hid_t id = -1;
    h5_handle stack;
    hdf5_driver_watch_open(true);
    H5E_BEGIN_TRY {
        id = H5Fopen(path, H5F_ACC_RDONLY | H5F_ACC_SWMR_READ, fapl);
        if (id < 0) stack = h5_handle(H5Eget_current_stack(), H5Eclose_stack);
    }
    H5E_END_TRY;
    const bool file_moved = hdf5_driver_open_moved();
    hdf5_driver_watch_open(false);
    if (id >= 0 || hdf5_driver_refusals != refusals) return id;
    // What this relies on in the library (1.10): H5Fopen opens the name through the driver
    // once, reads the file, and only then, to settle the file's actual name, lstat()s the name
    // (and fails when nothing is there) and, for a symbolic link, asks the driver for its POSIX
    // descriptor (the only time it does while opening, and only because the driver says it
    // has one) to compare the link's target with the open file (and fails when they differ).
    // So a failure after the driver opened and checked the file, with the descriptor asked for
    // or the name no longer leading to that file, is the name having moved on since; so is a
    // name with nothing behind it when the driver came to open it. On a new library version,
    // check that this step still comes last and is still the only one that asks for the
    // descriptor.
    if (name_moved && (hdf5_driver_missing != missing ||
                       (hdf5_driver_opens != opens &&
                        (hdf5_driver_handles_given != handles || hdf5_driver_name_moved(path))))) {
        *name_moved = true;
        return -1;
    }
    if (file_moved && hdf5_driver_opens != opens) {
        moved = true;
        return -1;
    }
    // A file the driver opened and found sound that the library still cannot open is damaged
    // in a way the checks do not see (cut short, in the newer formats); say so in one line.
    if (stack >= 0 && hdf5_driver_opens != opens && hdf5_driver_missing == missing)
        hdf5_driver_refuse_damaged(path, hdf5_error_reason(stack).c_str());
    else if (stack >= 0)
        (void)H5Eprint2(stack, stderr);
    return -1;
}

} // namespace

int hdf5_chunk_grid_of(hid_t dset, hid_t plist, hdf5_chunk_grid &grid) {
    if (plist < 0 || H5Pget_layout(plist) != H5D_CHUNKED) return 0;
    h5_handle space(H5Dget_space(dset), H5Sclose);
    grid.rank = space >= 0 ? H5Sget_simple_extent_ndims(space) : -1;
    return grid.rank >= 1 && grid.rank <= hdf5_max_rank &&
                   H5Pget_chunk(plist, grid.rank, grid.chunk) == grid.rank &&
                   H5Sget_simple_extent_dims(space, grid.dims, nullptr) == grid.rank
               ? 1
               : 0;
}

int hdf5_walk_chunks(const hdf5_chunk_grid &grid, hid_t filespace,
                     const std::function<int(const hsize_t *offset)> &each) {
    const int rank = grid.rank;
    const hsize_t *chunk = grid.chunk;
    hsize_t first[hdf5_max_rank] = {}, last[hdf5_max_rank] = {};
    if (filespace == H5S_ALL || H5Sget_select_type(filespace) == H5S_SEL_ALL) {
        for (int i = 0; i < rank; i++) {
            if (grid.dims[i] == 0) return 1;
            last[i] = grid.dims[i] - 1;
        }
    } else {
        const hssize_t selected = H5Sget_select_npoints(filespace);
        if (selected == 0) return 1;
        if (selected < 0 || H5Sget_simple_extent_ndims(filespace) != rank ||
            H5Sget_select_bounds(filespace, first, last) < 0)
            return -1;
    }
    hsize_t offset[hdf5_max_rank] = {};
    for (int i = 0; i < rank; i++)
        offset[i] = first[i] / chunk[i] * chunk[i];
    for (;;) {
        const int went = each(offset);
        if (went != 1) return went;
        // The next chunk of the box, the last dimension fastest.
        int i = rank - 1;
        for (; i >= 0; i--) {
            offset[i] += chunk[i];
            if (offset[i] <= last[i]) break;
            offset[i] = first[i] / chunk[i] * chunk[i];
        }
        if (i < 0) return 1;
    }
}

int hdf5_deflate_chunks_sound(hid_t dset, hid_t filespace, const char *name) {
    h5_handle plist(H5Dget_create_plist(dset), H5Pclose);
    h5_handle type(H5Dget_type(dset), H5Tclose);
    hdf5_chunk_grid grid;
    if (type < 0 || !hdf5_chunk_grid_of(dset, plist, grid))
        return 1; // left to the library, which refuses such a data set itself
    const int rank = grid.rank;
    const hsize_t *chunk = grid.chunk, *dims = grid.dims;
    // Deflate's place in the pipeline and what it must give back there: the chunk behind
    // size-keeping filters, 4 bytes more behind each checksum, not known behind a compressor.
    // The filters written after it must be checksums, whose 4 bytes are taken off the end.
    const int n = H5Pget_nfilters(plist);
    uint64_t entering = H5Tget_size(type);
    for (int i = 0; i < rank; i++)
        entering = times(entering, chunk[i]);
    int place = -1, checksums_after = 0;
    for (int i = 0; i < n && i < 32; i++) {
        unsigned flags = 0, config = 0;
        size_t values = 0;
        const H5Z_filter_t id =
            H5Pget_filter2(plist, unsigned(i), &flags, &values, nullptr, 0, nullptr, &config);
        if (place >= 0) {
            if (id != H5Z_FILTER_FLETCHER32) return 1; // decoded by a filter that checks it
            checksums_after++;
        } else if (id == H5Z_FILTER_DEFLATE) {
            place = i;
        } else if (id == H5Z_FILTER_FLETCHER32) {
            entering = entering ? entering + 4 : 0;
        } else if (id != H5Z_FILTER_SHUFFLE) {
            entering = 0;
        }
    }
    if (place < 0 || entering == 0 || entering > max_chunk_bytes) return 1;
    // Chunks that reach past the data set's end may be stored unfiltered.
    unsigned chunk_opts = 0;
    const bool raw_edges = H5Pget_chunk_opts(plist, &chunk_opts) >= 0 &&
                           (chunk_opts & H5D_CHUNK_DONT_FILTER_PARTIAL_CHUNKS);

    std::vector<unsigned char> raw;
    const int walked = hdf5_walk_chunks(grid, filespace, [&](const hsize_t *offset) {
        hsize_t stored = 0;
        herr_t st = -1;
        H5E_BEGIN_TRY { st = H5Dget_chunk_storage_size(dset, offset, &stored); }
        H5E_END_TRY;
        // A chunk never written holds the fill value; one that cannot be found is left to the
        // read, which fails on it.
        bool edge = false;
        for (int i = 0; i < rank; i++)
            edge = edge || offset[i] + chunk[i] > dims[i];
        if (st >= 0 && stored > 0 && stored <= max_chunk_bytes && !(edge && raw_edges)) {
            uint32_t mask = 0;
            try {
                raw.resize(size_t(stored));
            } catch (const std::bad_alloc &) {
                return refuse(name, "no memory for a chunk of %llu bytes",
                              static_cast<unsigned long long>(stored));
            }
            H5E_BEGIN_TRY { st = H5Dread_chunk(dset, H5P_DEFAULT, offset, &mask, raw.data()); }
            H5E_END_TRY;
            if (st >= 0 && !(mask & (1u << place))) {
                size_t bytes = raw.size();
                for (int k = 1; k <= checksums_after; k++)
                    if (!(mask & (1u << (place + k)))) bytes = bytes >= 4 ? bytes - 4 : 0;
                const int64_t got = inflated_bytes(raw.data(), bytes, entering);
                // A chunk caught while it is rewritten does not decode either.
                if ((got < 0 || uint64_t(got) != entering) && hdf5_driver_fault_from_change())
                    return 0;
                if (got < 0) return refuse(name, "a deflate chunk is cut short or corrupt");
                if (uint64_t(got) > entering)
                    return refuse(name, "a deflate chunk decodes to more than %llu bytes",
                                  static_cast<unsigned long long>(entering));
                if (uint64_t(got) < entering)
                    return refuse(name, "a deflate chunk decodes to %llu bytes instead of %llu",
                                  static_cast<unsigned long long>(got),
                                  static_cast<unsigned long long>(entering));
            }
        }
        return 1;
    });
    return walked < 0 ? refuse(name, "the chunks read can not be told") : walked;
}

int hdf5_dataset_sound(hid_t dset, const char *name) {
    h5_handle space(H5Dget_space(dset), H5Sclose);
    h5_handle type(H5Dget_type(dset), H5Tclose);
    h5_handle plist(H5Dget_create_plist(dset), H5Pclose);
    if (space < 0 || type < 0 || plist < 0) return refuse(name, "no space, type or layout");
    const H5S_class_t space_class = H5Sget_simple_extent_type(space);
    const int rank = H5Sget_simple_extent_ndims(space);
    if (rank < 0 || rank > hdf5_max_rank) return refuse(name, "rank %d", rank);
    hsize_t dims[hdf5_max_rank] = {}, maxdims[hdf5_max_rank] = {};
    if (rank > 0 && H5Sget_simple_extent_dims(space, dims, maxdims) != rank)
        return refuse(name, "unreadable dimensions");
    uint64_t points = 1;
    for (int i = 0; i < rank; i++)
        points = times(points, dims[i]);
    const hssize_t listed = H5Sget_simple_extent_npoints(space);
    if (space_class == H5S_NULL) points = 0;
    if (listed < 0 || uint64_t(listed) != points) return refuse(name, "inconsistent element count");
    const size_t element = H5Tget_size(type);
    if (element == 0 || element > max_element_bytes)
        return refuse(name, "element size %zu", element);
    if (times(points, element) > max_dataset_bytes) return refuse(name, "too many elements");
    hdf5_chunk_bytes = 0;
    hdf5_filter_output_bytes.clear();

    switch (H5Pget_layout(plist)) {
    case H5D_CHUNKED: {
        hsize_t chunk[hdf5_max_rank] = {};
        const int chunk_rank = H5Pget_chunk(plist, hdf5_max_rank, chunk);
        // A scalar is never chunked; the library takes the chunk's rank for the space's.
        if (space_class != H5S_SIMPLE || chunk_rank != rank)
            return refuse(name, "chunks of rank %d for a space of rank %d", chunk_rank, rank);
        uint64_t chunk_bytes = element;
        for (int i = 0; i < rank; i++) {
            if (chunk[i] == 0) return refuse(name, "empty chunk");
            // Chunks never exceed a fixed dimension; the library checks this only on writing.
            if (maxdims[i] != H5S_UNLIMITED && chunk[i] > std::max<hsize_t>(maxdims[i], 1))
                return refuse(name, "chunk larger than the data set");
            chunk_bytes = times(chunk_bytes, chunk[i]);
        }
        if (chunk_bytes > max_chunk_bytes)
            return refuse(name, "chunks of %llu bytes",
                          static_cast<unsigned long long>(chunk_bytes));
        hdf5_chunk_bytes = chunk_bytes;
        expect_filter_outputs(plist, chunk_bytes);
        break;
    }
    case H5D_CONTIGUOUS:
        if (!contiguous_inside(dset, name, times(points, element))) return 0;
        break;
    case H5D_COMPACT:
    case H5D_VIRTUAL:
        break;
    default:
        return refuse(name, "unknown storage layout");
    }
    return 1;
}

int hdf5_swmr_writer_holds(int fd) {
    // The superblock is at 0, 512, 1024, ... bytes. Its status flags (version 3 and later,
    // byte 11) have bit 0 set while a writer has the file open and bit 2 while that writer
    // writes for SWMR; the library takes a file as SWMR-written only with both.
    constexpr unsigned char write_access = 0x01, swmr_write_access = 0x04;
    unsigned char head[12];
    for (off_t at = 0; at <= (off_t(1) << 20); at = at ? at * 2 : 512) {
        if (pread(fd, head, sizeof head, at) != ssize_t(sizeof head)) return 0;
        if (memcmp(head, "\x89HDF\r\n\x1a\n", 8) != 0) continue;
        return head[8] >= 3 && (head[11] & write_access) && (head[11] & swmr_write_access);
    }
    return 0;
}

hid_t open_hdf5_readonly(const char *path, bool *name_moved) {
    // Every file is opened for SWMR reading, so that a file a writer still extends is read as
    // far as the writer has flushed it: a plain open takes the end of the file the superblock
    // stated when the writer started as the end of every address. The checked driver keeps
    // that bound itself for a file no writer holds, and a block whose checksum fails is read
    // once (a few times in a file a writer holds: it may be caught while it is rewritten; the
    // driver tells the library which, from the superblock it reads on the descriptor it opens).
    if (name_moved) *name_moved = false;
    hdf5_driver_forget_refusals();
    static hid_t fapl = -1; // cache: one access list for every open; the driver sets on it
                            // what differs from file to file (hdf5_checked_file_access)
    if (fapl < 0) fapl = hdf5_checked_file_access();
    if (fapl < 0) return -1;
    for (int attempt = 1;; attempt++) {
        bool moved = false;
        const hid_t id = open_once(path, fapl, name_moved, moved);
        if (!moved) return id;
        // The file moved under the open (a writer closing it rewrites its superblock and may
        // extend it): what the library found wrong may be the writer at work. It is opened
        // again, as often as the library reads again what a writer rewrites.
        if (attempt >= hdf5_held_read_attempts) {
            hdf5_driver_refuse_changed(path);
            return -1;
        }
    }
}

std::string hdf5_error_reason(hid_t stack) {
    std::string reason = "the HDF5 library can not read it";
    // Walked from the call made here down: the last entry is where the library found the fault.
    (void)H5Ewalk2(
        stack, H5E_WALK_DOWNWARD,
        [](unsigned, const H5E_error2_t *e, void *out) -> herr_t {
            if (e && e->desc && *e->desc) {
                try {
                    *static_cast<std::string *>(out) = e->desc;
                } catch (const std::bad_alloc &) {
                }
            }
            return 0;
        },
        &reason);
    return reason;
}
