// Dense storage of links and attributes as the HDF5 structure walk reads it: fractal heaps
// holding the messages and the version 2 B-trees indexing them, with the lookup3 checksum of
// the format's newer metadata.
#include "formats/hdf5/hdf5_walk.hpp"

#include <algorithm>

namespace hdf5_walk {

// Works through twelve bytes a round, reading byte by byte, so neither the alignment of k nor the
// machine's byte order changes the result.
uint32_t lookup3(const unsigned char *k, size_t length) {
    auto rot = [](uint32_t x, int r) { return (x << r) | (x >> (32 - r)); };
    uint32_t a, b, c;
    a = b = c = 0xdeadbeef + uint32_t(length);
    // Packs up to four bytes, the lowest first; bytes past n count as zero and are not read, so a
    // short tail does not reach beyond the input.
    auto word = [k](size_t i, size_t n) {
        uint32_t v = 0;
        for (size_t j = 0; j < n && j < 4; j++)
            v |= uint32_t(k[i + j]) << (8 * j);
        return v;
    };
    size_t at = 0;
    // Strictly more than 12, so a last full group of twelve goes to the final mixing and not
    // through a round: 24 bytes take one round and leave a rest of 12. The rest is 0 only for
    // empty input.
    while (length - at > 12) {
        a += word(at, 4);
        b += word(at + 4, 4);
        c += word(at + 8, 4);
        a -= c, a ^= rot(c, 4), c += b;
        b -= a, b ^= rot(a, 6), a += c;
        c -= b, c ^= rot(b, 8), b += a;
        a -= c, a ^= rot(c, 16), c += b;
        b -= a, b ^= rot(a, 19), a += c;
        c -= b, c ^= rot(b, 4), b += a;
        at += 12;
    }
    const size_t rest = length - at;
    if (rest == 0) return c;
    // With a rest of 6, a takes four bytes, b the remaining two, and c stays as it is.
    a += word(at, rest);
    if (rest > 4) b += word(at + 4, rest - 4);
    if (rest > 8) c += word(at + 8, rest - 8);
    c ^= b, c -= rot(b, 14);
    a ^= c, a -= rot(c, 11);
    b ^= a, b -= rot(a, 25);
    c ^= b, c -= rot(b, 16);
    a ^= c, a -= rot(c, 4);
    b ^= a, b -= rot(a, 14);
    c ^= b, c -= rot(b, 24);
    return c;
}

namespace {

int log2_floor(uint64_t v) { // 0 for 0 and 1
    int r = 0;
    while (v >>= 1)
        r++;
    return r;
}

bool power_of_two(uint64_t v) { return v && !(v & (v - 1)); }

} // namespace

// The caller must have n + 4 readable bytes at p, which is why the fetches here ask for four bytes
// more than the structure or, for a B-tree node, first check that they fit.
bool checksum_holds(const unsigned char *p, size_t n) {
    const uint32_t stored = uint32_t(p[n]) | uint32_t(p[n + 1]) << 8 | uint32_t(p[n + 2]) << 16 |
                            uint32_t(p[n + 3]) << 24;
    return lookup3(p, n) == stored;
}

// A link info or attribute info message: the heap holding the messages and the B-trees indexing
// them by name and, optionally, by creation order. Every record of both trees must lead to a
// whole, sound message in the heap.
bool walker::dense_storage(int type, cursor c, int depth) {
    const int version = int(c.get(1));
    const int info_flags = int(c.get(1));
    if (version != 0) return fail("link or attribute info version %d", version);
    // The optional creation counter comes before the addresses and differs in width between links
    // and attributes; it has to be skipped at the right width or both addresses are read from the
    // wrong place.
    if (info_flags & 1) c.take(type == 0x02 ? 8 : 2);
    const uint64_t heap_addr = address(c), names = address(c);
    const uint64_t order = (info_flags & 2) ? address(c) : no_address;
    if (!c.ok) return fail("link or attribute info cut short");
    // An object without dense storage still carries this message, with all addresses unset; an
    // index without a heap would have IDs that lead nowhere.
    if (heap_addr == no_address) {
        if (names != no_address || order != no_address) return fail("dense index without heap");
        return true;
    }
    // The heap is marked before its records are followed, so coming back to it from inside one of
    // its own messages ends here instead of recursing.
    if (!first_visit(5, heap_addr)) return true; // shared by another header, walked already
    fractal_heap_view heap;
    if (!fractal_heap(heap_addr, heap)) return false;
    const bool links = type == 0x02;
    // Resolves an ID to the message bytes and checks them by kind. Bit 1 of the message flags says
    // that the heap holds a reference to a shared message and not the attribute itself. Link
    // records have no such flags, so their callers pass 0.
    auto one = [&](const unsigned char *id, int message_flags) {
        cursor object;
        if (!heap_object(heap, id, object)) return false;
        if (links) return link(object, depth);
        if (message_flags & 0x02) return shared_reference(object, depth);
        return attribute(object, depth);
    };
    // Name index records: hash, ID (links); ID, message flags, order, hash (attributes).
    // Order index records: order, ID (links); ID, message flags, order (attributes).
    if (names == no_address) return fail("dense storage without a name index");
    const uint64_t id = heap.id_bytes;
    // Record sizes follow from the ID length: with 7-byte IDs a link name record has 4 + 7 = 11
    // bytes, with 8-byte IDs an attribute name record has 8 + 1 + 4 + 4 = 17. btree2 refuses a
    // tree that states another size, which keeps r + 4 and r[id] inside the record.
    if (!btree2(names, links ? 5 : 8, links ? 4 + id : id + 9,
                [&](const unsigned char *r) { return links ? one(r + 4, 0) : one(r, r[id]); }))
        return false;
    if (order != no_address &&
        !btree2(order, links ? 6 : 9, links ? 8 + id : id + 5,
                [&](const unsigned char *r) { return links ? one(r + 8, 0) : one(r, r[id]); }))
        return false;
    return true;
}

// Reads the header, derives the block table from it, indexes the huge objects and then loads the
// direct blocks. heap_object depends on all of this, so no ID can be resolved until it has
// returned true.
bool walker::fractal_heap(uint64_t addr, fractal_heap_view &heap) {
    const uint64_t A = uint64_t(sizeof_addr), L = uint64_t(sizeof_size);
    // With 8-byte addresses and sizes this is 22 + 96 + 24 = 142 bytes, and the cursor below
    // stands exactly there after the last field. A field added to or dropped from the reads would
    // shift the checksum's place.
    const uint64_t fixed = 22 + 12 * L + 3 * A; // without filter information and checksum
    std::vector<unsigned char> b;
    if (!count_visit() || !fetch(addr, fixed + 4, b, "fractal heap")) return false;
    if (memcmp(b.data(), "FRHP", 4) != 0 || b[4] != 0) return fail("fractal heap signature");
    cursor c{b.data(), b.size()};
    c.take(5);
    heap.id_bytes = c.get(2);
    const uint64_t filter_bytes = c.get(2);
    const int heap_flags = int(c.get(1));
    const uint64_t max_managed = c.get(4);
    c.get(sizeof_size); // next huge object ID
    const uint64_t huge_tree = address(c);
    c.get(sizeof_size); // free space
    (void)address(c);   // free-space manager
    for (int i = 0; i < 8; i++)
        c.get(sizeof_size); // managed, allocated, iterator, counts and sizes of objects
    heap.width = c.get(2);
    heap.start_block = c.get(sizeof_size);
    heap.max_direct = c.get(sizeof_size);
    const uint64_t max_bits = c.get(2);
    c.get(2); // starting rows of the root indirect block
    const uint64_t root = address(c);
    const uint64_t root_rows = c.get(2);
    if (!c.ok) return fail("fractal heap cut short");
    heap.filtered = filter_bytes > 0;
    heap.checksummed = (heap_flags & 2) != 0;
    uint64_t header = c.at;
    std::vector<unsigned char> whole;
    // The header's full length is known only once the filter length has been read, so a filtered
    // heap's header is fetched a second time, whole. With 8-byte sizes and 30 bytes of filters it
    // grows from 142 to 184 bytes, and the checksum covers all of them.
    if (heap.filtered) { // root block's filtered size and mask, then the pipeline
        header += L + 4 + filter_bytes;
        if (filter_bytes > 65535 || !fetch(addr, header + 4, whole, "fractal heap")) return false;
        if (!pipeline(cursor{whole.data() + c.at + L + 4, size_t(filter_bytes)})) return false;
    } else {
        whole = b;
    }
    if (!checksum_holds(whole.data(), size_t(header))) return fail("fractal heap checksum");
    // The logarithms and shifts below are exact only for powers of two. The limit of 64 on
    // max_bits keeps the largest row size, start_block << (r - 1), within 64 bits.
    if (!power_of_two(heap.width) || heap.width > 65536 || !power_of_two(heap.start_block) ||
        !power_of_two(heap.max_direct) || heap.max_direct < heap.start_block ||
        heap.max_direct > (uint64_t(1) << 32) || max_bits < 1 || max_bits > 64 ||
        max_managed == 0 || max_managed > heap.max_direct)
        return fail("fractal heap table");
    // Widths of the offset and length fields in a managed object's ID. With 40 address bits,
    // direct blocks up to 65536 bytes and managed objects up to 4096, the offset takes 5 bytes and
    // the length min(2, 2) = 2, so an ID needs at least 1 + 5 + 2 = 8 bytes.
    heap.offset_bytes = int((max_bits + 7) / 8);
    heap.length_bytes =
        std::min((log2_floor(heap.max_direct) + 7) / 8, log2_floor(max_managed) / 8 + 1);
    if (heap.id_bytes < uint64_t(1 + heap.offset_bytes + heap.length_bytes) || heap.id_bytes > 4096)
        return fail("fractal heap ID of %llu bytes",
                    static_cast<unsigned long long>(heap.id_bytes));
    // The first two rows have blocks of the starting size and each later row doubles it. With
    // width 4, start 512, largest direct block 65536 and 32 address bits, first_row_bits is 11,
    // rows 0 to 8 are direct (512, 512, 1024 up to 65536) and the table has at most 32 - 11 + 1 =
    // 22 rows.
    const int start_bits = log2_floor(heap.start_block);
    heap.first_row_bits = start_bits + log2_floor(heap.width);
    heap.max_direct_rows = log2_floor(heap.max_direct) - start_bits + 2;
    if (int(max_bits) < heap.first_row_bits) return fail("fractal heap table");
    const int max_rows = int(max_bits) - heap.first_row_bits + 1;
    for (int r = 0; r < max_rows; r++)
        heap.row_size.push_back(r == 0 ? heap.start_block : heap.start_block << (r - 1));
    if (huge_tree != no_address) {
        // Huge objects: address, length (and, when filtered, the filtered form) by ID.
        if (!btree2(huge_tree, heap.filtered ? 2 : 1, heap.filtered ? A + 3 * L + 4 : A + 2 * L,
                    [&](const unsigned char *r) {
                        cursor k{r, size_t(heap.filtered ? 3 * L + A + 4 : 2 * L + A)};
                        const uint64_t where = address(k), bytes = k.get(sizeof_size);
                        if (heap.filtered) k.take(4 + L);
                        const uint64_t key = k.get(sizeof_size);
                        // Tested while indexing, so an entry that no heap ID refers to must lie
                        // inside the file as well.
                        if (!inside(where, bytes)) return fail("huge heap object outside the file");
                        heap.huge[key] = {where, bytes};
                        return true;
                    }))
            return false;
    }
    // A heap without a root block has no managed objects, but its huge ones were indexed above.
    if (root == no_address) return true;
    if (root_rows > uint64_t(max_rows)) return fail("fractal heap root rows");
    // Zero root rows means that the root is itself a direct block; row -1 then selects the
    // starting size.
    return heap_block(heap, root, 0, -1, int(root_rows), 0);
}

// A block of the heap at a heap offset: direct when rows is 0 (of the size of its row, or the
// starting size for a root direct block), else indirect with that many rows.
bool walker::heap_block(fractal_heap_view &heap, uint64_t addr, uint64_t offset, int row, int rows,
                        int depth) {
    if (depth > max_depth) return fail("fractal heap too deep");
    if (!count_visit()) return false;
    // Two entries leading to one block would give the same bytes two heap offsets, and a block
    // leading back to itself would never end.
    if (!first_visit(6, addr)) return fail("fractal heap block reached twice");
    const uint64_t A = uint64_t(sizeof_addr), L = uint64_t(sizeof_size);
    // Signature, version, the heap header's address and the block's own heap offset: 5 + 8 + 4 =
    // 17 bytes with 8-byte addresses and 4-byte offsets.
    const uint64_t prefix = 5 + A + uint64_t(heap.offset_bytes);
    std::vector<unsigned char> b;
    if (rows == 0) {
        const uint64_t bytes = row < 0 ? heap.start_block : heap.row_size[size_t(row)];
        const uint64_t head = prefix + (heap.checksummed ? 4 : 0);
        // Guards the reads and the memset below, which rely on the whole prefix lying inside the
        // fetched block.
        if (bytes <= head) return fail("fractal heap direct block too small");
        if (!fetch(addr, bytes, b, "fractal heap direct block")) return false;
        if (memcmp(b.data(), "FHDB", 4) != 0 || b[4] != 0)
            return fail("fractal heap direct block signature");
        cursor c{b.data() + 5 + A, size_t(heap.offset_bytes)};
        if (c.get(heap.offset_bytes) != offset) return fail("fractal heap direct block offset");
        if (heap.checksummed) {
            // The checksum field lies inside the bytes it covers and counts as zero there, so it
            // is cleared in a copy before hashing.
            std::vector<unsigned char> zeroed = b;
            memset(zeroed.data() + prefix, 0, 4);
            cursor k{b.data() + prefix, 4};
            if (lookup3(zeroed.data(), zeroed.size()) != k.get(4))
                return fail("fractal heap direct block checksum");
        }
        // The block is kept whole with its prefix, because heap offsets count from the block's
        // first byte. Cursors from heap_object point into these bytes, so the heap view must
        // outlive them.
        heap.blocks.push_back({offset, std::move(b)});
        return true;
    }
    const uint64_t width = heap.width;
    // Entries of direct rows come first and, in a filtered heap, also carry a size and a mask. For
    // 11 rows of width 4, of which 9 are direct, with a 17-byte prefix and 8-byte addresses, an
    // unfiltered block has 17 + 288 + 64 = 369 bytes before its checksum.
    const uint64_t direct_rows = std::min<uint64_t>(uint64_t(rows), uint64_t(heap.max_direct_rows));
    const uint64_t entry = A + (heap.filtered ? L + 4 : 0);
    const uint64_t bytes =
        prefix + direct_rows * width * entry + (uint64_t(rows) - direct_rows) * width * A;
    if (!fetch(addr, bytes + 4, b, "fractal heap indirect block")) return false;
    if (memcmp(b.data(), "FHIB", 4) != 0 || b[4] != 0)
        return fail("fractal heap indirect block signature");
    if (!checksum_holds(b.data(), size_t(bytes)))
        return fail("fractal heap indirect block checksum");
    cursor c{b.data() + 5 + A, size_t(bytes - 5 - A)};
    if (c.get(heap.offset_bytes) != offset) return fail("fractal heap indirect block offset");
    uint64_t row_offset = offset;
    for (int r = 0; r < rows; r++) {
        if (size_t(r) >= heap.row_size.size()) return fail("fractal heap rows");
        const uint64_t span = heap.row_size[size_t(r)];
        for (uint64_t col = 0; col < width; col++) {
            const uint64_t child = address(c);
            // Has to be consumed before the test for an unset child, since an empty entry occupies
            // the same space; otherwise every later entry would be read out of step.
            if (uint64_t(r) < direct_rows && heap.filtered) c.take(L + 4);
            if (!c.ok) return fail("fractal heap indirect block cut short");
            if (child == no_address) continue;
            // The heap offset follows from the position in the table, and the child must state the
            // same one. With width 4 and start 512, row 2 begins at 4096 and its column 1 at 4096
            // + 1024 = 5120. Unset children leave a gap but do not move the others.
            const uint64_t at = row_offset + col * span;
            if (uint64_t(r) < direct_rows) {
                if (heap.filtered) continue; // stored compressed; not walked here
                if (!heap_block(heap, child, at, r, 0, depth + 1)) return false;
            } else {
                // An indirect child holds the rows whose blocks together span its own row.
                const int child_rows = log2_floor(span) - heap.first_row_bits + 1;
                // A span of 131072 with first_row_bits 11 gives 17 - 11 + 1 = 7 rows, whose blocks
                // add up to 131072. Demanding fewer rows than the parent has makes the recursion
                // shrink at each step.
                if (child_rows < 1 || child_rows >= rows) return fail("fractal heap rows");
                if (!heap_block(heap, child, at, -1, child_rows, depth + 1)) return false;
            }
        }
        row_offset += span * width;
    }
    return true;
}

// The bytes of one heap object, from its ID: tiny objects inside the ID, huge ones elsewhere in
// the file, managed ones inside one direct block.
bool walker::heap_object(const fractal_heap_view &heap, const unsigned char *id, cursor &object) {
    const int kind = (id[0] >> 4) & 3;
    if ((id[0] >> 6) != 0) return fail("heap ID version");
    if (kind == 2) {
        // The length is stored less one: in 4 bits for IDs up to 18 bytes, in 12 bits for longer
        // ones. A first byte of 0x25 is a tiny object of 6 bytes starting at id + 1. The cursor
        // points into the B-tree record, so it is good only while that record's node is held.
        const bool extended = heap.id_bytes > 18;
        const uint64_t bytes =
            (extended ? ((uint64_t(id[0] & 0x0F) << 8) | id[1]) : uint64_t(id[0] & 0x0F)) + 1;
        const uint64_t at = extended ? 2 : 1;
        if (bytes > heap.id_bytes - at) return fail("tiny heap object longer than its ID");
        object = cursor{id + at, size_t(bytes)};
        return true;
    }
    if (kind == 1) {
        // The bytes go into the walker's scratch because the cursor outlives this call. Checking
        // the message may add further entries; growing the outer vector moves the inner ones but
        // leaves their buffers in place, so earlier cursors stay valid.
        std::vector<unsigned char> &huge = scratch.emplace_back();
        cursor k{id + 1, size_t(heap.id_bytes - 1)};
        uint64_t where = 0, bytes = 0;
        // When the ID has room for an address and a length, 1 + 8 + 8 = 17 bytes at full width, it
        // states them itself; a shorter one holds a key into the index built by fractal_heap.
        if (!heap.filtered && heap.id_bytes >= 1 + uint64_t(sizeof_addr + sizeof_size)) {
            where = address(k);
            bytes = k.get(sizeof_size);
        } else {
            const auto found = heap.huge.find(k.get(int(std::min<uint64_t>(heap.id_bytes - 1, 8))));
            if (found == heap.huge.end()) return fail("huge heap object not indexed");
            where = found->second.first;
            bytes = found->second.second;
            if (heap.filtered) return true; // compressed: its message is not read here
        }
        if (!fetch(where, bytes, huge, "huge heap object")) return false;
        object = cursor{huge.data(), huge.size()};
        return true;
    }
    if (kind != 0) return fail("heap ID type %d", kind);
    cursor k{id + 1, size_t(heap.id_bytes - 1)};
    const uint64_t offset = k.get(heap.offset_bytes), bytes = k.get(heap.length_bytes);
    for (const auto &blk : heap.blocks) {
        // The first comparison must come first: it keeps the unsigned subtraction from wrapping
        // for blocks that start after the object.
        if (offset < blk.offset || offset - blk.offset >= blk.bytes.size()) continue;
        const uint64_t at = offset - blk.offset;
        // An object may not run on into the next block. At offset 5200 in a 1024-byte block
        // starting at 5120, at is 80 and at most 944 bytes are left.
        if (bytes == 0 || bytes > blk.bytes.size() - at)
            return fail("heap object outside its block");
        object = cursor{blk.bytes.data() + at, size_t(bytes)};
        return true;
    }
    return fail("heap object in no block");
}

// A version 2 B-tree: header, then nodes from the root down; every record is handed to record.
bool walker::btree2(uint64_t addr, int type, uint64_t record_size,
                    const std::function<bool(const unsigned char *)> &record) {
    const uint64_t bytes = 16 + uint64_t(sizeof_addr) + 2 + uint64_t(sizeof_size);
    std::vector<unsigned char> b;
    if (!count_visit() || !fetch(addr, bytes + 4, b, "v2 B-tree")) return false;
    if (memcmp(b.data(), "BTHD", 4) != 0 || b[4] != 0) return fail("v2 B-tree signature");
    if (!checksum_holds(b.data(), size_t(bytes))) return fail("v2 B-tree checksum");
    // Headers and nodes share one kind of visit mark for the whole file, so neither two trees nor
    // a header and a node can claim the same address.
    if (!first_visit(7, addr)) return fail("v2 B-tree reached twice");
    btree2_shape t;
    cursor c{b.data() + 5, size_t(bytes - 5)};
    t.type = int(c.get(1));
    t.node_size = c.get(4);
    t.record_size = c.get(2);
    t.depth = int(c.get(2));
    c.take(2); // split and merge percentages
    // The initializers run from left to right, in the order of the fields in the file; reordering
    // them would change which bytes each one gets.
    const uint64_t root = address(c), root_records = c.get(2), total = c.get(sizeof_size);
    if (t.type != type) return fail("v2 B-tree of type %d", t.type);
    // The callbacks index into a record by the size the caller named, so a tree with another size
    // is refused before any record reaches them.
    if (t.record_size != record_size)
        return fail("v2 B-tree records of %llu bytes",
                    static_cast<unsigned long long>(t.record_size));
    // The 10 bytes are signature, version, type and checksum. A record size of zero would divide
    // by zero below.
    if (t.record_size == 0 || t.node_size < 10 + t.record_size || t.node_size > (1u << 24) ||
        t.depth > 32)
        return fail("v2 B-tree node size");
    // Capacities are built from the leaves up. Nodes of 512 bytes with 11-byte records hold 502 /
    // 11 = 45 in a leaf, so a child's count takes 1 byte. At level 1 a pointer has 8 + 1 = 9
    // bytes, giving 493 / 20 = 24 records and at most 25 * 45 + 24 = 1149 in the subtree, whose
    // count then takes 2 bytes.
    t.max_records.push_back((t.node_size - 10) / t.record_size);
    t.total_max.push_back(t.max_records[0]);
    t.total_bytes.push_back(0);
    t.count_bytes = log2_floor(t.max_records[0]) / 8 + 1;
    for (int d = 1; d <= t.depth; d++) {
        const uint64_t pointer =
            uint64_t(sizeof_addr) + uint64_t(t.count_bytes) + (d > 1 ? t.total_bytes[d - 1] : 0);
        // A node with n records has n + 1 child pointers, so the smallest inner node needs room
        // for one record and two pointers.
        if (t.node_size < 10 + pointer + t.record_size + pointer) return fail("v2 B-tree depth");
        const uint64_t most = (t.node_size - (10 + pointer)) / (t.record_size + pointer);
        const uint64_t prev = t.total_max[size_t(d - 1)];
        // Stops at the largest value instead of wrapping, because a wrapped total would give too
        // narrow a count field for the level above.
        const uint64_t cum = prev > UINT64_MAX / (most + 2) ? UINT64_MAX : (most + 1) * prev + most;
        t.max_records.push_back(most);
        t.total_max.push_back(cum);
        t.total_bytes.push_back(std::min(8, log2_floor(cum) / 8 + 1));
    }
    if (root == no_address) return total == 0 || fail("v2 B-tree without root");
    uint64_t found = 0;
    if (!btree2_node(t, root, root_records, t.depth, found, record)) return false;
    if (found != total)
        return fail("v2 B-tree holds %llu of %llu records", static_cast<unsigned long long>(found),
                    static_cast<unsigned long long>(total));
    return true;
}

// Depth counts down to 0 at the leaves. A node's records are handed over before its children are
// visited, so the callback does not see them in key order. total grows by what the subtree really
// holds, for the caller to compare with the stated count.
bool walker::btree2_node(const btree2_shape &t, uint64_t addr, uint64_t records, int depth,
                         uint64_t &total,
                         const std::function<bool(const unsigned char *)> &record) {
    if (!count_visit()) return false;
    if (!first_visit(7, addr)) return fail("v2 B-tree node reached twice");
    // Checked before the count is used in the size arithmetic and as a loop bound.
    if (records > t.max_records[size_t(depth)]) return fail("v2 B-tree node overfull");
    std::vector<unsigned char> b;
    if (!fetch(addr, t.node_size, b, "v2 B-tree node")) return false;
    const char *sig = depth ? "BTIN" : "BTLF";
    if (memcmp(b.data(), sig, 4) != 0 || b[4] != 0 || b[5] != t.type)
        return fail("v2 B-tree node signature");
    const uint64_t children = depth ? records + 1 : 0;
    // Children of a level 1 node are leaves, whose own count is already their total, so no second
    // count is stored for them.
    const int below = depth > 1 ? t.total_bytes[size_t(depth - 1)] : 0;
    const uint64_t used =
        6 + records * t.record_size +
        children * (uint64_t(sizeof_addr) + uint64_t(t.count_bytes) + uint64_t(below));
    // The checksum directly follows the last child pointer, not the node's end, so these four
    // bytes must still fit within node_size.
    if (used + 4 > t.node_size) return fail("v2 B-tree node overfull");
    if (!checksum_holds(b.data(), size_t(used))) return fail("v2 B-tree node checksum");
    for (uint64_t i = 0; i < records; i++)
        if (!record(b.data() + 6 + i * t.record_size)) return false;
    total += records;
    cursor c{b.data() + 6 + records * t.record_size, size_t(used - 6 - records * t.record_size)};
    for (uint64_t i = 0; i < children; i++) {
        const uint64_t child = address(c), child_records = c.get(t.count_bytes);
        const uint64_t child_total = below ? c.get(below) : child_records;
        if (!c.ok) return fail("v2 B-tree node cut short");
        uint64_t found = 0;
        if (!btree2_node(t, child, child_records, depth - 1, found, record)) return false;
        // Compared at each inner node, so a wrong count is found at the subtree it belongs to,
        // even where two wrong counts would cancel out in the header's total.
        if (found != child_total) return fail("v2 B-tree child count");
        total += found;
    }
    return true;
}

} // namespace hdf5_walk
