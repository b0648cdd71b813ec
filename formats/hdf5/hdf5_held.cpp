// Frames of a data set that a writer is still writing: whether each frame read has been written
// yet, and how many have been. A file a writer holds for SWMR writing has storage for frames it
// has not written: a chunk that holds several frames is stored whole when its first frame is
// written, contiguous storage (and chunks allocated up front) exists from the start, and the
// library reads what is there, the fill value, as if it were data. So a frame counts as written
// when every chunk it reaches is stored and, where its storage may exist before the writer
// writes it, its values are not all what that storage holds unwritten: the fill value, or 0
// where the writer never fills (such storage has held zeros wherever it was tried). A frame that
// really is all that value (a dark frame of zeros) reads once the writer has let go of the file.
//
// The values judged are those of the one read of the frame, which the driver records: a read of
// their own here would leave the chunk in the library's cache, and the recorded read would then
// take it from there unrecorded. So the storage is judged before the read (one walk of the chunk
// index, whose places the reader compares after it), the values as the read hands them over.
//
// A virtual data set draws its frames from source data sets: where a source's file is held by a
// writer, the part of the frame it gives is judged in the source, and must lie inside the
// source's extent as well (the library gives the fill value for what lies outside).
#include "formats/hdf5/hdf5.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Whether the storage of part sel of dset may exist before its writer has written it: then
// only its values tell. External raw storage is not in the held file, and the library would
// open its files by name: never judged by values here.
bool stored_before_written(hid_t dset, hid_t dcpl, hid_t sel) {
    if (H5Pget_external_count(dcpl) > 0) return false;
    switch (H5Pget_layout(dcpl)) {
    case H5D_CONTIGUOUS:
    case H5D_COMPACT:
        return true;
    case H5D_CHUNKED:
        break;
    default:
        return false;
    }
    H5D_alloc_time_t alloc = H5D_ALLOC_TIME_DEFAULT;
    if (H5Pget_alloc_time(dcpl, &alloc) >= 0 && alloc == H5D_ALLOC_TIME_EARLY) return true;
    // A chunk that holds more than the part: the rest of it may be unwritten. A chunk that
    // reaches past the data set's edge holds nothing more there.
    hdf5_chunk_grid grid;
    hsize_t first[hdf5_max_rank] = {}, last[hdf5_max_rank] = {};
    if (!hdf5_chunk_grid_of(dset, dcpl, grid) || H5Sget_select_bounds(sel, first, last) < 0)
        return true;
    for (int i = 0; i < grid.rank; i++) {
        const bool starts = first[i] % grid.chunk[i] == 0;
        const bool ends = (last[i] + 1) % grid.chunk[i] == 0 || last[i] + 1 == grid.dims[i];
        if (!starts || !ends) return true;
    }
    return false;
}

// 1 when every chunk of dset that sel reaches into is stored; 0 when one is not; -1 when the
// library can not say.
int chunks_stored(hid_t dset, hid_t dcpl, hid_t sel) {
    hdf5_chunk_grid grid;
    if (!hdf5_chunk_grid_of(dset, dcpl, grid)) return 1;
    std::vector<hdf5_chunk_place> places;
    hsize_t missing = 0;
    return hdf5_chunk_places(dset, grid, sel, -1, places, missing);
}

// What the storage of part sel of dset, in a file a writer holds, tells before its values are
// read: HDF5_PART_WRITTEN (also where the library can not say: the read proper speaks then),
// HDF5_PART_NOT_STORED, or HDF5_PART_VALUES_TELL.
int part_storage(hid_t dset, hid_t sel) {
    h5_handle dcpl(H5Dget_create_plist(dset), H5Pclose);
    if (dcpl < 0) return HDF5_PART_WRITTEN;
    const int stored = chunks_stored(dset, dcpl, sel);
    if (stored == 0) return HDF5_PART_NOT_STORED;
    if (stored < 0) return HDF5_PART_WRITTEN;
    return stored_before_written(dset, dcpl, sel) ? HDF5_PART_VALUES_TELL : HDF5_PART_WRITTEN;
}

