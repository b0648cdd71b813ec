// The walk from the top of an HDF5 file: the superblock (and the file-space settings of its
// extension), then groups stored as symbol tables: local heaps of names, the groups' v1 B-trees
// and symbol nodes.
#include "formats/hdf5/hdf5_walk.hpp"

#include <algorithm>

namespace hdf5_walk {

// ---- superblock ----

bool walker::superblock() {
    static const unsigned char signature[8] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};
    uint64_t at = 0;
    std::vector<unsigned char> b;
    for (;; at = at ? at * 2 : 512) {
        if (at > size || size - at < 64) return fail("no superblock");
        base = 0;
        if (!fetch(at, 8, b, "superblock")) return false;
        if (memcmp(b.data(), signature, 8) == 0) break;
    }
    if (!fetch(at, std::min<uint64_t>(size - at, 256), b, "superblock")) return false;
    cursor c{b.data(), b.size()};
    c.take(8);
    const int version = int(c.get(1));
    if (version > 3) return fail("superblock version %d", version);
    if (version <= 1) {
        c.take(3); // free-space, root entry and shared-header versions
        c.take(1);
        sizeof_addr = int(c.get(1));
        sizeof_size = int(c.get(1));
        c.take(1);
        group_leaf_k = int(c.get(2));
        group_node_k = int(c.get(2));
        c.take(4);
        if (version == 1) {
            chunk_node_k = int(c.get(2));
            c.take(2);
        }
    } else {
        sizeof_addr = int(c.get(1));
        sizeof_size = int(c.get(1));
        c.take(1);
    }
    for (int s : {sizeof_addr, sizeof_size})
        if (s != 2 && s != 4 && s != 8) return fail("superblock field size %d", s);
    if (group_leaf_k <= 0 || group_node_k <= 0 || chunk_node_k <= 0)
        return fail("superblock B-tree rank 0");
    // Every address counts from the base. The library takes it from where it found the
    // superblock, whatever the superblock states (a user block prepended to a file leaves 0
    // there), and so do these checks.
    (void)address(c);
    base = at;
    if (version <= 1) {
        (void)address(c); // free space
        (void)address(c); // end of file
        const uint64_t driver = address(c);
        if (!c.ok) return fail("superblock cut short");
        if (driver != no_address) {
            std::vector<unsigned char> d;
            if (!fetch(driver, 16, d, "driver information")) return false;
            cursor dc{d.data(), d.size()};
            dc.take(4);
            if (!inside(driver, 16 + dc.get(4))) return fail("driver information too long");
        }
        return symbol_entry(c, nullptr, 0);
    }
    const uint64_t extension = address(c);
    (void)address(c); // end of file
    const uint64_t root = address(c);
    if (!c.ok) return fail("superblock cut short");
    // The extension may change the B-tree ranks, so it goes first.
    if (extension != no_address && !object_header(extension, 0)) return false;
    return object_header(root, 0);
}

// The superblock and everything reachable from it; groups nested deeper than max_depth are
// walked after the rest, each from depth 0, so any nesting is checked on a bounded stack.
bool walker::whole_file() {
    if (!superblock()) return false;
    while (!deeper.empty()) {
        const put_aside next = deeper.back();
        deeper.pop_back();
        if (!(next.table ? symbol_table(next.addr, next.heap, 0) : object_header(next.addr, 0)))
            return false;
    }
    return true;
}

// The file-space settings of the superblock extension (paged files among them).
bool walker::file_space_info(cursor c) {
    const int version = int(c.get(1));
    const int strategy = int(c.get(1));
    const int persist = int(c.get(1));
    c.get(sizeof_size); // threshold
    const uint64_t page = c.get(sizeof_size);
    c.take(2);
    if (version == 0) return true; // strategy and threshold only
    (void)address(c);              // end of allocation before the settings
    if (!c.ok || version != 1 || strategy > 3) return fail("file space info");
    if (strategy == 1 && (page < 512 || page > (uint64_t(1) << 30)))
        return fail("file space page of %llu bytes", static_cast<unsigned long long>(page));
    if (persist)
        for (int i = 0; i < 12; i++)
            if (!signature_at(address(c), "FSHD", "free-space manager")) return false;
    if (!c.ok) return fail("file space info cut short");
    return true;
}

// ---- groups stored as symbol tables ----

// One symbol table entry: name offset, object header, cache type and scratch pad. names is
// null for the root entry, whose name is not looked up.
bool walker::symbol_entry(cursor &c, const name_heap *names, int depth) {
    const uint64_t name = c.get(sizeof_size);
    const uint64_t header = address(c);
    const uint64_t cache = c.get(4);
    c.take(4);
    const unsigned char *pad = c.take(16);
    if (!c.ok) return fail("symbol table entry cut short");
    if (names && !names->holds_name(name)) return fail("symbol name outside its heap");
    if (cache > 2)
        return fail("symbol table entry cache type %llu", static_cast<unsigned long long>(cache));
    cursor s{pad, 16};
    if (cache == 1) { // the group's B-tree and heap, which the library may use for the root
        const uint64_t btree = address(s), heap = address(s);
        if (!symbol_table(btree, heap, depth + 1)) return false;
    } else if (cache == 2) { // a soft link: its value in the heap, no object header
        if (names && !names->holds_name(s.get(4))) return fail("soft link value outside its heap");
        return true;
    }
    return object_header(header, depth + 1);
}

