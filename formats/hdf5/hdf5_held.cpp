// Frames of a data set that a writer is still writing: whether each frame read has been written
// yet, and how many have been. A file a writer holds for SWMR writing has storage for frames it
// has not written: a chunk that holds several frames is stored whole when its first frame is
// written, contiguous storage (and chunks allocated up front) exists from the start, and the
// library reads what is there, the fill value, as if it were data. So a frame counts as written
// when every chunk it reaches is stored and, where its storage may exist before the writer
// writes it, its values are not all the data set's fill value. A frame that really is all fill
// value (a dark frame of zeros) reads once the writer has let go of the file.
//
// A virtual data set draws its frames from source data sets: where a source's file is held by a
// writer, the part of the frame it gives is judged in the source, and must lie inside the
// source's extent as well (the library gives the fill value for what lies outside).
#include "formats/hdf5/hdf5.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr uint64_t max_check_bytes = uint64_t(1) << 31; // one frame's values, read to compare

// Whether the storage of part sel of dset may exist before its writer has written it: then
// only its values tell. External raw storage is not in the held file, and the library would
// open its files by name: never read here.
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
    // A chunk that holds more than the part: the rest of it may be unwritten.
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
    return hdf5_walk_chunks(grid, sel, [&](const hsize_t *offset) {
        unsigned mask = 0;
        haddr_t addr = HADDR_UNDEF;
        hsize_t bytes = 0;
        herr_t st = -1;
        H5E_BEGIN_TRY { st = H5Dget_chunk_info_by_coord(dset, offset, &mask, &addr, &bytes); }
        H5E_END_TRY;
        if (st < 0) return -1;
        return addr == HADDR_UNDEF ? 0 : 1;
    });
}

// 1 when every value that sel selects of dset is the data set's fill value; 0 when one is not,
// or when that can not be told (no fill value written into storage, a type without one, a read
// that fails: the read proper then speaks for itself).
int only_fill_value(hid_t dset, hid_t dcpl, hid_t sel) {
    H5D_fill_value_t defined = H5D_FILL_VALUE_ERROR;
    H5D_fill_time_t when = H5D_FILL_TIME_ERROR;
    if (H5Pfill_value_defined(dcpl, &defined) < 0 || defined == H5D_FILL_VALUE_UNDEFINED ||
        H5Pget_fill_time(dcpl, &when) < 0 || when == H5D_FILL_TIME_NEVER)
        return 0;
    h5_handle stored(H5Dget_type(dset), H5Tclose);
    h5_handle native(stored >= 0 ? H5Tget_native_type(stored, H5T_DIR_DESCEND) : -1, H5Tclose);
    if (native < 0) return 0;
    const H5T_class_t cls = H5Tget_class(native);
    const size_t size = H5Tget_size(native);
    if ((cls != H5T_INTEGER && cls != H5T_FLOAT) || size == 0 || size > 16) return 0;
    unsigned char fill[16] = {};
    if (H5Pget_fill_value(dcpl, native, fill) < 0) return 0;
    // The part is a box (a frame, or the box a source gives of one); memory of the box's own
    // shape lets the library copy it row by row instead of mapping it element by element.
    const hssize_t n = H5Sget_select_npoints(sel);
    const int rank = H5Sget_simple_extent_ndims(sel);
    hsize_t first[hdf5_max_rank] = {}, last[hdf5_max_rank] = {}, box[hdf5_max_rank] = {};
    if (n <= 0 || uint64_t(n) > max_check_bytes / size || rank < 1 || rank > hdf5_max_rank ||
        H5Sget_select_bounds(sel, first, last) < 0)
        return 0;
    uint64_t points = 1;
    for (int i = 0; i < rank; i++) {
        box[i] = last[i] - first[i] + 1;
        points *= box[i]; // at most the data set's elements: no overflow
    }
    if (points != uint64_t(n)) return 0; // not a box: not a frame of this reader's
    std::vector<unsigned char> values;
    try {
        values.resize(size_t(n) * size);
    } catch (const std::bad_alloc &) {
        return 0;
    }
    h5_handle mem(H5Screate_simple(rank, box, nullptr), H5Sclose);
    herr_t st = -1;
    H5E_BEGIN_TRY { st = H5Dread(dset, native, mem, sel, H5P_DEFAULT, values.data()); }
    H5E_END_TRY;
    hdf5_filter_fault.clear(); // a chunk refused here is refused again by the read proper
    if (mem < 0 || st < 0) return 0;
    for (size_t at = 0; at < values.size(); at += size)
        if (memcmp(values.data() + at, fill, size) != 0) return 0;
    return 1;
}