// The part of a source data set that a virtual selection sel gives, through one mapping: the
// box around it in the source's own space (a frame of a stack of frames is such a box). False
// when the mapping gives none of sel; past_extent set when the part lies past the source's
// extent as it stands.
bool source_part(const hdf5_held_mapping &m, hid_t sel, h5_handle &part, bool &past_extent) {
    past_extent = false;
    hsize_t first[hdf5_max_rank] = {}, last[hdf5_max_rank] = {};
    if (H5Sget_select_bounds(sel, first, last) < 0) return false;
    if (H5Sselect_intersect_block(m.vspace, first, last) <= 0) return false;
    h5_handle projected;
    H5E_BEGIN_TRY {
        projected = h5_handle(H5Sselect_project_intersection(m.vspace, m.srcspace, sel), H5Sclose);
    }
    H5E_END_TRY;
    if (projected < 0 || H5Sget_select_npoints(projected) <= 0 ||
        H5Sget_select_bounds(projected, first, last) < 0)
        return false;
    part = h5_handle(H5Dget_space(m.source), H5Sclose);
    const int rank = part >= 0 ? H5Sget_simple_extent_ndims(part) : -1;
    hsize_t dims[hdf5_max_rank] = {}, count[hdf5_max_rank] = {};
    if (rank < 1 || rank > hdf5_max_rank || H5Sget_simple_extent_ndims(projected) != rank ||
        H5Sget_simple_extent_dims(part, dims, nullptr) != rank)
        return false;
    for (int i = 0; i < rank; i++) {
        if (last[i] >= dims[i]) past_extent = true;
        count[i] = last[i] - first[i] + 1;
    }
    return past_extent ||
           H5Sselect_hyperslab(part, H5S_SELECT_SET, first, nullptr, count, nullptr) >= 0;
}

// The selection in the read's memory space (memspace, of the read whose file selection is
// filespace) of the values that the part vsel of the data set read goes to; unset when it can
// not be had.
h5_handle memory_part(hid_t filespace, hid_t memspace, hid_t vsel) {
    h5_handle made;
    H5E_BEGIN_TRY {
        made = h5_handle(H5Sselect_project_intersection(filespace, memspace, vsel), H5Sclose);
    }
    H5E_END_TRY;
    return made;
}

// The read whose frames are judged, for the parts that only their values can judge: its file
// and memory selections (both whole spaces for a whole-data-set read) and the type its values
// come in (the native type of the data set read, which a virtual data set's sources are
// converted to). Null: nothing is read, the storage alone is asked (the frames written are
// being counted).
struct frames_read {
    hid_t filespace = -1, memspace = -1, memtype = -1;
};

// Where a part of dset (in a file a writer holds, read into vsel of the data set read) can only
// be judged by its values: those of frame f are to be compared with what unwritten storage
// holds. Where they can not be (a type without such a value), the part counts as written.
void judge_by_values(hid_t dset, hid_t vsel, const frames_read &read, hsize_t f) {
    hdf5_values_part p;
    if (hdf5_unwritten_value(dset, read.memtype, p.size, p.unwritten) != 1) return;
    p.memsel = memory_part(read.filespace, read.memspace, vsel);
    if (p.memsel < 0) return;
    p.frame = f;
    try {
        hdf5_values_parts.push_back(std::move(p));
    } catch (const std::bad_alloc &) {
    }
}

// What the storage says of frame f (sel) of the data set read: directly, or for a virtual data
// set in each source held for the read, in a file a writer holds, that gives part of it. The
// parts that other mappings give count as written: their files no writer holds, or the read
// does not draw on them (frames before those read, when the frames written are counted). With
// read given, the parts left to their values are put among hdf5_values_parts.
int frame_storage(hid_t dset, hid_t sel, hsize_t f, const frames_read *read) {
    h5_handle dcpl(H5Dget_create_plist(dset), H5Pclose);
    if (dcpl < 0 || H5Pget_layout(dcpl) != H5D_VIRTUAL) {
        const int s = part_storage(dset, sel);
        if (s == HDF5_PART_VALUES_TELL && read) judge_by_values(dset, sel, *read, f);
        return s;
    }
    int verdict = HDF5_PART_WRITTEN;
    for (const hdf5_held_mapping &m : hdf5_sources_writers_hold()) {
        h5_handle part;
        bool past_extent = false;
        if (!source_part(m, sel, part, past_extent)) continue;
        if (past_extent) return HDF5_PART_NOT_STORED;
        const int s = part_storage(m.source, part);
        if (s == HDF5_PART_NOT_STORED) return s;
        if (s != HDF5_PART_VALUES_TELL) continue;
        verdict = s;
        if (!read) continue;
        // The values this mapping gives of the frame: those of its virtual selection in it.
        h5_handle vpart;
        H5E_BEGIN_TRY {
            vpart = H5Sget_select_type(m.vspace) == H5S_SEL_ALL
                        ? h5_handle(H5Scopy(sel), H5Sclose)
                        : h5_handle(H5Scombine_select(sel, H5S_SELECT_AND, m.vspace), H5Sclose);
        }
        H5E_END_TRY;
        if (vpart >= 0) judge_by_values(m.source, vpart, *read, f);
    }
    return verdict;
}

