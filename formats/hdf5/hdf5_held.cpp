// Frames of a data set that a writer is still writing: whether each frame read has been written
// yet, and how many have been. A file a writer holds for SWMR writing has storage for frames it
// has not written: a chunk that holds several frames is stored whole when its first frame is
// written, contiguous storage (and chunks allocated up front) exists from the start, and the
// library reads what is there, the fill value, as if it were data. So a frame counts as written
// when every chunk it reaches is stored and, where its storage may exist before the writer
// writes it, its values are not all what that storage holds unwritten: the fill value, or 0
// where the writer never fills (such storage has given zeros wherever it was tried). A frame that
// really is all that value (a dark frame of zeros) reads once the writer has let go of the file.
//
// The values judged are those of the one read of the frame, which the driver records: a read of
// their own here would leave the chunk in the library's cache, and the recorded read would then
// take it from there unrecorded. So the storage is judged before the read (one walk of the chunk
// index, whose places the reader compares after it), the values as the read hands them over.
//
// A virtual data set draws its frames from source data sets: where a source's file is held by a
// writer, the part of the frame each mapping gives is judged in the source, and must lie inside
// the source's extent as well (the library gives the fill value for what lies outside, or fails
// the read). Every mapping counts: strided ones (frames interleaved over several writers),
// whole sources, mappings without end (cut to the blocks the read reaches) and the mappings of
// a source that is a virtual data set itself.
#include "formats/hdf5/hdf5.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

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
bool mapping_for(const hdf5_kept_mapping &m, hid_t sel, const hsize_t *last, h5_handle &v,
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

// What the selections sel and v (of one data set's space) both select, in sel's space: the
// values a mapping gives of sel. Unset when it can not be had.
h5_handle selected_by_both(hid_t sel, hid_t v) {
    h5_handle both;
    if (H5Sget_select_type(v) == H5S_SEL_ALL) return h5_handle(H5Scopy(sel), H5Sclose);
    if (H5Sget_select_type(sel) == H5S_SEL_ALL) { // a whole data set read: all v selects
        both = h5_handle(H5Scopy(sel), H5Sclose);
        return both >= 0 && copy_selection(v, both) ? std::move(both) : h5_handle();
    }
    H5E_BEGIN_TRY { both = h5_handle(H5Scombine_select(sel, H5S_SELECT_AND, v), H5Sclose); }
    H5E_END_TRY;
    return both;
}

// The bounds of a selection that is one box: false when it is not.
bool box_of(hid_t space, int rank, hsize_t *first, hsize_t *last) {
    const hssize_t n = H5Sget_select_npoints(space);
    if (n < 1 || H5Sget_simple_extent_ndims(space) != rank ||
        H5Sget_select_bounds(space, first, last) < 0)
        return false;
    uint64_t box = 1;
    for (int i = 0; i < rank; i++)
        box = box > UINT64_MAX / (last[i] - first[i] + 1) ? UINT64_MAX
                                                          : box * (last[i] - first[i] + 1);
    return box == uint64_t(n);
}

// One axis of a regular selection: the indices start + j * stride + r, for j below count and r
// below block, in that order (the positions 0, 1, ... along the axis).
struct axis_run {
    hsize_t start = 0, stride = 1, count = 1, block = 1;
    hsize_t length() const { return count * block; }
    hsize_t at(hsize_t k) const { return start + k / block * stride + k % block; }
    // How many of its positions lie below the index end.
    hsize_t below(hsize_t end) const {
        if (end <= start) return 0;
        const hsize_t t = end - start;
        const hsize_t full = t < block ? 0 : std::min(count, (t - block) / stride + 1);
        if (full == count) return length();
        return full * block + std::min(block, t > full * stride ? t - full * stride : 0);
    }
};

// The axes of a selection that is one regular hyperslab (or all of its space): false when it is
// neither, or its last index does not fit 64 bits.
bool runs_of(hid_t space, int &rank, axis_run *runs) {
    rank = H5Sget_simple_extent_ndims(space);
    hsize_t start[hdf5_max_rank], stride[hdf5_max_rank], count[hdf5_max_rank],
        block[hdf5_max_rank];
    if (rank < 1 || rank > hdf5_max_rank) return false;
    if (H5Sget_select_type(space) == H5S_SEL_ALL) {
        if (H5Sget_simple_extent_dims(space, block, nullptr) != rank) return false;
        for (int i = 0; i < rank; i++)
            runs[i] = {0, std::max<hsize_t>(block[i], 1), 1, block[i]};
    } else if (H5Sget_select_type(space) != H5S_SEL_HYPERSLABS ||
               H5Sis_regular_hyperslab(space) <= 0 ||
               H5Sget_regular_hyperslab(space, start, stride, count, block) < 0) {
        return false;
    } else {
        for (int i = 0; i < rank; i++)
            runs[i] = {start[i], count[i] == 1 ? block[i] : stride[i], count[i], block[i]};
    }
    for (int i = 0; i < rank; i++) {
        const axis_run &r = runs[i];
        if (r.count == 0 || r.block == 0 || r.stride < r.block ||
            r.count - 1 > (UINT64_MAX - r.block) / r.stride ||
            r.start > UINT64_MAX - ((r.count - 1) * r.stride + r.block))
            return false;
    }
    return true;
}

// A mapping whose selections are regular, v in the virtual data set and s in its source, each of
// as many positions along its axes of more than one as the other, in order: the positions of
// those axes correspond one for one, and the library's elements in order lie where they show.
// paired: for each axis of s, the axis of v it corresponds to (-1: an axis of one index).
struct mapping_axes {
    int vrank = 0, srank = 0;
    axis_run v[hdf5_max_rank], s[hdf5_max_rank];
    int paired[hdf5_max_rank] = {};
};

bool axes_of(hid_t v, hid_t s, mapping_axes &a) {
    if (!runs_of(v, a.vrank, a.v) || !runs_of(s, a.srank, a.s)) return false;
    int k = 0; // the next axis of v to pair
    for (int i = 0; i < a.srank; i++) {
        a.paired[i] = -1;
        if (a.s[i].length() == 1) continue;
        while (k < a.vrank && a.v[k].length() == 1)
            k++;
        if (k == a.vrank || a.v[k].length() != a.s[i].length()) return false;
        a.paired[i] = k++;
    }
    while (k < a.vrank && a.v[k].length() == 1)
        k++;
    return k == a.vrank;
}

// The selection in a space like like (whose extent it keeps) of the box lo..hi, and then, with
// op, of the regular hyperslab runs (null: none). Unset when it can not be made.
h5_handle box_selection(hid_t like, const hsize_t *lo, const hsize_t *hi,
                        const axis_run *runs = nullptr, H5S_seloper_t op = H5S_SELECT_AND) {
    const int rank = H5Sget_simple_extent_ndims(like);
    hsize_t count[hdf5_max_rank], start[hdf5_max_rank], stride[hdf5_max_rank],
        blocks[hdf5_max_rank], block[hdf5_max_rank];
    h5_handle out(H5Scopy(like), H5Sclose);
    if (out < 0 || rank < 1 || rank > hdf5_max_rank) return h5_handle();
    for (int i = 0; i < rank; i++)
        count[i] = hi[i] - lo[i] + 1;
    if (H5Sselect_hyperslab(out, H5S_SELECT_SET, lo, nullptr, count, nullptr) < 0)
        return h5_handle();
    if (!runs) return out;
    for (int i = 0; i < rank; i++) {
        start[i] = runs[i].start, stride[i] = runs[i].stride;
        blocks[i] = runs[i].count, block[i] = runs[i].block;
    }
    if (H5Sselect_hyperslab(out, op, start, stride, blocks, block) < 0) return h5_handle();
    return out;
}

// The part of a source data set that a selection of a virtual data set gives through one
// mapping: the mapping's selections there (v in the virtual data set, s in the source); what it
// gives of the selection, as a selection of the virtual data set (mine), the part of that which
// lies inside the source's extent there (inside) and in the source's own space (part), and
// whether some lies past that extent (the library gives the fill value there, other bytes, or
// fails the read).
struct mapped_part {
    h5_handle v, s, part, mine, inside;
    bool past_extent = false;
    // Where it lies past: the elements in the virtual data set (unset where they can not be
    // told apart), the first axis of the source along which they lie past its extent, the last
    // index the mapping reaches along each of its axes, and whether all of it lies past.
    h5_handle past;
    int past_axis = -1;
    hsize_t reach[hdf5_max_rank] = {};
    bool wholly = false;
};

// The part, worked out through the library's projection: only where the source's selection
// lies inside its extent (the projection reads past the end of the library's own records of
// selections that do not). Where it does not, the part lies past the extent, not told apart.
bool projected_part(const hdf5_kept_mapping &m, hid_t sel, hid_t own, const hsize_t *dims,
                    mapped_part &p) {
    const int rank = H5Sget_simple_extent_ndims(own);
    hsize_t first[hdf5_max_rank] = {}, last[hdf5_max_rank] = {};
    if (H5Sget_simple_extent_ndims(p.s) != rank || H5Sget_select_bounds(p.s, first, last) < 0)
        return false;
    for (int i = 0; i < rank && p.past_axis < 0 && !m.reshaped; i++)
        if (last[i] >= dims[i]) p.past_axis = i;
    if (m.reshaped || p.past_axis >= 0) {
        p.past_extent = p.wholly = true;
        p.past_axis = std::max(p.past_axis, 0);
        std::copy(last, last + rank, p.reach);
        return true;
    }
    h5_handle projected;
    H5E_BEGIN_TRY {
        projected = h5_handle(H5Sselect_project_intersection(p.v, p.s, sel), H5Sclose);
    }
    H5E_END_TRY;
    if (projected < 0 || H5Sget_select_npoints(projected) <= 0 ||
        H5Sget_simple_extent_ndims(projected) != rank || !copy_selection(projected, own))
        return false;
    p.part = h5_handle(H5Scopy(own), H5Sclose);
    p.inside = selected_by_both(sel, p.v);
    return p.part >= 0;
}

// The part that sel gives through mapping m; false when the mapping gives none of sel (or that
// can not be told). Where sel is one box and the mapping's selections are regular, the part is
// worked out along each axis, compared with the source's extent there: what lies past it is
// told apart from what lies inside.
bool source_part(const hdf5_kept_mapping &m, hid_t sel, mapped_part &p) {
    hsize_t first[hdf5_max_rank] = {}, last[hdf5_max_rank] = {};
    if (H5Sget_select_bounds(sel, first, last) < 0 || !mapping_for(m, sel, last, p.v, p.s) ||
        H5Sselect_intersect_block(p.v, first, last) <= 0)
        return false;
    h5_handle own(H5Dget_space(m.source), H5Sclose);
    const int rank = own >= 0 ? H5Sget_simple_extent_ndims(own) : -1;
    hsize_t dims[hdf5_max_rank] = {};
    if (rank < 1 || rank > hdf5_max_rank || H5Sget_simple_extent_dims(own, dims, nullptr) != rank)
        return false;
    mapping_axes a;
    if (!box_of(sel, H5Sget_simple_extent_ndims(sel), first, last) || !axes_of(p.v, p.s, a) ||
        a.srank != rank || a.vrank != H5Sget_simple_extent_ndims(sel))
        return projected_part(m, sel, own, dims, p);
    // Along each axis of the source: the positions sel meets [k0, k1), and those inside its
    // extent [k0, kin). In the virtual data set, what lies inside ends at hi.
    hsize_t k0[hdf5_max_rank], k1[hdf5_max_rank], kin[hdf5_max_rank], lo[hdf5_max_rank],
        hi[hdf5_max_rank], slo[hdf5_max_rank], shi[hdf5_max_rank];
    std::copy(first, first + a.vrank, lo);
    std::copy(last, last + a.vrank, hi);
    for (int i = 0; i < rank; i++) {
        const axis_run &s = a.s[i];
        const int at = a.paired[i];
        k0[i] = at < 0 ? 0 : a.v[at].below(first[at]);
        k1[i] = at < 0 ? 1 : a.v[at].below(last[at] + 1);
        if (k0[i] >= k1[i]) return false;
        kin[i] = std::min(k1[i], s.below(dims[i]));
        p.reach[i] = s.at(k1[i] - 1);
        if (kin[i] < k1[i] && p.past_axis < 0) p.past_axis = i;
        if (kin[i] <= k0[i]) {
            p.wholly = true;
            continue;
        }
        slo[i] = s.at(k0[i]);
        shi[i] = s.at(kin[i] - 1);
        if (at >= 0) hi[at] = a.v[at].at(kin[i] - 1);
    }
    p.past_extent = p.past_axis >= 0;
    p.mine = box_selection(sel, first, last, a.v);
    if (p.mine < 0 || H5Sget_select_npoints(p.mine) <= 0) return false;
    if (p.wholly) {
        p.past = h5_handle(H5Scopy(p.mine), H5Sclose);
        return p.past >= 0;
    }
    hsize_t count[hdf5_max_rank], ends[hdf5_max_rank];
    for (int i = 0; i < a.vrank; i++)
        count[i] = hi[i] - lo[i] + 1;
    p.inside = h5_handle(H5Scopy(p.mine), H5Sclose);
    if (p.inside < 0 || H5Sselect_hyperslab(p.inside, H5S_SELECT_AND, lo, nullptr, count,
                                            nullptr) < 0)
        return false;
    if (p.past_extent) {
        p.past = h5_handle(H5Scopy(p.mine), H5Sclose);
        if (p.past < 0 ||
            H5Sselect_hyperslab(p.past, H5S_SELECT_NOTB, lo, nullptr, count, nullptr) < 0)
            return false;
    }
    // The part inside, made in a space that holds the mapping's selection there, then in the
    // source's own.
    for (int i = 0; i < rank; i++)
        ends[i] = std::max(dims[i], p.reach[i] + 1);
    h5_handle room(H5Screate_simple(rank, ends, nullptr), H5Sclose);
    h5_handle stated = room >= 0 ? box_selection(room, slo, shi, a.s) : h5_handle();
    if (stated < 0 || H5Sget_select_npoints(stated) != H5Sget_select_npoints(p.inside) ||
        !copy_selection(stated, own))
        return false;
    p.part = std::move(own);
    return true;
}

constexpr int max_depth = 16; // virtual sources within virtual sources, followed at most

// Whether the virtual data set numbered within draws, through its mappings or those of its
// virtual sources, on a source in a file a writer holds.
bool draws_on_held(const std::vector<hdf5_kept_mapping> &mappings, int within, int depth) {
    if (depth > max_depth) return false;
    for (const hdf5_kept_mapping &m : mappings)
        if (m.within == within &&
            (m.held || (m.self >= 0 && draws_on_held(mappings, m.self, depth + 1))))
            return true;
    return false;
}

// Whether the part p that mapping m gives, past its source's extent, may still come: the source
// is in a file a writer holds and its extent may grow over the part along every axis the part
// reaches past, or it is a virtual data set that draws on such files. Otherwise the source ends
// there for good.
bool grows_over(const std::vector<hdf5_kept_mapping> &mappings, const hdf5_kept_mapping &m,
                const mapped_part &p, int depth) {
    if (!m.held) return m.self >= 0 && draws_on_held(mappings, m.self, depth + 1);
    h5_handle own(H5Dget_space(m.source), H5Sclose);
    const int rank = own >= 0 ? H5Sget_simple_extent_ndims(own) : -1;
    hsize_t dims[hdf5_max_rank] = {}, maxdims[hdf5_max_rank] = {};
    if (rank < 1 || rank > hdf5_max_rank || H5Sget_simple_extent_dims(own, dims, maxdims) != rank)
        return true; // can not be told: the writer may still write it
    for (int i = 0; i < rank; i++)
        if (p.reach[i] >= dims[i] && maxdims[i] != H5S_UNLIMITED && p.reach[i] >= maxdims[i])
            return false;
    return true;
}

// A part of a source in a file a writer holds that only its values can judge: the source, and
// the values it gives as a selection of a virtual data set.
struct valued_part {
    hid_t source = -1;
    h5_handle vsel;
};

// What the storage says of part sel of the virtual data set numbered within (0: the data set
// read), as frame_storage says it: each mapping that gives some of sel is judged in its source
// where a writer holds the source's file, and through the mappings of a virtual source. A part
// past the extent of a source a writer still writes (or that draws on one) is not stored yet.
// The parts of other sources count as written: their files no writer holds, or the read does not
// draw on them (frames before those read, when the frames written are counted). With parts,
// those left to their values are added, as selections of within.
int mapped_storage(const std::vector<hdf5_kept_mapping> &mappings, int within, hid_t sel,
                   int depth, std::vector<valued_part> *parts) {
    if (depth > max_depth) return HDF5_PART_WRITTEN;
    int verdict = HDF5_PART_WRITTEN;
    for (const hdf5_kept_mapping &m : mappings) {
        if (m.within != within || (!m.held && m.self < 0)) continue;
        mapped_part p;
        if (!source_part(m, sel, p)) continue;
        if (p.past_extent) {
            if (grows_over(mappings, m, p, depth)) return HDF5_PART_NOT_STORED;
            // A source that ends there (see short_parts): what lies inside it is judged, where
            // the read takes it from the source itself.
            if (p.part < 0 || m.self >= 0) continue;
        }
        std::vector<valued_part> inner;
        const int s = m.self >= 0 ? mapped_storage(mappings, m.self, p.part, depth + 1,
                                                   parts ? &inner : nullptr)
                                  : part_storage(m.source, p.part);
        if (s == HDF5_PART_NOT_STORED) return s;
        if (s != HDF5_PART_VALUES_TELL) continue;
        verdict = s;
        if (!parts) continue;
        if (m.self < 0) parts->push_back({m.source, std::move(p.inside)});
        for (valued_part &v : inner) { // from the virtual source's space into this one
            h5_handle here;
            H5E_BEGIN_TRY {
                here = h5_handle(H5Sselect_project_intersection(p.s, p.v, v.vsel), H5Sclose);
            }
            H5E_END_TRY;
            v.vsel = std::move(here);
            parts->push_back(std::move(v));
        }
    }
    return verdict;
}

// A part of the frames read past the end of a source that ends there for good (no writer holds
// its file, or its extent can not grow over the part): the library reads such a part as the
// source's storage happens to lie, which may be its fill value, bytes of something else, or a
// failed read. The source, the first axis along which the part lies past its extent, and the
// part as a selection of the virtual data set it is met in (unset where it can not be told).
struct short_part {
    hid_t source = -1;
    int axis = -1;
    h5_handle vsel;
};

// A part of the frames read that the read takes from a source itself (hdf5_direct_parts_of).
using direct_part = hdf5_direct_part;

// What a part of a virtual data set draws on, through every mapping that gives some of it.
struct drawn_parts {
    bool inside = false;  // some of it lies inside the extent of its source
    bool growing = false; // some lies past what a source that may still grow holds so far
    std::vector<short_part> past;
    std::vector<direct_part> direct;
};

// The box part of the space of from, carried through a mapping from the box from to the box to
// of the same sides, as a selection of sel's space; unset where part, from or to is no box.
// (The library's projection reads past the end of its own records of such selections.)
h5_handle box_carried(hid_t part, hid_t from, hid_t to, hid_t sel) {
    const int rank = H5Sget_simple_extent_ndims(to);
    hsize_t a0[hdf5_max_rank], a1[hdf5_max_rank], b0[hdf5_max_rank], b1[hdf5_max_rank],
        p0[hdf5_max_rank], p1[hdf5_max_rank], start[hdf5_max_rank], count[hdf5_max_rank];
    if (rank < 1 || rank > hdf5_max_rank || H5Sget_simple_extent_ndims(sel) != rank ||
        !box_of(from, rank, a0, a1) || !box_of(to, rank, b0, b1) || !box_of(part, rank, p0, p1))
        return h5_handle();
    for (int i = 0; i < rank; i++) {
        if (a1[i] - a0[i] != b1[i] - b0[i] || p0[i] < a0[i] || p1[i] > a1[i]) return h5_handle();
        start[i] = p0[i] - a0[i] + b0[i];
        count[i] = p1[i] - p0[i] + 1;
    }
    h5_handle here(H5Scopy(sel), H5Sclose);
    if (here < 0 ||
        H5Sselect_hyperslab(here, H5S_SELECT_SET, start, nullptr, count, nullptr) < 0)
        return h5_handle();
    return here;
}

// What each mapping gave of the frames read: nothing met, only parts that the read fills in or
// takes from the source itself (it then does not ask the library for them), or more.
enum : unsigned char { GAVE_NOTHING = 0, GAVE_ONLY_HERE = 1, GAVE_MORE = 2 };

// What part sel of the virtual data set numbered within (0: the data set read) draws on, through
// its mappings and those of its virtual sources; gave (one entry per mapping) is brought up to
// date.
void short_parts(const std::vector<hdf5_kept_mapping> &mappings, int within, hid_t sel,
                 int depth, drawn_parts &out, std::vector<unsigned char> &gave) {
    if (depth > max_depth) {
        out.inside = true;
        return;
    }
    for (size_t i = 0; i < mappings.size(); i++) {
        const hdf5_kept_mapping &m = mappings[i];
        if (m.within != within) continue;
        mapped_part p;
        if (!source_part(m, sel, p)) continue;
        const bool ends = p.past_extent && !grows_over(mappings, m, p, depth);
        // What lies inside a source that ends short of the mapping, or that is mapped whole in
        // another shape, is taken from the source itself; a virtual source is not followed so.
        const bool direct = (ends && !p.wholly) || (m.reshaped && !p.past_extent);
        if (ends || direct) {
            if (gave[i] == GAVE_NOTHING) gave[i] = GAVE_ONLY_HERE;
            if (ends) out.past.push_back({m.source, p.past_axis, std::move(p.past)});
            if (!direct) continue;
            if (m.self >= 0 || p.part < 0 || p.inside < 0) {
                out.past.push_back({m.source, std::max(p.past_axis, 0), h5_handle()});
                continue;
            }
            out.inside = true;
            out.direct.push_back({m.source, std::move(p.inside), std::move(p.part)});
            continue;
        }
        gave[i] = GAVE_MORE;
        if (p.past_extent) {
            out.growing = true;
            continue;
        }
        if (m.self < 0) {
            out.inside = true;
            continue;
        }
        drawn_parts inner;
        short_parts(mappings, m.self, p.part, depth + 1, inner, gave);
        out.inside = out.inside || inner.inside;
        out.growing = out.growing || inner.growing;
        for (short_part &q : inner.past) { // from the virtual source's space into this one
            q.vsel = q.vsel >= 0 ? box_carried(q.vsel, p.s, p.v, sel) : h5_handle();
            out.past.push_back(std::move(q));
        }
        // What a virtual source would take from its own sources itself is not carried here.
        for (const direct_part &q : inner.direct)
            out.past.push_back({q.source, 0, h5_handle()});
    }
}

// The name of a source data set's file.
std::string file_of(hid_t source) {
    std::string name = hdf5_file_name_of(source);
    return name.empty() ? "?" : name;
}

// What a source that ends holds, for the lines: its frames, where the part lies past it along
// its frame axis, else its extent.
std::string source_holds(hid_t source, int axis) {
    h5_handle own(H5Dget_space(source), H5Sclose);
    const int rank = own >= 0 ? H5Sget_simple_extent_ndims(own) : -1;
    hsize_t dims[hdf5_max_rank] = {};
    if (rank < 1 || rank > hdf5_max_rank || H5Sget_simple_extent_dims(own, dims, nullptr) != rank)
        return "too little";
    const int frame_axis = rank < 3 ? -1 : swap_array_order ? 2 : rank - 3;
    const auto frames = [&](hsize_t n) {
        return std::to_string(n) + (n == 1 ? " frame" : " frames");
    };
    if (axis == frame_axis) return frames(dims[axis]);
    // Short of rows or columns: the frames' sides, where the source's axes are those of frames.
    if (rank == 2 || rank == 3) {
        const int rows = rank == 3 && !swap_array_order ? 1 : 0;
        const std::string sides = std::to_string(dims[rows]) + " rows and " +
                                  std::to_string(dims[rows + 1]) + " columns";
        return rank == 2 ? sides : frames(dims[frame_axis]) + " of " + sides;
    }
    std::string extent;
    for (int i = 0; i < rank; i++)
        extent += (i ? " x " : "") + std::to_string(dims[i]);
    return extent + " values";
}

// The line after the read for the parts past the end of one source: the frames (from 1) they
// lie in, the pixels, and the rows and columns of the frame (from 1) they lie within.
struct short_note {
    std::string file, holds;
    hsize_t first_frame = 0, last_frame = 0, pixels = 0;
    hsize_t top = 0, bottom = 0, left = 0, right = 0;
};

// The parts of the read in progress that lie past the end of a source that ends there: the
// read gives them the fill value (hdf5_short_parts_of), and the lines name them after it.
struct short_read {
    hid_t dset = -1;
    std::vector<h5_handle> fill;
    std::vector<hdf5_direct_part> direct;
    std::vector<short_note> notes;
    std::vector<unsigned char> gave; // by mapping, as hdf5_kept_mappings lists them
};
short_read &short_parts_read = *new short_read; // never destroyed: holds library ids

// Adds part q of frame f (from 0) to the note of its source; rows and cols are the axes of the
// frame's rows and columns in the data set read.
void note_short_part(const short_part &q, hsize_t f, int rows, int cols) {
    const hssize_t n = H5Sget_select_npoints(q.vsel);
    hsize_t first[hdf5_max_rank] = {}, last[hdf5_max_rank] = {};
    if (n <= 0 || H5Sget_select_bounds(q.vsel, first, last) < 0) return;
    const std::string file = file_of(q.source);
    std::vector<short_note> &notes = short_parts_read.notes;
    auto at = std::find_if(notes.begin(), notes.end(),
                           [&](const short_note &k) { return k.file == file; });
    if (at == notes.end()) {
        notes.push_back({file, source_holds(q.source, q.axis), f, f, 0, first[rows], last[rows],
                         first[cols], last[cols]});
        at = notes.end() - 1;
    }
    at->last_frame = f;
    at->pixels += hsize_t(n);
    at->top = std::min(at->top, first[rows]);
    at->bottom = std::max(at->bottom, last[rows]);
    at->left = std::min(at->left, first[cols]);
    at->right = std::max(at->right, last[cols]);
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
// set in the sources writers hold (mapped_storage). With read given, the parts left to their
// values are put among hdf5_values_parts.
int frame_storage(hid_t dset, hid_t sel, hsize_t f, const frames_read *read) {
    h5_handle dcpl(H5Dget_create_plist(dset), H5Pclose);
    if (dcpl < 0 || H5Pget_layout(dcpl) != H5D_VIRTUAL) {
        const int s = part_storage(dset, sel);
        if (s == HDF5_PART_VALUES_TELL && read) judge_by_values(dset, sel, *read, f);
        return s;
    }
    std::vector<valued_part> parts;
    int verdict = HDF5_PART_WRITTEN;
    try {
        verdict = mapped_storage(hdf5_sources_writers_hold(), 0, sel, 0, read ? &parts : nullptr);
    } catch (const std::bad_alloc &) {
        return HDF5_PART_WRITTEN; // the read proper speaks
    }
    if (verdict == HDF5_PART_VALUES_TELL && read)
        for (const valued_part &p : parts)
            if (p.vsel >= 0) judge_by_values(p.source, p.vsel, *read, f);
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

// 1 when the chunks stored of chunked dset (creation list dcpl) are those of its frames before
// frame n along frame_axis, every one, and no other; 0 when not, or when that can not be told in
// reasonable time (more chunks than max_counted).
bool only_frames_before_stored(hid_t dset, hid_t dcpl, int frame_axis, hsize_t n) {
    constexpr hsize_t max_counted = hsize_t(1) << 18; // chunks looked up one by one
    hdf5_chunk_grid grid;
    hsize_t stored = 0;
    h5_handle sel(H5Dget_space(dset), H5Sclose);
    if (sel < 0 || !hdf5_chunk_grid_of(dset, dcpl, grid) || frame_axis >= grid.rank) return false;
    herr_t st = -1; // the count of every chunk stored, whatever the space's selection
    H5E_BEGIN_TRY { st = H5Dget_num_chunks(dset, sel, &stored); }
    H5E_END_TRY;
    if (st < 0) return false;
    if (n == 0) return stored == 0;
    // The chunks the first n frames need, and these alone stored.
    hsize_t needed = 1;
    for (int i = 0; i < grid.rank; i++) {
        const hsize_t along = i == frame_axis ? n : grid.dims[i];
        needed *= (along + grid.chunk[i] - 1) / grid.chunk[i];
        if (needed > max_counted) return false;
    }
    if (stored != needed) return false;
    hsize_t start[hdf5_max_rank] = {}, count[hdf5_max_rank] = {};
    for (int i = 0; i < grid.rank; i++)
        count[i] = i == frame_axis ? n : grid.dims[i];
    if (H5Sselect_hyperslab(sel, H5S_SELECT_SET, start, nullptr, count, nullptr) < 0)
        return false;
    std::vector<hdf5_chunk_place> places;
    hsize_t missing = 0;
    return hdf5_chunk_places(dset, grid, sel, frame_axis, places, missing) == 1;
}

// Whether every source kept for the read (other than a virtual one) is in one file, which a
// writer holds.
bool one_writer() {
    std::string file;
    for (const hdf5_kept_mapping &m : hdf5_kept_mappings()) {
        if (m.self >= 0) continue;
        if (!m.held || (!file.empty() && file_of(m.source) != file)) return false;
        file = file_of(m.source);
    }
    return !file.empty();
}

} // namespace

int hdf5_chunk_listing_true(hid_t dset) {
    // An extensible array (one axis without end) keeps its chunks with that axis taken to the
    // front; where it is not the first axis already, HDF5 1.10 lists the chunks as if it were not
    // (and so answers a question by coordinates wrongly). Its read finds them right.
    H5D_chunk_index_t index = H5D_CHUNK_IDX_BTREE;
    herr_t st = -1;
    H5E_BEGIN_TRY { st = H5Dget_chunk_index_type(dset, &index); }
    H5E_END_TRY;
    if (st < 0) return 0;
    if (index != H5D_CHUNK_IDX_EARRAY) return 1;
    h5_handle space(H5Dget_space(dset), H5Sclose);
    const int rank = space >= 0 ? H5Sget_simple_extent_ndims(space) : -1;
    hsize_t dims[hdf5_max_rank] = {}, maxdims[hdf5_max_rank] = {};
    if (rank < 1 || rank > hdf5_max_rank || H5Sget_simple_extent_dims(space, dims, maxdims) != rank)
        return 0;
    return maxdims[0] == H5S_UNLIMITED ? 1 : 0;
}

int hdf5_chunk_places(hid_t dset, const hdf5_chunk_grid &grid, hid_t filespace, int frame_axis,
                      std::vector<hdf5_chunk_place> &places, hsize_t &first_missing,
                      bool with_addresses) {
    places.clear();
    bool all = true;
    first_missing = hsize_t(-1);
    // Whether a chunk is stored, and its size, are asked as the read asks (a look-up of the
    // one chunk), or where the addresses are wanted, of the library's listing of the chunks,
    // which holds them, where it can be trusted. That listing is walked from its start for each
    // chunk asked: only a few chunks are asked there, or the walks cost more than the read.
    constexpr int max_listed = 8;
    int reached = 0;
    if (with_addresses)
        (void)hdf5_walk_chunks(grid, filespace,
                               [&](const hsize_t *) { return ++reached <= max_listed ? 1 : 0; });
    const bool addresses =
        with_addresses && reached <= max_listed && hdf5_chunk_listing_true(dset) == 1;
    const int walked = hdf5_walk_chunks(grid, filespace, [&](const hsize_t *offset) {
        hdf5_chunk_place p;
        herr_t st = -1;
        bool stored = false;
        if (addresses) {
            unsigned mask = 0;
            H5E_BEGIN_TRY {
                st = H5Dget_chunk_info_by_coord(dset, offset, &mask, &p.addr, &p.bytes);
            }
            H5E_END_TRY;
            if (st < 0) return -1;
            stored = p.addr != HADDR_UNDEF;
        } else {
            // HDF5 1.10 fails the question for a chunk that is not stored.
            H5E_BEGIN_TRY { st = H5Dget_chunk_storage_size(dset, offset, &p.bytes); }
            H5E_END_TRY;
            stored = st >= 0 && p.bytes > 0;
        }
        if (!stored) {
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
    // A writer that never fills (or has no fill value) leaves what the file had there: zeros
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
    // last of three (-swap_array_order), else the last two; any other axis stays at 0.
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
    // Most writers write frames in order, so those written are the ones before the first whose
    // storage says it is not: found by halving [0, upto], upto being known not written (or
    // past the extent). The count is told only when the storage says for sure that the frame
    // before that one is written (a chunk of its own, stored); where only values could tell
    // (a chunk shared with unwritten frames, storage that exists before its frames), a dark
    // frame would pass for the end of those written. A chunked data set must hold the chunks
    // of those frames and no other: a writer that wrote out of order, or is half way through a
    // frame, leaves the count untold. Of a virtual data set, only the sources kept open for
    // the read are judged: where a frame draws on others, they can not tell.
    if (frame_axis < 0) return -1;
    h5_handle dcpl(H5Dget_create_plist(dset), H5Pclose);
    const bool is_virtual = dcpl >= 0 && H5Pget_layout(dcpl) == H5D_VIRTUAL;
    if (is_virtual && !hdf5_every_source_kept()) return -1;
    auto storage = [&](hsize_t f) {
        h5_handle sel = hdf5_frame_space(dset, frame_axis, f);
        return sel >= 0 ? frame_storage(dset, sel, f, nullptr) : HDF5_PART_WRITTEN;
    };
    // The frames of a virtual data set may come from several files, each writer writing its own
    // in order, but one may be ahead of another, and a file no writer holds may hold frames
    // past those (frames interleaved over the files, or split between them): unless they all
    // come from one writer's file, the count is told only where those written are, for sure,
    // the frames from the first on, and none after them is.
    if (is_virtual && !one_writer()) {
        constexpr hsize_t max_frames_told = 10000; // frames judged one by one, at most (a second)
        h5_handle space(H5Dget_space(dset), H5Sclose);
        hsize_t dims[hdf5_max_rank] = {};
        const int rank = space >= 0 ? H5Sget_simple_extent_ndims(space) : -1;
        if (rank <= frame_axis || rank > hdf5_max_rank ||
            H5Sget_simple_extent_dims(space, dims, nullptr) != rank ||
            dims[frame_axis] > max_frames_told)
            return -1;
        hsize_t written = 0;
        bool gap = false;
        for (hsize_t f = 0; f < dims[frame_axis]; f++) {
            const int s = storage(f);
            if (s == HDF5_PART_NOT_STORED) {
                gap = true;
                continue;
            }
            if (s != HDF5_PART_WRITTEN || gap) return -1;
            written++;
        }
        return written <= upto ? int(written) : -1;
    }
    hsize_t lo = 0, hi = upto;
    while (lo < hi) {
        const hsize_t mid = lo + (hi - lo) / 2;
        if (storage(mid) == HDF5_PART_NOT_STORED)
            hi = mid;
        else
            lo = mid + 1;
    }
    if (lo > 0 && storage(lo - 1) != HDF5_PART_WRITTEN) return -1;
    if (dcpl >= 0 && H5Pget_layout(dcpl) == H5D_CHUNKED &&
        !only_frames_before_stored(dset, dcpl, frame_axis, lo))
        return -1;
    return int(std::min<hsize_t>(lo, INT32_MAX));
}

void hdf5_say_frame_not_written(const char *path, int frame, int so_far) {
    // Storage the driver could not read (a copy cut inside the chunk index) looks unwritten.
    if (hdf5_driver_refused_in_read()) return;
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

int hdf5_frames_past_short_sources(const char *path, hid_t dset, int frame_axis, hsize_t first,
                                   hsize_t count, bool quiet) {
    hdf5_forget_short_parts();
    try {
        const std::vector<hdf5_kept_mapping> mappings = hdf5_kept_mappings();
        if (mappings.empty()) return 1; // no virtual data set, or none of its sources met
        h5_handle space(H5Dget_space(dset), H5Sclose);
        const int rank = space >= 0 ? H5Sget_simple_extent_ndims(space) : -1;
        if (rank < 2) return 1;
        if (frame_axis < 0) first = 0, count = 1;
        // The axes of a frame's rows and columns: as hdf5_frame_space takes them.
        const int rows = frame_axis < 0 || (frame_axis == 2 && swap_array_order) ? 0 : rank - 2;
        const int cols = rows + 1;
        short_parts_read.gave.assign(mappings.size(), GAVE_NOTHING);
        for (hsize_t f = first; f < first + count; f++) {
            h5_handle sel = hdf5_frame_space(dset, frame_axis, f);
            if (sel < 0) break; // the read proper refuses what has no frames
            drawn_parts d;
            short_parts(mappings, 0, sel, 0, d, short_parts_read.gave);
            for (direct_part &q : d.direct)
                short_parts_read.direct.push_back(std::move(q));
            if (d.past.empty()) continue;
            // Nothing of the frame is there, nor can come: it is no frame of the data set.
            // Where the part past the end can not be told apart, neither can the frame's.
            const bool placed = std::all_of(d.past.begin(), d.past.end(),
                                            [](const short_part &q) { return q.vsel >= 0; });
            if (!placed || (!d.inside && !d.growing)) {
                if (!quiet)
                    say("Ryzo: frame %d of %s lies past the end of %s, which holds %s; not read\n",
                    int(f) + 1, path, file_of(d.past[0].source).c_str(),
                    source_holds(d.past[0].source, d.past[0].axis).c_str());
                hdf5_forget_short_parts();
                return -1;
            }
            for (short_part &q : d.past) {
                note_short_part(q, f, rows, cols);
                short_parts_read.fill.push_back(std::move(q.vsel));
            }
        }
    } catch (const std::bad_alloc &) {
        say("Ryzo: no memory to follow the sources of %s\n", path);
        hdf5_forget_short_parts();
        return -1;
    }
    if (!short_parts_read.fill.empty() || !short_parts_read.direct.empty())
        short_parts_read.dset = dset;
    return 1;
}

const std::vector<h5_handle> *hdf5_short_parts_of(hid_t dset) {
    return dset >= 0 && dset == short_parts_read.dset ? &short_parts_read.fill : nullptr;
}

const std::vector<hdf5_direct_part> *hdf5_direct_parts_of(hid_t dset) {
    return dset >= 0 && dset == short_parts_read.dset ? &short_parts_read.direct : nullptr;
}

void hdf5_say_short_parts(const char *path) {
    const auto u = [](hsize_t v) { return static_cast<unsigned long long>(v); };
    for (const short_note &k : short_parts_read.notes) {
        char frames[64];
        if (k.first_frame == k.last_frame)
            snprintf(frames, sizeof frames, "frame %llu", u(k.first_frame + 1));
        else
            snprintf(frames, sizeof frames, "frames %llu-%llu", u(k.first_frame + 1),
                     u(k.last_frame + 1));
        say("Ryzo: %s of %s %s the fill value in %llu pixels (rows %llu-%llu, columns "
            "%llu-%llu) that lie past the end of %s, which holds %s\n",
            frames, path, k.first_frame == k.last_frame ? "shows" : "show", u(k.pixels),
            u(k.top + 1), u(k.bottom + 1), u(k.left + 1), u(k.right + 1), k.file.c_str(),
            k.holds.c_str());
    }
    hdf5_forget_short_parts();
}

int hdf5_mapping_left_out(hid_t dset, size_t k) {
    const short_read &r = short_parts_read;
    return dset >= 0 && dset == r.dset && k < r.gave.size() && r.gave[k] == GAVE_ONLY_HERE;
}

void hdf5_forget_short_parts() {
    short_parts_read.dset = -1;
    short_parts_read.fill.clear();
    short_parts_read.direct.clear();
    short_parts_read.notes.clear();
    short_parts_read.gave.clear();
}
