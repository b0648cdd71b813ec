// What the HDF5 library would trust in a file, checked before it is asked to read: the open
// mode, and a data set's shape, element size and storage layout. A damaged layout message
// (a chunk rank that is not the data space's, a scalar stored in chunks, chunk or element
// sizes beyond any image) makes the library allocate without bound or crash, so such a data
// set is refused before any read.
#include "formats/formats.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstring>

namespace {

constexpr int max_hdf5_rank = 32;                       // the library's own limit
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
    fprintf(stderr, "Ryzo: HDF5 dataset %s is damaged: %s\n", name, why);
    fflush(stderr);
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
// filter named twice is held to its first place.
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

} // namespace

int hdf5_dataset_sound(hid_t dset, const char *name) {
    h5_handle space(H5Dget_space(dset), H5Sclose);
    h5_handle type(H5Dget_type(dset), H5Tclose);
    h5_handle plist(H5Dget_create_plist(dset), H5Pclose);
    if (space < 0 || type < 0 || plist < 0) return refuse(name, "no space, type or layout");
    const H5S_class_t space_class = H5Sget_simple_extent_type(space);
    const int rank = H5Sget_simple_extent_ndims(space);
    if (rank < 0 || rank > max_hdf5_rank) return refuse(name, "rank %d", rank);
    hsize_t dims[max_hdf5_rank] = {}, maxdims[max_hdf5_rank] = {};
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
        hsize_t chunk[max_hdf5_rank] = {};
        const int chunk_rank = H5Pget_chunk(plist, max_hdf5_rank, chunk);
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
    case H5D_COMPACT:
    case H5D_VIRTUAL:
        break;
    default:
        return refuse(name, "unknown storage layout");
    }
    return 1;
}

namespace {

// Version of the superblock of the HDF5 file at path (at 0, 512, 1024, ... bytes); -1 if none.
int superblock_version(const char *path) {
    unique_fd fd(open_regular_file(path));
    FILE *f = fd.fd >= 0 ? fdopen(fd.fd, "rb") : nullptr;
    if (!f) return -1;
    fd.fd = -1;
    int version = -1;
    unsigned char head[9];
    for (long at = 0; at <= (1L << 20) && version < 0; at = at ? at * 2 : 512) {
        if (fseek(f, at, SEEK_SET) != 0 || fread(head, 1, sizeof head, f) != sizeof head) break;
        if (memcmp(head, "\x89HDF\r\n\x1a\n", 8) == 0) version = head[8];
    }
    fclose(f);
    return version;
}

} // namespace

hid_t open_hdf5_readonly(const char *path) {
    // A plain read-only open checks every address against the end of the file and fails fast
    // on damage; reading for SWMR trusts addresses past the end (the file may still grow) and
    // retries blocks whose checksum fails. It is needed only for a file that a writer holds
    // open, which a plain open refuses and which has a superblock of version 3 or later, so it
    // comes second, with a single read attempt.
    if (superblock_version(path) < 3) return H5Fopen(path, H5F_ACC_RDONLY, H5P_DEFAULT);
    hid_t id = -1;
    H5E_BEGIN_TRY { id = H5Fopen(path, H5F_ACC_RDONLY, H5P_DEFAULT); }
    H5E_END_TRY;
    if (id >= 0) return id;
    h5_handle fapl(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
    if (fapl >= 0) (void)H5Pset_metadata_read_attempts(fapl, 1);
    return H5Fopen(path, H5F_ACC_RDONLY | H5F_ACC_SWMR_READ, fapl >= 0 ? hid_t(fapl) : H5P_DEFAULT);
}