// 1 when every value at the positions sel selects (of a space of the values' shape) is the
// element unwritten (size bytes); 0 at the first that is not, and where the positions can not
// be had. Nothing selected: 0.
int only_unwritten(const unsigned char *values, size_t size, hid_t sel,
                   const unsigned char *unwritten) {
    const int rank = H5Sget_simple_extent_ndims(sel);
    hsize_t dims[hdf5_max_rank] = {};
    if (rank < 1 || rank > hdf5_max_rank || H5Sget_simple_extent_dims(sel, dims, nullptr) != rank)
        return 0;
    // A run of n elements is all unwritten when its first is, and each equals the one before.
    auto run = [&](uint64_t at, uint64_t n) {
        const unsigned char *p = values + at * size;
        return n > 0 && memcmp(p, unwritten, size) == 0 &&
               (n == 1 || memcmp(p, p + size, size_t(n - 1) * size) == 0);
    };
    auto linear = [&](const hsize_t *at) {
        uint64_t k = 0;
        for (int i = 0; i < rank; i++)
            k = k * dims[i] + at[i];
        return k;
    };
    switch (H5Sget_select_type(sel)) {
    case H5S_SEL_ALL: {
        uint64_t n = 1;
        for (int i = 0; i < rank; i++)
            n *= dims[i];
        return run(0, n) ? 1 : 0;
    }
    case H5S_SEL_POINTS: {
        const hssize_t n = H5Sget_select_elem_npoints(sel);
        std::vector<hsize_t> at;
        for (hssize_t from = 0; n > 0 && from < n; from += 1024) {
            const hsize_t page = hsize_t(std::min<hssize_t>(1024, n - from));
            at.resize(size_t(page) * size_t(rank));
            if (H5Sget_select_elem_pointlist(sel, hsize_t(from), page, at.data()) < 0) return 0;
            for (hsize_t k = 0; k < page; k++)
                if (!run(linear(&at[size_t(k) * size_t(rank)]), 1)) return 0;
        }
        return n > 0 ? 1 : 0;
    }
    case H5S_SEL_HYPERSLABS: {
        // Each block: its rows along the last axis, one run each.
        const hssize_t n = H5Sget_select_hyper_nblocks(sel);
        std::vector<hsize_t> corners;
        for (hssize_t from = 0; n > 0 && from < n; from += 1024) {
            const hsize_t page = hsize_t(std::min<hssize_t>(1024, n - from));
            corners.resize(size_t(page) * 2 * size_t(rank));
            if (H5Sget_select_hyper_blocklist(sel, hsize_t(from), page, corners.data()) < 0)
                return 0;
            for (hsize_t b = 0; b < page; b++) {
                const hsize_t *lo = &corners[size_t(b) * 2 * size_t(rank)], *hi = lo + rank;
                hsize_t at[hdf5_max_rank] = {};
                std::copy(lo, lo + rank, at);
                const uint64_t row = hi[rank - 1] - lo[rank - 1] + 1;
                for (;;) {
                    if (!run(linear(at), row)) return 0;
                    int i = rank - 2;
                    for (; i >= 0; i--) {
                        if (++at[i] <= hi[i]) break;
                        at[i] = lo[i];
                    }
                    if (i < 0) break;
                }
            }
        }
        return n > 0 ? 1 : 0;
    }
    default:
        return 0;
    }
}

} // namespace