enum class part_state { written, not_stored, only_fill, unknown };

// Whether part sel of dset, a data set in a file a writer holds, has been written.
part_state part_written(hid_t dset, hid_t sel) {
    h5_handle dcpl(H5Dget_create_plist(dset), H5Pclose);
    if (dcpl < 0) return part_state::unknown;
    const int stored = chunks_stored(dset, dcpl, sel);
    if (stored < 0) return part_state::unknown;
    if (stored == 0) return part_state::not_stored;
    if (stored_before_written(dset, dcpl, sel) && only_fill_value(dset, dcpl, sel) == 1)
        return part_state::only_fill;
    return part_state::written;
}

// Mappings without end are cut, as the library cuts them to its sources' extents, here to the
// blocks that reach as far as what is read. The regular selection of space, its endless count
// set to blocks, in a space of at least the extent at_least (null: any) that holds it; unset
// when that can not be made.
h5_handle cut_to_blocks(hid_t space, hsize_t blocks, const hsize_t *at_least) {
    const int rank = H5Sget_simple_extent_ndims(space);
    hsize_t start[hdf5_max_rank], stride[hdf5_max_rank], count[hdf5_max_rank],
        block[hdf5_max_rank], dims[hdf5_max_rank];
    if (rank < 1 || rank > hdf5_max_rank ||
        H5Sget_regular_hyperslab(space, start, stride, count, block) < 0)
        return h5_handle();
    for (int i = 0; i < rank; i++) {
        if (count[i] == H5S_UNLIMITED) count[i] = blocks;
        if (count[i] == 0 || block[i] == 0) return h5_handle();
        // The end of the last block, start + (count - 1) * stride + block, within 64 bits.
        const hsize_t room = UINT64_MAX - start[i] - std::min(block[i], UINT64_MAX - start[i]);
        if (count[i] > 1 && (stride[i] == 0 || count[i] - 1 > room / stride[i]))
            return h5_handle();
        dims[i] = std::max(start[i] + (count[i] - 1) * stride[i] + block[i],
                           at_least ? at_least[i] : hsize_t(0));
    }
    h5_handle out(H5Screate_simple(rank, dims, nullptr), H5Sclose);
    if (out < 0 || H5Sselect_hyperslab(out, H5S_SELECT_SET, start, stride, count, block) < 0)
        return h5_handle();
    return out;
}

// A mapping's selections, in the virtual data set (v) and in its source (s), for a read whose
// selection sel ends at last: as stated, or cut where they have no end (both then have none,
// as the library requires; the blocks of s follow those of v one for one). False when the
// mapping gives nothing there, or can not be told.
bool mapping_for(const hdf5_held_mapping &m, hid_t sel, const hsize_t *last, h5_handle &v,
                 h5_handle &s) {
    if (m.vspace < 0 || m.srcspace < 0) return false;
    hsize_t start[hdf5_max_rank], stride[hdf5_max_rank], count[hdf5_max_rank],
        block[hdf5_max_rank], dims[hdf5_max_rank];
    const int rank = H5Sget_simple_extent_ndims(m.vspace);
    if (!hdf5_selection_endless(m.vspace)) {
        if (hdf5_selection_endless(m.srcspace)) return false;
        v = h5_handle(H5Scopy(m.vspace), H5Sclose);
        s = h5_handle(H5Scopy(m.srcspace), H5Sclose);
        return v >= 0 && s >= 0;
    }
    if (!hdf5_selection_endless(m.srcspace) || rank != H5Sget_simple_extent_ndims(sel) ||
        H5Sget_regular_hyperslab(m.vspace, start, stride, count, block) < 0 ||
        H5Sget_simple_extent_dims(sel, dims, nullptr) != rank)
        return false;
    hsize_t blocks = 0;
    for (int i = 0; i < rank; i++) {
        if (count[i] != H5S_UNLIMITED) continue;
        if (last[i] < start[i] || stride[i] == 0) return false;
        blocks = (last[i] - start[i]) / stride[i] + 1;
    }
    v = cut_to_blocks(m.vspace, blocks, dims);
    s = cut_to_blocks(m.srcspace, blocks, nullptr);
    return v >= 0 && s >= 0;
}

