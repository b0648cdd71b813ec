// A data set's storage layout message as the HDF5 structure walk reads it: compact,
// contiguous, chunked (with the chunk index it names) and virtual storage, and the v1 B-trees
// that index chunks.
#include "formats/hdf5/hdf5_walk.hpp"

namespace hdf5_walk {

bool walker::layout(cursor c) {
    if (facts) facts->chunk_dims.clear(), facts->chunks.clear(), facts->chunks_known = false;
    const int version = int(c.get(1));
    if (version < 1 || version > 4) return fail("layout version %d", version);
    int kind = 0, rank = 0;
    uint64_t chunk_bytes = 1, index = no_address;
    int index_type = 0;
    if (version <= 2) {
        rank = int(c.get(1));
        kind = int(c.get(1));
        c.take(5);
        const uint64_t where = kind != 0 ? address(c) : no_address;
        for (int i = 0; i < rank; i++) {
            const uint64_t d = c.get(4);
            chunk_bytes = d && chunk_bytes > UINT64_MAX / d ? UINT64_MAX : chunk_bytes * d;
            if (d == 0 && kind == 2) return fail("empty chunk");
            if (kind == 2 && facts) facts->chunk_dims.push_back(d);
        }
        if (kind == 0 && !c.take(c.get(4))) return fail("compact data longer than its message");
        if (kind == 2) index = where, index_type = 1;
    } else {
        kind = int(c.get(1));
        if (kind == 0) {
            const uint64_t bytes = c.get(2);
            const unsigned char *data = c.take(bytes);
            if (!data) return fail("compact data longer than its message");
            if (facts) facts->layout = 0, facts->compact_copy.assign(data, data + bytes);
        } else if (kind == 1) {
            const uint64_t where = address(c), bytes = c.get(sizeof_size);
            if (c.ok && where != no_address && bytes && !inside(where, bytes))
                return fail("contiguous data outside the file");
            if (facts) facts->layout = 1, facts->address = where, facts->bytes = bytes;
        } else if (kind == 2 && version == 3) {
            rank = int(c.get(1));
            index = address(c);
            index_type = 1;
            for (int i = 0; i < rank; i++) {
                const uint64_t d = c.get(4);
                if (d == 0) return fail("empty chunk");
                chunk_bytes = chunk_bytes > UINT64_MAX / d ? UINT64_MAX : chunk_bytes * d;
                if (facts) facts->chunk_dims.push_back(d);
            }
        } else if (kind == 2) {
            const int chunk_flags = int(c.get(1));
            rank = int(c.get(1));
            const int width = int(c.get(1));
            if (width < 1 || width > 8) return fail("chunk dimension width %d", width);
            for (int i = 0; i < rank; i++) {
                const uint64_t d = c.get(width);
                if (d == 0) return fail("empty chunk");
                chunk_bytes = chunk_bytes > UINT64_MAX / d ? UINT64_MAX : chunk_bytes * d;
                if (facts) facts->chunk_dims.push_back(d);
            }
            index_type = int(c.get(1));
            uint64_t single_bytes = 0, single_skipped = 0;
            switch (index_type) {
            case 1:
                if (chunk_flags & 2) single_bytes = c.get(sizeof_size), single_skipped = c.get(4);
                break;
            case 2:
                break;
            case 3:
                c.take(1);
                break;
            case 4:
                c.take(5);
                break;
            case 5:
                c.take(6);
                break;
            default:
                return fail("chunk index type %d", index_type);
            }
            index = address(c);
            if (!c.ok) return fail("layout cut short");
            if (index_type == 1 && index != no_address && !inside(index, single_bytes))
                return fail("single chunk outside the file");
            if (index_type == 1 && facts && rank >= 1) { // the one chunk, at the origin
                facts->chunks_known = true;
                if (index != no_address)
                    facts->chunks.push_back({index, (chunk_flags & 2) ? single_bytes : chunk_bytes,
                                             uint32_t(single_skipped),
                                             std::vector<uint64_t>(size_t(rank - 1), 0)});
            }
            if (index_type == 3 && !signature_at(index, "FAHD", "fixed array")) return false;
            if (index_type == 4 && !signature_at(index, "EAHD", "extensible array")) return false;
            if (index_type == 5 && !signature_at(index, "BTHD", "v2 B-tree")) return false;
        } else if (kind == 3 && version == 4) { // virtual: its mappings in a global heap
            const uint64_t heap = address(c), index = c.get(4);
            if (!c.ok) return fail("layout cut short");
            if (facts) facts->layout = 3, facts->address = heap, facts->index = index;
        } else {
            return fail("storage layout class %d", kind);
        }
    }
    if (!c.ok) return fail("layout cut short");
    if (kind != 2) return true;
    // The chunk's rank counts the element as one more dimension; its bytes are what the
    // library allocates for each chunk it reads.
    if (rank < 2 || rank > max_rank + 1) return fail("chunk rank %d", rank);
    if (chunk_bytes > max_chunk_bytes)
        return fail("chunks of %llu bytes", static_cast<unsigned long long>(chunk_bytes));
    if (facts) facts->layout = 2;
    if (index_type == 1 && version <= 3) {
        if (facts) facts->chunks_known = true;
        if (index != no_address) return chunk_node(index, -1, rank, 0);
    }
    return true;
}

// A v1 B-tree node of chunks: keys are a chunk's stored size, filter mask and offsets;
// children are nodes one level down or, at level 0, the chunks themselves.
bool walker::chunk_node(uint64_t addr, int level, int rank, int depth) {
    const uint64_t capacity = 2 * uint64_t(chunk_node_k);
    const uint64_t key = 8 + 8 * uint64_t(rank);
    const uint64_t bytes =
        8 + 2 * uint64_t(sizeof_addr) + capacity * uint64_t(sizeof_addr) + (capacity + 1) * key;
    std::vector<unsigned char> b;
    if (depth > max_depth) return fail("chunk B-tree too deep");
    if (!count_visit() || !fetch(addr, bytes, b, "chunk B-tree node")) return false;
    if (memcmp(b.data(), "TREE", 4) != 0 || b[4] != 1) return fail("chunk B-tree node signature");
    const int node_level = b[5];
    if ((level >= 0 && node_level != level) || node_level > max_depth)
        return fail("chunk B-tree level %d", node_level);
    if (!first_visit(4, addr)) return fail("chunk B-tree node reached twice");
    cursor c{b.data(), b.size()};
    uint64_t used = 0;
    if (!node_entries(c, capacity, "chunk B-tree node", used)) return false;
    c.take(2 * uint64_t(sizeof_addr));
    for (uint64_t i = 0; i < used; i++) {
        const uint64_t stored = c.get(4);
        const uint32_t skipped = uint32_t(c.get(4));
        std::vector<uint64_t> offset(size_t(rank - 1));
        for (auto &o : offset)
            o = c.get(8);
        c.take(8); // the element dimension's offset, always 0
        const uint64_t child = address(c);
        if (node_level > 0) {
            if (!chunk_node(child, node_level - 1, rank, depth + 1)) return false;
        } else if (stored == 0 || !inside(child, stored)) {
            return fail("chunk outside the file");
        } else if (facts && facts->chunks_known) {
            // Kept for walking variable-length elements; a data set of very many chunks is
            // not walked, and its elements are then never read (see object_data).
            if (facts->chunks.size() < (size_t(1) << 16))
                facts->chunks.push_back({child, stored, skipped, std::move(offset)});
            else
                facts->chunks_known = false;
        }
    }
    return true;
}

} // namespace hdf5_walk