int hdf5_chunk_places(hid_t dset, const hdf5_chunk_grid &grid, hid_t filespace, int frame_axis,
                      std::vector<hdf5_chunk_place> &places, hsize_t &first_missing) {
    places.clear();
    bool all = true;
    first_missing = hsize_t(-1);
    const int walked = hdf5_walk_chunks(grid, filespace, [&](const hsize_t *offset) {
        hdf5_chunk_place p;
        unsigned mask = 0;
        herr_t st = -1;
        H5E_BEGIN_TRY { st = H5Dget_chunk_info_by_coord(dset, offset, &mask, &p.addr, &p.bytes); }
        H5E_END_TRY;
        if (st < 0) return -1;
        if (p.addr == HADDR_UNDEF) {
            // The walk takes the frame axis fastest where frames run along the last of
            // three axes: the chunks of later frames may come first.
            const hsize_t at = frame_axis >= 0 ? offset[frame_axis] : 0;
            if (all || at < first_missing) first_missing = at;
            all = false;
            return 1;
        }
        try {
            places.push_back(p);
        } catch (const std::bad_alloc &) {
            return -1;
        }
        return 1;
    });
    if (walked < 0) return -1;
    return all ? 1 : 0;
}

int hdf5_unwritten_value(hid_t dset, hid_t memtype, size_t &size, unsigned char (&unwritten)[16]) {
    h5_handle dcpl(H5Dget_create_plist(dset), H5Pclose);
    if (dcpl < 0 || memtype < 0) return 0;
    const H5T_class_t cls = H5Tget_class(memtype);
    size = H5Tget_size(memtype);
    if ((cls != H5T_INTEGER && cls != H5T_FLOAT) || size == 0 || size > sizeof unwritten) return 0;
    memset(unwritten, 0, sizeof unwritten);
    // A writer that never fills (or has no fill value) leaves what the file held there: zeros
    // in a file it writes afresh.
    H5D_fill_value_t defined = H5D_FILL_VALUE_ERROR;
    H5D_fill_time_t when = H5D_FILL_TIME_ERROR;
    if (H5Pfill_value_defined(dcpl, &defined) < 0 || H5Pget_fill_time(dcpl, &when) < 0) return 0;
    if (defined == H5D_FILL_VALUE_UNDEFINED || when == H5D_FILL_TIME_NEVER) return 1;
    return H5Pget_fill_value(dcpl, memtype, unwritten) < 0 ? 0 : 1;
}

void hdf5_values_read(const void *values, size_t element_size) {
    for (const hdf5_values_part &p : hdf5_values_parts) {
        if (p.size != element_size) continue; // not this read's type: can not tell
        if (hdf5_unwritten_frame >= 0 && p.frame >= hsize_t(hdf5_unwritten_frame)) continue;
        if (only_unwritten(static_cast<const unsigned char *>(values), p.size, p.memsel,
                           p.unwritten) == 1)
            hdf5_unwritten_frame = int64_t(p.frame);
    }
}

h5_handle hdf5_frame_space(hid_t dset, int frame_axis, hsize_t f) {
    h5_handle space(H5Dget_space(dset), H5Sclose);
    const int rank = space >= 0 ? H5Sget_simple_extent_ndims(space) : -1;
    if (frame_axis < 0) return space; // one frame: the whole data set
    hsize_t dims[hdf5_max_rank] = {}, start[hdf5_max_rank] = {}, count[hdf5_max_rank] = {};
    if (rank < 3 || rank > hdf5_max_rank || frame_axis >= rank ||
        H5Sget_simple_extent_dims(space, dims, nullptr) != rank)
        return h5_handle();
    // The frame's pixels are the two axes before the frame axis when frames run along the
    // last of three (-swap_array_order), else the last two; any other axis is held at 0.
    const bool frames_last = frame_axis == 2 && swap_array_order;
    for (int i = 0; i < rank; i++)
        count[i] = (frames_last ? i < 2 : i >= rank - 2) ? dims[i] : 1;
    start[frame_axis] = f;
    count[frame_axis] = 1;
    if (H5Sselect_hyperslab(space, H5S_SELECT_SET, start, nullptr, count, nullptr) < 0)
        return h5_handle();
    return space;
}

