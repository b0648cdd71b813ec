// Object headers as the HDF5 structure walk reads them: their chunks and continuations, shared
// messages, and the messages that name sizes and addresses (data space, data type, attribute,
// link, filter pipeline).
#include "formats/hdf5/hdf5_walk.hpp"

namespace hdf5_walk {

bool walker::signature_at(uint64_t addr, const char *sig, const char *what) {
    if (addr == no_address) return true;
    std::vector<unsigned char> b;
    if (!fetch(addr, 4, b, what)) return false;
    if (memcmp(b.data(), sig, 4) != 0) return fail("%s signature", what);
    return true;
}

bool walker::object_header(uint64_t addr, int depth) {
    if (depth > max_depth) {
        deeper.push_back({addr, 0, false});
        return true;
    }
    if (addr == no_address) return fail("object header address undefined");
    if (!first_visit(0, addr)) return true; // hard links may share and loop
    if (!count_visit()) return false;
    object_facts own;
    struct restore {
        object_facts *&current, *outer;
        ~restore() { current = outer; }
    } keep{facts, facts};
    std::vector<unsigned char> b;
    if (!fetch(addr, 16, b, "object header")) return false;
    // Chunks still to read: address, length; the first is found from the prefix.
    std::vector<std::pair<uint64_t, uint64_t>> chunks;
    int version = 1, header_flags = 0;
    uint64_t first = 0, first_bytes = 0;
    if (memcmp(b.data(), "OHDR", 4) == 0) {
        version = b[4];
        header_flags = b[5];
        if (version != 2) return fail("object header version %d", version);
        uint64_t prefix = 6 + ((header_flags & 0x20) ? 16 : 0) + ((header_flags & 0x10) ? 4 : 0);
        const int width = 1 << (header_flags & 3);
        if (!fetch(addr, prefix + uint64_t(width), b, "object header")) return false;
        cursor c{b.data() + prefix, size_t(width)};
        first = addr + prefix + uint64_t(width);
        first_bytes = c.get(width);
        // The chunk ends with a checksum.
        if (!inside(first, first_bytes) || !inside(first + first_bytes, 4))
            return fail("object header chunk outside the file");
    } else {
        if (b[0] != 1) return fail("object header version %d", b[0]);
        cursor c{b.data() + 8, 4};
        first = addr + 16;
        first_bytes = c.get(4);
    }
    chunks.emplace_back(first, first_bytes);
    const size_t message_head = version == 1 ? 8 : (header_flags & 0x04) ? 6 : 4;
    for (size_t k = 0; k < chunks.size(); k++) {
        if (k > 10000) return fail("too many object header chunks");
        std::vector<unsigned char> chunk;
        size_t at = 0, end = 0;
        if (version == 2 && k == 0) {
            // Prefix and messages under one checksum. The library loses the header it has
            // begun to read when a checksum of it fails, and can then never shut down: such a
            // header must not reach it.
            const uint64_t prefix = first - addr;
            if (!fetch(addr, prefix + first_bytes + 4, chunk, "object header chunk")) return false;
            if (!checksum_holds(chunk.data(), chunk.size() - 4))
                return fail("object header checksum");
            at = size_t(prefix);
            end = chunk.size() - 4;
        } else {
            if (!fetch(chunks[k].first, chunks[k].second, chunk, "object header chunk"))
                return false;
            end = chunk.size();
        }
        if (version == 2 && k > 0) { // "OCHK", messages, checksum
            if (end < 8 || memcmp(chunk.data(), "OCHK", 4) != 0)
                return fail("object header continuation signature");
            if (!checksum_holds(chunk.data(), end - 4))
                return fail("object header continuation checksum");
            at = 4;
            end -= 4;
        }
        while (end - at >= message_head) {
            cursor h{chunk.data() + at, message_head};
            const int type = int(h.get(version == 1 ? 2 : 1));
            const uint64_t bytes = h.get(2);
            const int flags = int(h.get(1));
            at += message_head;
            if (bytes > end - at)
                return fail("object header message %d longer than its chunk", type);
            cursor body{chunk.data() + at, size_t(bytes)};
            at += size_t(bytes);
            if (type == 0x10) { // continuation
                const uint64_t where = address(body), length = body.get(sizeof_size);
                if (!body.ok || !inside(where, length) || length == 0)
                    return fail("object header continuation outside the file");
                chunks.emplace_back(where, length);
                continue;
            }
            if (flags & 0x02) { // stored elsewhere, shared
                uint64_t where = no_address;
                if (!shared_reference(body, depth, &where)) return false;
                if (type == 0x03) own.has_type = true, own.type_header = where;
                continue;
            }
            facts = &own; // a message may walk other headers on the way
            if (!message(type, flags, body, depth)) return false;
        }
    }
    return object_data(own, addr);
}

// A reference to a shared message: committed data types live in object headers.
bool walker::shared_reference(cursor c, int depth, uint64_t *header) {
    const int version = int(c.get(1));
    const int kind = int(c.get(1));
    if (version == 1) c.take(6);
    if (version == 3 && kind == 1) return c.take(8) != nullptr || fail("shared message cut short");
    const uint64_t where = address(c);
    if (!c.ok || version < 1 || version > 3) return fail("shared message reference");
    if (header) *header = where;
    return object_header(where, depth);
}

bool walker::message(int type, int flags, cursor c, int depth) {
    (void)flags;
    uint64_t n = 0;
    switch (type) {
    case 0x01:
        if (!dataspace(c, n, facts)) return false;
        if (facts) facts->points = n;
        return true;
    case 0x03:
        if (!datatype(c, n)) return false;
        if (facts) facts->has_type = true;
        if (facts && (c.p[0] & 0x0F) == 9) { // variable-length: its base type follows
            cursor base{c.p + 8, c.n - 8};
            base.take(4);
            facts->variable_length = true;
            facts->base_size = base.get(4);
            if (!base.ok || facts->base_size == 0) return fail("variable-length base type");
        }
        return true;
    case 0x02: // link info: dense links in a fractal heap, indexed by v2 B-trees
    case 0x15: // attribute info: the same for attributes
        return dense_storage(type, c, depth);
    case 0x04: { // old fill value: size, value
        const uint64_t bytes = c.get(4);
        return (c.ok && c.take(bytes)) || fail("fill value longer than its message");
    }
    case 0x05: {
        const int version = int(c.get(1));
        bool defined = true;
        if (version == 1 || version == 2) {
            c.take(2);
            defined = c.get(1) != 0 || version == 1;
        } else if (version == 3) {
            defined = (c.get(1) & 0x20) != 0;
        } else {
            return fail("fill value version %d", version);
        }
        if (!c.ok) return fail("fill value cut short");
        if (!defined || !c.has(4)) return true; // version 2 may end before the size
        const uint64_t bytes = c.get(4);
        if (bytes > max_element_bytes || !c.take(bytes)) return fail("fill value size");
        return true;
    }
    case 0x06:
        return link(c, depth);
    case 0x07: { // external raw storage: its file names live in a local heap
        const int version = int(c.get(1));
        c.take(5); // reserved, slots allocated
        const uint64_t used = c.get(2);
        const uint64_t heap = address(c);
        if (!c.ok || version != 1) return fail("external file list");
        name_heap names;
        if (!local_heap(heap, names)) return false;
        for (uint64_t i = 0; i < used; i++) {
            const uint64_t name = c.get(sizeof_size);
            c.take(2 * size_t(sizeof_size)); // offset in the file, bytes
            if (!c.ok) return fail("external file list cut short");
            if (!names.holds_name(name)) return fail("external file name outside its heap");
        }
        return true;
    }
    case 0x08:
        return layout(c);
    case 0x0B:
        return pipeline(c);
    case 0x0C:
        return attribute(c, depth);
    case 0x11: {
        const uint64_t btree = address(c), heap = address(c);
        if (!c.ok) return fail("symbol table message cut short");
        return symbol_table(btree, heap, depth);
    }
    case 0x17:
        return file_space_info(c);
    case 0x13: { // B-tree ranks, in the superblock extension
        c.take(1);
        const int chunk_k = int(c.get(2)), node_k = int(c.get(2)), leaf_k = int(c.get(2));
        if (!c.ok || chunk_k == 0 || node_k == 0 || leaf_k == 0) return fail("B-tree rank message");
        chunk_node_k = chunk_k;
        group_node_k = node_k;
        group_leaf_k = leaf_k;
        return true;
    }
    default:
        return true;
    }
}

bool walker::dataspace(cursor c, uint64_t &points, object_facts *into) {
    const int version = int(c.get(1));
    const int rank = int(c.get(1));
    const int space_flags = int(c.get(1));
    int kind = 1;
    if (version == 1) {
        c.take(5);
        if (rank == 0) kind = 0;
    } else if (version == 2) {
        kind = int(c.get(1));
    } else {
        return fail("data space version %d", version);
    }
    if (rank > max_rank || kind > 2) return fail("data space rank %d", rank);
    points = kind == 1 ? 1 : kind == 0 ? 1 : 0;
    std::vector<uint64_t> dims, maxdims;
    for (int i = 0; i < rank; i++) {
        const uint64_t d = c.get(sizeof_size);
        dims.push_back(d);
        points = d && points > UINT64_MAX / d ? UINT64_MAX : points * d;
    }
    for (int i = 0; i < rank; i++) {
        const uint64_t d = (space_flags & 1) ? c.get(sizeof_size) : dims[size_t(i)];
        // All ones is unlimited, in any width.
        maxdims.push_back(
            sizeof_size < 8 && d == (uint64_t(1) << (8 * sizeof_size)) - 1 ? UINT64_MAX : d);
    }
    if (!c.ok) return fail("data space cut short");
    if (into) {
        into->has_space = true;
        into->dims = std::move(dims);
        into->maxdims = std::move(maxdims);
    }
    return true;
}

bool walker::datatype(cursor c, uint64_t &element) {
    c.take(4); // class, version and class bits
    element = c.get(4);
    if (!c.ok) return fail("data type cut short");
    if (element == 0 || element > max_element_bytes)
        return fail("data type of %llu bytes", static_cast<unsigned long long>(element));
    return true;
}

bool walker::attribute(cursor c, int depth) {
    const int version = int(c.get(1));
    if (version < 1 || version > 3) return fail("attribute version %d", version);
    const int attr_flags = int(c.get(1)); // reserved in version 1
    const uint64_t name_bytes = c.get(2), type_bytes = c.get(2), space_bytes = c.get(2);
    if (version == 3) c.take(1);
    auto padded = [version](uint64_t n) { return version == 1 ? (n + 7) / 8 * 8 : n; };
    const unsigned char *name = c.take(padded(name_bytes));
    const unsigned char *type = c.take(padded(type_bytes));
    const unsigned char *space = c.take(padded(space_bytes));
    if (!c.ok) return fail("attribute longer than its message");
    if (name_bytes == 0 || !memchr(name, 0, size_t(name_bytes)))
        return fail("attribute name not terminated");
    uint64_t element = 0, points = 0;
    if (version > 1 && (attr_flags & 1)) {
        if (!shared_reference(cursor{type, size_t(type_bytes)}, depth)) return false;
    } else if (!datatype(cursor{type, size_t(type_bytes)}, element)) {
        return false;
    }
    if (version > 1 && (attr_flags & 2)) return true; // shared space: size not known here
    if (!dataspace(cursor{space, size_t(space_bytes)}, points)) return false;
    // The library copies elements times element size bytes out of the message.
    if (element && (points > (c.n - c.at) / element))
        return fail("attribute data longer than its message");
    return true;
}

bool walker::link(cursor c, int depth) {
    const int version = int(c.get(1));
    const int link_flags = int(c.get(1));
    if (version != 1) return fail("link version %d", version);
    const int kind = (link_flags & 0x08) ? int(c.get(1)) : 0;
    if (link_flags & 0x04) c.take(8);
    if (link_flags & 0x10) c.take(1);
    const uint64_t name_bytes = c.get(1 << (link_flags & 3));
    if (!c.ok || name_bytes == 0 || !c.take(name_bytes)) return fail("link name");
    if (kind == 0) {
        const uint64_t target = address(c);
        if (!c.ok) return fail("link cut short");
        return object_header(target, depth + 1);
    }
    const uint64_t bytes = c.get(2);
    const unsigned char *value = c.take(bytes);
    if (!c.ok) return fail("link value longer than its message");
    if (kind == 64) { // flags, file name, object path: both terminated
        if (bytes < 3 || value[bytes - 1] != 0 || !memchr(value + 1, 0, size_t(bytes) - 2))
            return fail("external link value");
    }
    return true;
}

bool walker::pipeline(cursor c) {
    const int version = int(c.get(1));
    const int count = int(c.get(1));
    if (version != 1 && version != 2) return fail("filter pipeline version %d", version);
    if (count > max_filters) return fail("%d filters", count);
    if (version == 1) c.take(6);
    if (facts) facts->filters.clear();
    for (int i = 0; i < count; i++) {
        const uint64_t id = c.get(2);
        if (facts) facts->filters.push_back(int(id));
        const uint64_t name_bytes = (version == 1 || id >= 256) ? c.get(2) : 0;
        c.take(2);
        const uint64_t values = c.get(2);
        const unsigned char *name = c.take(version == 1 ? (name_bytes + 7) / 8 * 8 : name_bytes);
        if (!c.ok) return fail("filter pipeline cut short");
        if (name_bytes && !memchr(name, 0, size_t(name_bytes))) return fail("filter name");
        c.take(4 * values + (version == 1 && (values & 1) ? 4 : 0));
        if (!c.ok) return fail("filter values longer than their message");
    }
    return true;
}

} // namespace hdf5_walk