// The selection from, made in the space into of the same rank (a box as one block).
bool copy_selection(hid_t from, hid_t into) {
    const int rank = H5Sget_simple_extent_ndims(from);
    hsize_t first[hdf5_max_rank] = {}, last[hdf5_max_rank] = {}, count[hdf5_max_rank] = {};
    const hssize_t n = H5Sget_select_npoints(from);
    if (n < 1 || H5Sget_select_bounds(from, first, last) < 0) return false;
    uint64_t box = 1;
    for (int i = 0; i < rank; i++) {
        count[i] = last[i] - first[i] + 1;
        box = box > UINT64_MAX / count[i] ? UINT64_MAX : box * count[i];
    }
    if (box == uint64_t(n))
        return H5Sselect_hyperslab(into, H5S_SELECT_SET, first, nullptr, count, nullptr) >= 0;
    constexpr hssize_t max_blocks = 4096; // a frame gives a few; more are not followed
    const bool points = H5Sget_select_type(from) == H5S_SEL_POINTS;
    if (!points && H5Sget_select_type(from) != H5S_SEL_HYPERSLABS) return false;
    const hssize_t blocks =
        points ? H5Sget_select_elem_npoints(from) : H5Sget_select_hyper_nblocks(from);
    if (blocks < 1 || blocks > max_blocks) return false;
    const size_t per_block = size_t(rank) * (points ? 1 : 2);
    std::vector<hsize_t> corners;
    try {
        corners.resize(size_t(blocks) * per_block);
    } catch (const std::bad_alloc &) {
        return false;
    }
    if (points)
        return H5Sget_select_elem_pointlist(from, 0, hsize_t(blocks), corners.data()) >= 0 &&
               H5Sselect_elements(into, H5S_SELECT_SET, size_t(blocks), corners.data()) >= 0;
    if (H5Sget_select_hyper_blocklist(from, 0, hsize_t(blocks), corners.data()) < 0) return false;
    for (size_t b = 0; b < size_t(blocks); b++) {
        const hsize_t *lo = &corners[b * per_block], *hi = lo + rank;
        for (int i = 0; i < rank; i++)
            count[i] = hi[i] - lo[i] + 1;
        if (H5Sselect_hyperslab(into, b ? H5S_SELECT_OR : H5S_SELECT_SET, lo, nullptr, count,
                                nullptr) < 0)
            return false;
    }
    return true;
}

// The part of a source data set that the selection sel of a virtual data set gives through one
// mapping, in the source's own space as it stands. False when the mapping gives none of sel (or
// that can not be told); past_extent set, and part unset, when the part lies past the source's
// extent (the library gives the fill value there, or fails the read).
bool source_part(const hdf5_held_mapping &m, hid_t sel, h5_handle &part, bool &past_extent) {
    past_extent = false;
    hsize_t first[hdf5_max_rank] = {}, last[hdf5_max_rank] = {};
    h5_handle v, s;
    if (H5Sget_select_bounds(sel, first, last) < 0 || !mapping_for(m, sel, last, v, s) ||
        H5Sselect_intersect_block(v, first, last) <= 0)
        return false;
    h5_handle projected;
    H5E_BEGIN_TRY { projected = h5_handle(H5Sselect_project_intersection(v, s, sel), H5Sclose); }
    H5E_END_TRY;
    if (projected < 0 || H5Sget_select_npoints(projected) <= 0 ||
        H5Sget_select_bounds(projected, first, last) < 0)
        return false;
    h5_handle own(H5Dget_space(m.source), H5Sclose);
    const int rank = own >= 0 ? H5Sget_simple_extent_ndims(own) : -1;
    hsize_t dims[hdf5_max_rank] = {};
    if (rank < 1 || rank > hdf5_max_rank || H5Sget_simple_extent_ndims(projected) != rank ||
        H5Sget_simple_extent_dims(own, dims, nullptr) != rank)
        return false;
    for (int i = 0; i < rank; i++)
        past_extent = past_extent || last[i] >= dims[i];
    if (past_extent) return true;
    if (!copy_selection(projected, own)) return false;
    part = std::move(own);
    return true;
}

