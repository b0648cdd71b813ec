// Virtual data sets' mappings as the HDF5 structure walk reads them from their global heap
// object: source names and the selections on both sides, each bounded by its data space.
#include "formats/hdf5/hdf5_walk.hpp"

#include <algorithm>

namespace hdf5_walk {

// One stored selection (type, version, then the form's fields): its rank must be the data
// space's when one is given, and every block must lie inside that space; sizes are counted in
// 64 bits. The library builds the selection before it checks anything else of the mapping,
// and a count beyond the space makes it build blocks without end.
bool walker::selection(cursor &c, const object_facts *space, selection_facts &out) {
    constexpr uint64_t max_blocks = uint64_t(1) << 20;
    const uint64_t type = c.get(4), version = c.get(4);
    if (!c.ok) return fail("virtual mapping cut short");
    if (type == 0 || type == 3) { // none, all
        if (version != 1 && version != 2) return fail("selection version");
        c.take(8);
        out.rank = space ? int(space->dims.size()) : 0;
        out.all = type == 3;
        out.points = type == 3 && space ? space->points : 0;
        return c.ok || fail("virtual mapping cut short");
    }
    if (type != 1 && type != 2)
        return fail("selection type %llu", static_cast<unsigned long long>(type));
    int width = 4; // bytes of each number
    bool regular = false;
    if (version == 1) {
        c.take(8); // reserved, length
    } else if (type == 2 && version == 2) {
        regular = (c.get(1) & 1) != 0;
        c.take(4); // length
        width = 8;
        if (!regular) return fail("selection form");
    } else if (version == 3 || (type == 1 && version == 2)) {
        if (type == 2) regular = (c.get(1) & 1) != 0;
        width = int(c.get(1));
        if (width != 2 && width != 4 && width != 8) return fail("selection number width %d", width);
    } else {
        return fail("selection version %llu", static_cast<unsigned long long>(version));
    }
    const uint64_t rank = c.get(4);
    if (!c.ok || rank == 0 || rank > uint64_t(max_rank) || (space && rank != space->dims.size()))
        return fail("selection of rank %llu", static_cast<unsigned long long>(rank));
    out.rank = int(rank);
    // An extent of all ones in the stored width stands for unlimited.
    auto number = [&]() {
        const uint64_t v = c.get(width);
        return width < 8 && v == (uint64_t(1) << (8 * width)) - 1 && regular ? UINT64_MAX : v;
    };
    auto limit = [&](size_t d) { // one past the last index the space allows
        if (!space) return uint64_t(1) << 62;
        const uint64_t m = std::max(space->dims[d], space->maxdims[d]);
        return m == UINT64_MAX ? uint64_t(1) << 62 : m;
    };
    auto times = [](uint64_t a, uint64_t b) {
        return a && b > UINT64_MAX / a ? UINT64_MAX : a * b;
    };
    if (regular) {
        uint64_t blocks = 1, points = 1;
        int unlimited = 0;
        for (size_t d = 0; d < rank; d++) {
            const uint64_t start = number(), stride = number(), count = number(), block = number();
            if (!c.ok) return fail("virtual mapping cut short");
            if (count == UINT64_MAX || block == UINT64_MAX) {
                // One dimension may grow without end, where the space does.
                if (++unlimited > 1 || (count == UINT64_MAX && block == UINT64_MAX) ||
                    (space && space->maxdims[d] != UINT64_MAX) || start >= limit(d))
                    return fail("unlimited selection");
                points = UINT64_MAX;
                continue;
            }
            if (count == 0 || block == 0 || (count > 1 && stride < block))
                return fail("hyperslab of count %llu, block %llu, stride %llu",
                            static_cast<unsigned long long>(count),
                            static_cast<unsigned long long>(block),
                            static_cast<unsigned long long>(stride));
            const uint64_t span = times(count - 1, stride);
            if (span == UINT64_MAX || start >= limit(d) || span >= limit(d) - start ||
                block > limit(d) - start - span)
                return fail("hyperslab outside the data space");
            blocks = times(blocks, count);
            points = points == UINT64_MAX ? points : times(points, times(count, block));
        }
        if (blocks > max_blocks)
            return fail("hyperslab of %llu blocks", static_cast<unsigned long long>(blocks));
        out.points = points;
        return true;
    }
    const uint64_t n = c.get(version == 1 ? 4 : width);
    if (!c.ok || n > max_blocks || !c.has(n * rank * uint64_t(width) * (type == 2 ? 2 : 1)))
        return fail("selection of %llu blocks", static_cast<unsigned long long>(n));
    uint64_t points = 0;
    for (uint64_t i = 0; i < n; i++) {
        std::vector<uint64_t> first(rank);
        for (auto &v : first)
            v = number();
        uint64_t elements = 1;
        for (size_t d = 0; d < rank; d++) {
            const uint64_t last = type == 2 ? number() : first[d];
            if (first[d] > last || last >= limit(d))
                return fail("selection outside the data space");
            elements = times(elements, last - first[d] + 1);
        }
        points = points > UINT64_MAX - elements ? UINT64_MAX : points + elements;
    }
    out.points = points;
    return c.ok || fail("virtual mapping cut short");
}

// A virtual data set's mappings, as the library decodes them when the data set is opened:
// version, count, then per mapping the source file and data set names and the source and
// virtual selections; the checksum of the whole object last.
bool walker::virtual_mapping(const object_facts &f) {
    std::vector<unsigned char> b;
    if (!global_heap_bytes(f.address, f.index, b)) return false;
    if (!f.has_space) return fail("virtual data set without a data space");
    if (b.size() < 5 + uint64_t(sizeof_size) || b[0] != 0) return fail("virtual mapping version");
    if (!checksum_holds(b.data(), b.size() - 4)) return fail("virtual mapping checksum");
    cursor c{b.data(), b.size() - 4};
    c.take(1);
    const uint64_t entries = c.get(sizeof_size);
    if (entries == 0 || entries > b.size())
        return fail("virtual mapping of %llu entries", static_cast<unsigned long long>(entries));
    for (uint64_t i = 0; i < entries; i++) {
        for (int name = 0; name < 2; name++) {
            const void *end = c.has(1) ? memchr(c.p + c.at, 0, c.n - c.at) : nullptr;
            if (!end) return fail("virtual mapping name not terminated");
            c.take(uint64_t(static_cast<const unsigned char *>(end) - (c.p + c.at)) + 1);
        }
        selection_facts source, target;
        if (!selection(c, nullptr, source) || !selection(c, &f, target)) return false;
        if (!source.all && source.points != target.points)
            return fail("virtual mapping of %llu elements onto %llu",
                        static_cast<unsigned long long>(source.points),
                        static_cast<unsigned long long>(target.points));
    }
    if (c.at != c.n) return fail("virtual mapping longer than its entries");
    return true;
}

} // namespace hdf5_walk