bool walker::local_heap(uint64_t addr, name_heap &names) {
    std::vector<unsigned char> b;
    const uint64_t head = 8 + 2 * uint64_t(sizeof_size) + uint64_t(sizeof_addr);
    if (!count_visit() || !fetch(addr, head, b, "local heap")) return false;
    if (memcmp(b.data(), "HEAP", 4) != 0 || b[4] != 0) return fail("local heap signature");
    cursor c{b.data(), b.size()};
    c.take(8);
    const uint64_t bytes = c.get(sizeof_size);
    uint64_t free_at = c.get(sizeof_size);
    const uint64_t data = address(c);
    if (bytes == 0) return fail("empty local heap");
    if (!fetch(data, bytes, names.data, "local heap data")) return false;
    // The free list is walked when the heap is loaded: each block holds the next offset and
    // its own size, and lies inside the data. Blocks do not overlap, so a list longer than the
    // data holds pairs runs in a circle.
    const uint64_t pair = 2 * uint64_t(sizeof_size);
    for (uint64_t n = 0; free_at != 1; n++) {
        if (free_at >= bytes || bytes - free_at < pair)
            return fail("local heap free list outside the heap");
        if (n > bytes / pair) return fail("local heap free list runs in a circle");
        cursor f{names.data.data() + free_at, size_t(pair)};
        const uint64_t next = f.get(sizeof_size), length = f.get(sizeof_size);
        if (length > bytes - free_at) return fail("local heap free block");
        free_at = next;
    }
    return true;
}

bool walker::symbol_table(uint64_t btree, uint64_t heap, int depth) {
    if (depth > max_depth) {
        deeper.push_back({btree, heap, true});
        return true;
    }
    if (!first_visit(1, btree)) return true; // walked already
    name_heap names;
    if (!local_heap(heap, names)) return false;
    return group_node(btree, -1, names, depth);
}

// A v1 B-tree node of a group: keys are name offsets, children are nodes one level down or,
// at level 0, symbol nodes. The library reads the node at its full capacity.
bool walker::group_node(uint64_t addr, int level, const name_heap &names, int depth) {
    const uint64_t capacity = 2 * uint64_t(group_node_k);
    const uint64_t bytes = 8 + 2 * uint64_t(sizeof_addr) + capacity * uint64_t(sizeof_addr) +
                           (capacity + 1) * uint64_t(sizeof_size);
    std::vector<unsigned char> b;
    if (!count_visit() || !fetch(addr, bytes, b, "group B-tree node")) return false;
    if (memcmp(b.data(), "TREE", 4) != 0 || b[4] != 0) return fail("group B-tree node signature");
    const int node_level = b[5];
    if ((level >= 0 && node_level != level) || node_level > max_depth)
        return fail("group B-tree level %d", node_level);
    cursor c{b.data(), b.size()};
    uint64_t used = 0;
    if (!node_entries(c, capacity, "group B-tree node", used)) return false;
    for (int i = 0; i < 2; i++) {
        const uint64_t sibling = address(c);
        if (sibling != no_address && !inside(sibling, 8)) return fail("B-tree sibling outside");
    }
    for (uint64_t i = 0; i <= used; i++) {
        if (!names.holds_name(c.get(sizeof_size))) return fail("group B-tree key outside its heap");
        if (i == used) break;
        const uint64_t child = address(c);
        if (!first_visit(node_level ? 2 : 3, child))
            return fail("group B-tree child reached twice");
        if (!(node_level ? group_node(child, node_level - 1, names, depth)
                         : symbol_node(child, names, depth)))
            return false;
    }
    return true;
}

bool walker::symbol_node(uint64_t addr, const name_heap &names, int depth) {
    const uint64_t entry = 2 * uint64_t(sizeof_addr) + 24;
    const uint64_t capacity = 2 * uint64_t(group_leaf_k);
    std::vector<unsigned char> b;
    if (!count_visit() || !fetch(addr, 8 + capacity * entry, b, "symbol node")) return false;
    if (memcmp(b.data(), "SNOD", 4) != 0 || b[4] != 1) return fail("symbol node signature");
    cursor c{b.data(), b.size()};
    uint64_t used = 0;
    if (!node_entries(c, capacity, "symbol node", used)) return false;
    for (uint64_t i = 0; i < used; i++)
        if (!symbol_entry(c, &names, depth)) return false;
    return true;
}

} // namespace hdf5_walk