int hdf5_frames_written_before(hid_t dset, int frame_axis, hsize_t upto) {
    // Writers write frames in order, so those written are the ones before the first whose
    // storage says it is not: found by halving [0, upto], upto being known not written (or
    // past the extent). The count is told only when the storage says for sure that the frame
    // before that one is written (a chunk of its own, stored); where only values could tell
    // (a chunk shared with unwritten frames, storage that exists before its frames), a dark
    // frame would pass for the end of those written.
    if (frame_axis < 0) return -1;
    auto storage = [&](hsize_t f) {
        h5_handle sel = hdf5_frame_space(dset, frame_axis, f);
        return sel >= 0 ? frame_storage(dset, sel, f, nullptr) : HDF5_PART_WRITTEN;
    };
    hsize_t lo = 0, hi = upto;
    while (lo < hi) {
        const hsize_t mid = lo + (hi - lo) / 2;
        if (storage(mid) == HDF5_PART_NOT_STORED)
            hi = mid;
        else
            lo = mid + 1;
    }
    if (lo > 0 && storage(lo - 1) != HDF5_PART_WRITTEN) return -1;
    return int(std::min<hsize_t>(lo, INT32_MAX));
}

void hdf5_say_frame_not_written(const char *path, int frame, int so_far) {
    if (so_far >= 0)
        say("Ryzo: frame %d of %s has not been flushed by its writer yet (%d so far); not read\n",
            frame, path, so_far);
    else
        say("Ryzo: frame %d of %s has not been flushed by its writer yet; not read\n", frame, path);
}

int hdf5_held_frames_stored(const char *path, hid_t dset, int frame_axis, hsize_t first,
                            hsize_t count, hid_t filespace, hid_t memspace,
                            const std::vector<hdf5_chunk_place> *places, hsize_t first_missing) {
    hdf5_values_parts.clear();
    hdf5_unwritten_frame = -1;
    if (frame_axis < 0) first = 0, count = 1;
    // A read of the whole data set: its whole space on both sides.
    h5_handle whole;
    if (filespace == H5S_ALL || memspace == H5S_ALL) {
        whole = h5_handle(H5Dget_space(dset), H5Sclose);
        if (whole < 0 || H5Sselect_all(whole) < 0) return 1; // the read proper speaks
        filespace = memspace = whole;
    }
    h5_handle stored(H5Dget_type(dset), H5Tclose);
    h5_handle native(stored >= 0 ? H5Tget_native_type(stored, H5T_DIR_DESCEND) : -1, H5Tclose);
    const frames_read read{filespace, memspace, native};
    h5_handle dcpl(places ? H5Dget_create_plist(dset) : -1, H5Pclose);
    for (hsize_t f = first; f < first + count; f++) {
        // A chunk walked before the read and found missing: its first frame read is not
        // written, and every frame before it reaches only stored chunks.
        if (places && f >= std::max(first_missing, first)) {
            hdf5_say_frame_not_written(path, int(f) + 1,
                                       hdf5_frames_written_before(dset, frame_axis, f));
            return -1;
        }
        h5_handle sel = hdf5_frame_space(dset, frame_axis, f);
        if (sel < 0) return 1; // the read proper refuses what has no frames
        // Its chunks are stored: only what else they hold can leave doubt.
        if (places) {
            if (dcpl >= 0 && stored_before_written(dset, dcpl, sel))
                judge_by_values(dset, sel, read, f);
            continue;
        }
        if (frame_storage(dset, sel, f, &read) == HDF5_PART_NOT_STORED) {
            hdf5_say_frame_not_written(path, int(f) + 1,
                                       hdf5_frames_written_before(dset, frame_axis, f));
            return -1;
        }
    }
    return 1;
}

int hdf5_held_values_written(const char *path) {
    const int64_t f = hdf5_unwritten_frame;
    hdf5_values_parts.clear();
    hdf5_unwritten_frame = -1;
    if (f < 0) return 1;
    // No count: storage that only values can judge never tells how many frames came before.
    // A file whose writer stopped without closing it stays marked as held: its real dark
    // frames stay refused until the mark is cleared.
    say("Ryzo: frame %d of %s holds only the fill value while a writer holds the file; not read "
        "(the file is marked as held by a writer, which may have stopped without closing it: "
        "h5clear -s clears the mark)\n",
        int(f) + 1, path);
    return -1;
}