constexpr int max_depth = 16; // virtual sources within virtual sources, followed at most

// Whether the virtual data set numbered within draws, through its mappings or those of its
// virtual sources, on a source in a file a writer holds.
bool draws_on_held(const std::vector<hdf5_held_mapping> &mappings, int within, int depth) {
    if (depth > max_depth) return false;
    for (const hdf5_held_mapping &m : mappings)
        if (m.within == within &&
            (m.held || (m.self >= 0 && draws_on_held(mappings, m.self, depth + 1))))
            return true;
    return false;
}

// Whether part sel of the virtual data set numbered within has been written: each mapping that
// gives some of it is judged in its source, where a writer holds the source's file, and through
// the mappings of a virtual source. A part past the extent of a source that a writer still
// writes (or that draws on one) is not written yet. The parts of other sources count as
// written: their files no writer holds, or the read does not draw on them (frames before those
// read, when the frames written are counted).
part_state mapped_state(const std::vector<hdf5_held_mapping> &mappings, int within, hid_t sel,
                        int depth) {
    if (depth > max_depth) return part_state::unknown;
    for (const hdf5_held_mapping &m : mappings) {
        if (m.within != within || (!m.held && m.self < 0)) continue;
        h5_handle part;
        bool past_extent = false;
        if (!source_part(m, sel, part, past_extent)) continue;
        if (past_extent) {
            if (m.held || draws_on_held(mappings, m.self, depth + 1)) return part_state::not_stored;
            continue;
        }
        const part_state s = m.self >= 0 ? mapped_state(mappings, m.self, part, depth + 1)
                                         : part_written(m.source, part);
        if (s != part_state::written) return s;
    }
    return part_state::written;
}

// Whether frame f (sel) of the data set read has been written: directly, or for a virtual data
// set in the sources that writers hold.
part_state frame_state(hid_t dset, hid_t sel) {
    h5_handle dcpl(H5Dget_create_plist(dset), H5Pclose);
    if (dcpl < 0 || H5Pget_layout(dcpl) != H5D_VIRTUAL) return part_written(dset, sel);
    return mapped_state(hdf5_sources_writers_hold(), 0, sel, 0);
}

} // namespace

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
    // Writers write frames in order, so those written are the ones before the first that is
    // not: found by halving [0, upto], upto being known not written (or past the extent). A
    // frame the library can not judge counts as written. Frames written out of order make the
    // count that of the frames before the first gap the halving lands in.
    if (frame_axis < 0) return 0;
    hsize_t lo = 0, hi = upto;
    while (lo < hi) {
        const hsize_t mid = lo + (hi - lo) / 2;
        h5_handle sel = hdf5_frame_space(dset, frame_axis, mid);
        const part_state s = sel >= 0 ? frame_state(dset, sel) : part_state::unknown;
        if (s == part_state::written || s == part_state::unknown)
            lo = mid + 1;
        else
            hi = mid;
    }
    return int(std::min<hsize_t>(lo, INT32_MAX));
}

int hdf5_held_frames_written(const char *path, hid_t dset, int frame_axis, hsize_t first,
                             hsize_t count) {
    if (frame_axis < 0) first = 0, count = 1;
    for (hsize_t f = first; f < first + count; f++) {
        h5_handle sel = hdf5_frame_space(dset, frame_axis, f);
        if (sel < 0) return 1; // the read proper refuses what has no frames
        const part_state s = frame_state(dset, sel);
        if (s == part_state::written || s == part_state::unknown) continue;
        const int so_far = hdf5_frames_written_before(dset, frame_axis, f);
        if (s == part_state::not_stored)
            say("Ryzo: frame %d of %s has not been flushed by its writer yet (%d so far); not "
                "read\n",
                int(f) + 1, path, so_far);
        else
            say("Ryzo: frame %d of %s holds only the fill value while a writer holds the file "
                "(%d so far); not read\n",
                int(f) + 1, path, so_far);
        return -1;
    }
    return 1;
}
