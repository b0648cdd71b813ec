// Structure checks on an HDF5 file's bytes, made before the library opens it. The library
// trusts what it reads from the file: counts, sizes and offsets in its metadata decide what it
// allocates, copies and walks. The walk below visits what the library visits on opening and
// listing a file (superblock, groups with their B-trees, symbol nodes and local heaps, object
// headers with the messages that name sizes and addresses, chunk indexes) and refuses a file
// whose structures reach outside the file, outside their own blocks or beyond their capacity.
// Layout as published with the format's documentation; all fields little-endian.
#include "formats/formats.hpp"

#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <zlib.h>
#include <climits>
#include <algorithm>

namespace {

constexpr uint64_t no_address = UINT64_MAX; // an address field of all ones
constexpr int max_depth = 100;              // groups inside groups walked at once, B-tree levels
constexpr long max_visits = 500000;         // headers, nodes and heaps per file
constexpr int max_rank = 32;                // the library's limit on data space rank
constexpr uint64_t max_element_bytes = uint64_t(1) << 20;
constexpr uint64_t max_chunk_bytes = uint64_t(1) << 30;
constexpr int max_filters = 32;

// A run of bytes read little-endian; a read past its end yields 0 and clears ok.
struct cursor {
    const unsigned char *p = nullptr;
    size_t n = 0, at = 0;
    bool ok = true;
    bool has(size_t k) const { return ok && k <= n - at; }
    uint64_t get(int bytes) {
        if (!has(size_t(bytes))) {
            ok = false;
            at = n;
            return 0;
        }
        uint64_t v = 0;
        for (int i = bytes - 1; i >= 0; i--)
            v = v << 8 | p[at + i];
        at += size_t(bytes);
        return v;
    }
    const unsigned char *take(uint64_t k) {
        if (!has(k)) {
            ok = false;
            at = n;
            return nullptr;
        }
        const unsigned char *q = p + at;
        at += size_t(k);
        return q;
    }
};

// A local heap's data segment, where symbol names live.
struct name_heap {
    std::vector<unsigned char> data;
    bool holds_name(uint64_t offset) const {
        return offset < data.size() &&
               memchr(data.data() + offset, 0, data.size() - size_t(offset)) != nullptr;
    }
};

// Bob Jenkins' lookup3 hash (initial value 0), the checksum of the format's newer metadata.
uint32_t lookup3(const unsigned char *k, size_t length) {
    auto rot = [](uint32_t x, int r) { return (x << r) | (x >> (32 - r)); };
    uint32_t a, b, c;
    a = b = c = 0xdeadbeef + uint32_t(length);
    auto word = [k](size_t i, size_t n) {
        uint32_t v = 0;
        for (size_t j = 0; j < n && j < 4; j++)
            v |= uint32_t(k[i + j]) << (8 * j);
        return v;
    };
    size_t at = 0;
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

// True when the 4 bytes after the first n of p hold their checksum.
bool checksum_holds(const unsigned char *p, size_t n) {
    const uint32_t stored = uint32_t(p[n]) | uint32_t(p[n + 1]) << 8 | uint32_t(p[n + 2]) << 16 |
                            uint32_t(p[n + 3]) << 24;
    return lookup3(p, n) == stored;
}

int log2_floor(uint64_t v) { // 0 for 0 and 1
    int r = 0;
    while (v >>= 1)
        r++;
    return r;
}

bool power_of_two(uint64_t v) { return v && !(v & (v - 1)); }

// A fractal heap as walked: where its direct blocks lie in the heap's address space, with their
// bytes, and what its object IDs mean.
struct fractal_heap_view {
    uint64_t id_bytes = 0, width = 0, start_block = 0, max_direct = 0;
    int offset_bytes = 0, length_bytes = 0, max_direct_rows = 0, first_row_bits = 0;
    bool filtered = false, checksummed = false;
    struct block {
        uint64_t offset;
        std::vector<unsigned char> bytes;
    };
    std::vector<block> blocks;
    std::vector<uint64_t> row_size; // heap space of one block in each row
    std::unordered_map<uint64_t, std::pair<uint64_t, uint64_t>> huge; // id: address, length
};

// The shape of a version 2 B-tree, from its header: record size and, per level, the most
// records a node holds and the widths of the child counts.
struct btree2_shape {
    int type = 0, depth = 0;
    uint64_t node_size = 0, record_size = 0;
    int count_bytes = 0; // a child's own record count
    std::vector<uint64_t> max_records, total_max;
    std::vector<int> total_bytes; // a child's count of records below it
};

// One chunk as its index states it: where, how many bytes, which filters were skipped, and
// its first element (one offset per dimension of the data space).
struct stored_chunk {
    uint64_t address = no_address, bytes = 0;
    uint32_t skipped = 0;
    std::vector<uint64_t> offset;
};

// What one object header says about its data: enough to find the global heap objects its
// variable-length elements or virtual mappings live in.
struct object_facts {
    uint64_t points = 0;
    bool has_type = false, variable_length = false;
    uint64_t base_size = 0;
    uint64_t type_header = no_address; // a committed data type's own header
    bool has_space = false;
    std::vector<uint64_t> dims, maxdims; // of the data space
    int layout = -1; // 0 compact, 1 contiguous, 2 chunked, 3 virtual
    uint64_t address = no_address, bytes = 0, index = 0;
    std::vector<unsigned char> compact_copy;
    std::vector<int> filters;        // the pipeline, in the order of writing
    std::vector<uint64_t> chunk_dims; // the element's bytes last
    std::vector<stored_chunk> chunks;
    bool chunks_known = false; // chunks holds every stored chunk
};

// A selection of a virtual mapping as stored: its rank, the elements it selects (UINT64_MAX
// when one dimension is unlimited) and whether it is the whole extent.
struct selection_facts {
    int rank = 0;
    uint64_t points = 0;
    bool all = false;
};

struct walker {
    const unsigned char *image = nullptr; // whole file in memory, or
    int fd = -1;                          // the file itself
    uint64_t size = 0;
    uint64_t base = 0;
    int sizeof_addr = 8, sizeof_size = 8;
    int group_leaf_k = 4, group_node_k = 16, chunk_node_k = 32;
    long visits = 0;
    std::unordered_set<uint64_t> seen;
    std::vector<std::vector<unsigned char>> scratch; // huge heap objects while they are checked
    // Global heap collections walked: object index -> size and place in the collection.
    std::unordered_map<uint64_t, std::unordered_map<uint64_t, std::pair<uint64_t, uint64_t>>>
        collections;
    // Committed data types walked: header -> variable-length, base type size.
    std::unordered_map<uint64_t, std::pair<bool, uint64_t>> committed_types;
    uint64_t references_left = uint64_t(1) << 21; // variable-length elements checked per file
    std::vector<uint64_t> checked_strings; // headers whose variable-length data was all walked
    // Groups nested deeper than max_depth below where the walk stands, put aside so that the
    // stack stays bounded: an object header, or a symbol table (B-tree, heap).
    struct put_aside {
        uint64_t addr, heap;
        bool table;
    };
    std::vector<put_aside> deeper;
    std::string why;

    bool fail(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (!why.empty()) return false;
        char text[200];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(text, sizeof text, fmt, ap);
        va_end(ap);
        why = text;
        return false;
    }

    uint64_t address(cursor &c) const {
        const uint64_t v = c.get(sizeof_addr);
        if (sizeof_addr < 8 && v == (uint64_t(1) << (8 * sizeof_addr)) - 1) return no_address;
        return v == UINT64_MAX ? no_address : v;
    }
    // True when n bytes at the (relative) address lie inside the file.
    bool inside(uint64_t addr, uint64_t n) const {
        if (addr == no_address || addr > size || base > size - addr) return false;
        return n <= size - base - addr;
    }
    bool fetch(uint64_t addr, uint64_t n, std::vector<unsigned char> &out, const char *what) {
        if (!inside(addr, n))
            return fail("%s at %llu (%llu bytes) lies outside the file", what,
                        static_cast<unsigned long long>(addr), static_cast<unsigned long long>(n));
        out.resize(size_t(n));
        const uint64_t at = base + addr;
        if (image) {
            if (n) memcpy(out.data(), image + at, size_t(n));
            return true;
        }
        size_t done = 0;
        while (done < n) {
            const ssize_t got = pread(fd, out.data() + done, size_t(n) - done, off_t(at + done));
            if (got <= 0)
                return fail("%s at %llu can not be read", what,
                            static_cast<unsigned long long>(addr));
            done += size_t(got);
        }
        return true;
    }
    // First visit of a structure of one kind at an address; kinds never share a key.
    bool first_visit(int kind, uint64_t addr) {
        return seen.insert(addr * 8 + uint64_t(kind)).second;
    }
    bool count_visit() {
        if (++visits > max_visits) return fail("more than %ld structures", max_visits);
        return true;
    }

    bool superblock();
    bool whole_file();
    bool object_header(uint64_t addr, int depth);
    bool message(int type, int flags, cursor c, int depth);
    bool symbol_table(uint64_t btree, uint64_t heap, int depth);
    bool local_heap(uint64_t addr, name_heap &names);
    bool group_node(uint64_t addr, int level, const name_heap &names, int depth);
    bool symbol_node(uint64_t addr, const name_heap &names, int depth);
    bool symbol_entry(cursor &c, const name_heap *names, int depth);
    bool chunk_node(uint64_t addr, int level, int rank, int depth);
    bool signature_at(uint64_t addr, const char *sig, const char *what);
    bool dataspace(cursor c, uint64_t &points, object_facts *into = nullptr);
    bool datatype(cursor c, uint64_t &element);
    bool layout(cursor c);
    bool attribute(cursor c, int depth);
    bool link(cursor c, int depth);
    bool pipeline(cursor c);
    bool shared_reference(cursor c, int depth, uint64_t *header = nullptr);
    bool dense_storage(int type, cursor c, int depth);
    bool fractal_heap(uint64_t addr, fractal_heap_view &heap);
    bool heap_block(fractal_heap_view &heap, uint64_t addr, uint64_t offset, int row, int rows,
                    int depth);
    bool heap_object(const fractal_heap_view &heap, const unsigned char *id, cursor &object);
    bool btree2(uint64_t addr, int type, uint64_t record_size,
                const std::function<bool(const unsigned char *)> &record);
    bool btree2_node(const btree2_shape &t, uint64_t addr, uint64_t records, int depth,
                     uint64_t &total, const std::function<bool(const unsigned char *)> &record);
    bool global_heap_object(uint64_t collection, uint64_t index, uint64_t bytes);
    bool global_heap_bytes(uint64_t collection, uint64_t index, std::vector<unsigned char> &out);
    bool variable_length_data(const unsigned char *data, uint64_t count, uint64_t base_size);
    int chunked_variable_length(const object_facts &f, uint64_t base_size);
    bool selection(cursor &c, const object_facts *space, selection_facts &out);
    bool virtual_mapping(const object_facts &f);
    bool object_data(const object_facts &facts, uint64_t header);
    bool file_space_info(cursor c);
    object_facts *facts = nullptr; // of the object header being walked
};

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
    c.take(6);
    const uint64_t used = c.get(2);
    if (used > capacity)
        return fail("group B-tree node with %llu of %llu entries",
                    static_cast<unsigned long long>(used),
                    static_cast<unsigned long long>(capacity));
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
    c.take(6);
    const uint64_t used = c.get(2);
    if (used > capacity)
        return fail("symbol node with %llu of %llu entries", static_cast<unsigned long long>(used),
                    static_cast<unsigned long long>(capacity));
    for (uint64_t i = 0; i < used; i++)
        if (!symbol_entry(c, &names, depth)) return false;
    return true;
}

// ---- object headers ----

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
        if (!fetch(chunks[k].first, chunks[k].second, chunk, "object header chunk")) return false;
        size_t at = 0, end = chunk.size();
        if (version == 2 && k > 0) { // "OCHK", messages, checksum
            if (end < 8 || memcmp(chunk.data(), "OCHK", 4) != 0)
                return fail("object header continuation signature");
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
        maxdims.push_back(sizeof_size < 8 && d == (uint64_t(1) << (8 * sizeof_size)) - 1
                              ? UINT64_MAX
                              : d);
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
    c.take(6);
    const uint64_t used = c.get(2);
    if (used > capacity)
        return fail("chunk B-tree node with %llu of %llu entries",
                    static_cast<unsigned long long>(used),
                    static_cast<unsigned long long>(capacity));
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

// ---- dense links and attributes: fractal heaps and version 2 B-trees ----

// A link info or attribute info message: the heap holding the messages and the B-trees indexing
// them by name and, optionally, by creation order. Every record of both trees must lead to a
// whole, sound message in the heap.
bool walker::dense_storage(int type, cursor c, int depth) {
    const int version = int(c.get(1));
    const int info_flags = int(c.get(1));
    if (version != 0) return fail("link or attribute info version %d", version);
    if (info_flags & 1) c.take(type == 0x02 ? 8 : 2);
    const uint64_t heap_addr = address(c), names = address(c);
    const uint64_t order = (info_flags & 2) ? address(c) : no_address;
    if (!c.ok) return fail("link or attribute info cut short");
    if (heap_addr == no_address) {
        if (names != no_address || order != no_address) return fail("dense index without heap");
        return true;
    }
    if (!first_visit(5, heap_addr)) return true; // shared by another header, walked already
    fractal_heap_view heap;
    if (!fractal_heap(heap_addr, heap)) return false;
    const bool links = type == 0x02;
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
    if (!btree2(names, links ? 5 : 8, links ? 4 + id : id + 9,
                [&](const unsigned char *r) { return links ? one(r + 4, 0) : one(r, r[id]); }))
        return false;
    if (order != no_address &&
        !btree2(order, links ? 6 : 9, links ? 8 + id : id + 5,
                [&](const unsigned char *r) { return links ? one(r + 8, 0) : one(r, r[id]); }))
        return false;
    return true;
}

bool walker::fractal_heap(uint64_t addr, fractal_heap_view &heap) {
    const uint64_t A = uint64_t(sizeof_addr), L = uint64_t(sizeof_size);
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
    if (heap.filtered) { // root block's filtered size and mask, then the pipeline
        header += L + 4 + filter_bytes;
        if (filter_bytes > 65535 || !fetch(addr, header + 4, whole, "fractal heap")) return false;
        if (!pipeline(cursor{whole.data() + c.at + L + 4, size_t(filter_bytes)})) return false;
    } else {
        whole = b;
    }
    if (!checksum_holds(whole.data(), size_t(header))) return fail("fractal heap checksum");
    if (!power_of_two(heap.width) || heap.width > 65536 || !power_of_two(heap.start_block) ||
        !power_of_two(heap.max_direct) || heap.max_direct < heap.start_block ||
        heap.max_direct > (uint64_t(1) << 32) || max_bits < 1 || max_bits > 64 ||
        max_managed == 0 || max_managed > heap.max_direct)
        return fail("fractal heap table");
    heap.offset_bytes = int((max_bits + 7) / 8);
    heap.length_bytes =
        std::min((log2_floor(heap.max_direct) + 7) / 8, log2_floor(max_managed) / 8 + 1);
    if (heap.id_bytes < uint64_t(1 + heap.offset_bytes + heap.length_bytes) || heap.id_bytes > 4096)
        return fail("fractal heap ID of %llu bytes",
                    static_cast<unsigned long long>(heap.id_bytes));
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
                        if (!inside(where, bytes)) return fail("huge heap object outside the file");
                        heap.huge[key] = {where, bytes};
                        return true;
                    }))
            return false;
    }
    if (root == no_address) return true;
    if (root_rows > uint64_t(max_rows)) return fail("fractal heap root rows");
    return heap_block(heap, root, 0, -1, int(root_rows), 0);
}

// A block of the heap at a heap offset: direct when rows is 0 (of the size of its row, or the
// starting size for a root direct block), else indirect with that many rows.
bool walker::heap_block(fractal_heap_view &heap, uint64_t addr, uint64_t offset, int row, int rows,
                        int depth) {
    if (depth > max_depth) return fail("fractal heap too deep");
    if (!count_visit()) return false;
    if (!first_visit(6, addr)) return fail("fractal heap block reached twice");
    const uint64_t A = uint64_t(sizeof_addr), L = uint64_t(sizeof_size);
    const uint64_t prefix = 5 + A + uint64_t(heap.offset_bytes);
    std::vector<unsigned char> b;
    if (rows == 0) {
        const uint64_t bytes = row < 0 ? heap.start_block : heap.row_size[size_t(row)];
        const uint64_t head = prefix + (heap.checksummed ? 4 : 0);
        if (bytes <= head) return fail("fractal heap direct block too small");
        if (!fetch(addr, bytes, b, "fractal heap direct block")) return false;
        if (memcmp(b.data(), "FHDB", 4) != 0 || b[4] != 0)
            return fail("fractal heap direct block signature");
        cursor c{b.data() + 5 + A, size_t(heap.offset_bytes)};
        if (c.get(heap.offset_bytes) != offset) return fail("fractal heap direct block offset");
        if (heap.checksummed) {
            std::vector<unsigned char> zeroed = b;
            memset(zeroed.data() + prefix, 0, 4);
            cursor k{b.data() + prefix, 4};
            if (lookup3(zeroed.data(), zeroed.size()) != k.get(4))
                return fail("fractal heap direct block checksum");
        }
        heap.blocks.push_back({offset, std::move(b)});
        return true;
    }
    const uint64_t width = heap.width;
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
            if (uint64_t(r) < direct_rows && heap.filtered) c.take(L + 4);
            if (!c.ok) return fail("fractal heap indirect block cut short");
            if (child == no_address) continue;
            const uint64_t at = row_offset + col * span;
            if (uint64_t(r) < direct_rows) {
                if (heap.filtered) continue; // stored compressed; not walked here
                if (!heap_block(heap, child, at, r, 0, depth + 1)) return false;
            } else {
                // An indirect child holds the rows whose blocks together span its own row.
                const int child_rows = log2_floor(span) - heap.first_row_bits + 1;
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
        const bool extended = heap.id_bytes > 18;
        const uint64_t bytes =
            (extended ? ((uint64_t(id[0] & 0x0F) << 8) | id[1]) : uint64_t(id[0] & 0x0F)) + 1;
        const uint64_t at = extended ? 2 : 1;
        if (bytes > heap.id_bytes - at) return fail("tiny heap object longer than its ID");
        object = cursor{id + at, size_t(bytes)};
        return true;
    }
    if (kind == 1) {
        std::vector<unsigned char> &held = scratch.emplace_back();
        cursor k{id + 1, size_t(heap.id_bytes - 1)};
        uint64_t where = 0, bytes = 0;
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
        if (!fetch(where, bytes, held, "huge heap object")) return false;
        object = cursor{held.data(), held.size()};
        return true;
    }
    if (kind != 0) return fail("heap ID type %d", kind);
    cursor k{id + 1, size_t(heap.id_bytes - 1)};
    const uint64_t offset = k.get(heap.offset_bytes), bytes = k.get(heap.length_bytes);
    for (const auto &blk : heap.blocks) {
        if (offset < blk.offset || offset - blk.offset >= blk.bytes.size()) continue;
        const uint64_t at = offset - blk.offset;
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
    if (!first_visit(7, addr)) return fail("v2 B-tree reached twice");
    btree2_shape t;
    cursor c{b.data() + 5, size_t(bytes - 5)};
    t.type = int(c.get(1));
    t.node_size = c.get(4);
    t.record_size = c.get(2);
    t.depth = int(c.get(2));
    c.take(2); // split and merge percentages
    const uint64_t root = address(c), root_records = c.get(2), total = c.get(sizeof_size);
    if (t.type != type) return fail("v2 B-tree of type %d", t.type);
    if (t.record_size != record_size)
        return fail("v2 B-tree records of %llu bytes",
                    static_cast<unsigned long long>(t.record_size));
    if (t.record_size == 0 || t.node_size < 10 + t.record_size || t.node_size > (1u << 24) ||
        t.depth > 32)
        return fail("v2 B-tree node size");
    t.max_records.push_back((t.node_size - 10) / t.record_size);
    t.total_max.push_back(t.max_records[0]);
    t.total_bytes.push_back(0);
    t.count_bytes = log2_floor(t.max_records[0]) / 8 + 1;
    for (int d = 1; d <= t.depth; d++) {
        const uint64_t pointer =
            uint64_t(sizeof_addr) + uint64_t(t.count_bytes) + (d > 1 ? t.total_bytes[d - 1] : 0);
        if (t.node_size < 10 + pointer + t.record_size + pointer) return fail("v2 B-tree depth");
        const uint64_t most = (t.node_size - (10 + pointer)) / (t.record_size + pointer);
        const uint64_t prev = t.total_max[size_t(d - 1)];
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

bool walker::btree2_node(const btree2_shape &t, uint64_t addr, uint64_t records, int depth,
                         uint64_t &total,
                         const std::function<bool(const unsigned char *)> &record) {
    if (!count_visit()) return false;
    if (!first_visit(7, addr)) return fail("v2 B-tree node reached twice");
    if (records > t.max_records[size_t(depth)]) return fail("v2 B-tree node overfull");
    std::vector<unsigned char> b;
    if (!fetch(addr, t.node_size, b, "v2 B-tree node")) return false;
    const char *sig = depth ? "BTIN" : "BTLF";
    if (memcmp(b.data(), sig, 4) != 0 || b[4] != 0 || b[5] != t.type)
        return fail("v2 B-tree node signature");
    const uint64_t children = depth ? records + 1 : 0;
    const int below = depth > 1 ? t.total_bytes[size_t(depth - 1)] : 0;
    const uint64_t used =
        6 + records * t.record_size +
        children * (uint64_t(sizeof_addr) + uint64_t(t.count_bytes) + uint64_t(below));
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
        if (found != child_total) return fail("v2 B-tree child count");
        total += found;
    }
    return true;
}

// ---- global heaps: variable-length data and virtual mappings ----

// One object of a global heap collection: the collection lies in the file and walks to its end
// in whole objects, and the object exists with the size its reference states.
bool walker::global_heap_object(uint64_t collection, uint64_t index, uint64_t bytes) {
    auto walked = collections.find(collection);
    if (walked == collections.end()) {
        const uint64_t L = uint64_t(sizeof_size), head = 8 + L, object_head = 8 + L;
        if (!count_visit()) return false;
        std::vector<unsigned char> b;
        if (!fetch(collection, head, b, "global heap")) return false;
        if (memcmp(b.data(), "GCOL", 4) != 0 || b[4] != 1) return fail("global heap signature");
        cursor c{b.data() + 8, size_t(L)};
        const uint64_t size = c.get(sizeof_size);
        if (size < head || !fetch(collection, size, b, "global heap")) return false;
        std::unordered_map<uint64_t, std::pair<uint64_t, uint64_t>> objects;
        // The library walks the collection object by object; one that does not move it on, or
        // moves it past the end, would make it loop or read elsewhere.
        for (uint64_t at = head; at < size && size - at >= object_head;) {
            cursor o{b.data() + at, size_t(object_head)};
            const uint64_t idx = o.get(2);
            o.take(6);
            const uint64_t n = o.get(sizeof_size);
            const uint64_t need = idx ? object_head + (n + 7) / 8 * 8 : n;
            // Empty strings are objects of 0 bytes; the free space (index 0) never is.
            if ((idx == 0 && n == 0) || n > size || need > size - at)
                return fail("global heap object %llu of %llu bytes",
                            static_cast<unsigned long long>(idx),
                            static_cast<unsigned long long>(n));
            if (idx) objects[idx] = {n, at + object_head};
            at += need;
        }
        walked = collections.emplace(collection, std::move(objects)).first;
    }
    const auto found = walked->second.find(index);
    if (found == walked->second.end())
        return fail("global heap object %llu missing", static_cast<unsigned long long>(index));
    if (bytes != UINT64_MAX && found->second.first != bytes)
        return fail("global heap object size");
    return true;
}

// The bytes of one global heap object, after its collection is walked.
bool walker::global_heap_bytes(uint64_t collection, uint64_t index,
                               std::vector<unsigned char> &out) {
    if (!global_heap_object(collection, index, UINT64_MAX)) return false;
    const auto &object = collections[collection][index];
    return fetch(collection + object.second, object.first, out, "global heap object");
}

// Stored variable-length elements: length, collection address, object index.
bool walker::variable_length_data(const unsigned char *data, uint64_t count, uint64_t base_size) {
    cursor c{data, size_t(count * (8 + uint64_t(sizeof_addr)))};
    for (uint64_t i = 0; i < count; i++) {
        const uint64_t length = c.get(4), collection = address(c), index = c.get(4);
        if (!c.ok) return fail("variable-length data cut short");
        if (length == 0 && (collection == no_address || collection == 0)) continue;
        if (base_size && length > UINT64_MAX / base_size) return fail("variable-length size");
        if (!global_heap_object(collection, index, length * base_size)) return false;
    }
    return true;
}

namespace {

// A chunk's bytes as stored, undone through the filters the walk can undo (deflate, shuffle,
// checksum) in reverse order; 1 with exactly `bytes` bytes, 0 when a filter is not one of
// those or the chunk does not decode (its elements are then never read).
int unfilter_chunk(const std::vector<int> &filters, uint32_t skipped, uint64_t element,
                   uint64_t bytes, std::vector<unsigned char> &data) {
    for (size_t k = filters.size(); k-- > 0;) {
        if (k < 32 && (skipped >> k) & 1) continue;
        if (filters[k] == H5Z_FILTER_FLETCHER32) {
            if (data.size() < 4) return 0;
            data.resize(data.size() - 4);
        } else if (filters[k] == H5Z_FILTER_SHUFFLE) {
            const size_t n = size_t(data.size() / element);
            std::vector<unsigned char> out(data);
            for (size_t b = 0; b < element; b++)
                for (size_t j = 0; j < n; j++)
                    out[j * element + b] = data[b * n + j];
            data.swap(out);
        } else if (filters[k] == H5Z_FILTER_DEFLATE) {
            std::vector<unsigned char> out(size_t(bytes) + 4 * filters.size());
            uLongf got = uLongf(out.size());
            if (data.size() > ULONG_MAX ||
                uncompress(out.data(), &got, data.data(), uLong(data.size())) != Z_OK)
                return 0;
            out.resize(size_t(got));
            data.swap(out);
        } else {
            return 0;
        }
    }
    return data.size() == bytes ? 1 : 0;
}

} // namespace

// Variable-length elements stored in chunks: each chunk's elements that lie inside the data
// space. 1 when all were walked, 0 when they can not be reached here, -1 on damage.
int walker::chunked_variable_length(const object_facts &f, uint64_t base_size) {
    const uint64_t element = 8 + uint64_t(sizeof_addr);
    const size_t rank = f.dims.size();
    if (!f.chunks_known || !f.has_space || f.chunk_dims.size() != rank + 1 ||
        f.chunk_dims[rank] != element)
        return 0;
    uint64_t chunk_bytes = element;
    for (size_t d = 0; d < rank; d++)
        chunk_bytes *= f.chunk_dims[d]; // below max_chunk_bytes, checked with the layout
    std::vector<unsigned char> data;
    for (const stored_chunk &chunk : f.chunks) {
        if (chunk.offset.size() != rank || chunk.bytes > 2 * chunk_bytes + 4096) return 0;
        if (!fetch(chunk.address, chunk.bytes, data, "chunk")) return -1;
        if (unfilter_chunk(f.filters, chunk.skipped, element, chunk_bytes, data) != 1) return 0;
        // Row by row of the chunk's last dimension, as far as the data space reaches.
        std::vector<uint64_t> at(rank, 0);
        const uint64_t row = rank ? f.chunk_dims[rank - 1] : 1;
        for (uint64_t first = 0; first < chunk_bytes / element; first += row) {
            bool inside_space = true;
            for (size_t d = 0; d + 1 < rank; d++)
                inside_space = inside_space && chunk.offset[d] + at[d] < f.dims[d];
            uint64_t count = 0;
            if (rank && inside_space && chunk.offset[rank - 1] < f.dims[rank - 1])
                count = std::min(row, f.dims[rank - 1] - chunk.offset[rank - 1]);
            if (count > references_left) return 0;
            references_left -= count;
            if (!variable_length_data(data.data() + first * element, count, base_size)) return -1;
            for (size_t d = rank - 1; d-- > 0;) { // next row
                if (++at[d] < f.chunk_dims[d]) break;
                at[d] = 0;
            }
        }
    }
    return 1;
}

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
    if (type != 1 && type != 2) return fail("selection type %llu", static_cast<unsigned long long>(type));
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
    if (!c.ok || rank == 0 || rank > uint64_t(max_rank) ||
        (space && rank != space->dims.size()))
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
        if (blocks > max_blocks) return fail("hyperslab of %llu blocks",
                                             static_cast<unsigned long long>(blocks));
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
            if (first[d] > last || last >= limit(d)) return fail("selection outside the data space");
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
    if (entries == 0 || entries > b.size()) return fail("virtual mapping of %llu entries",
                                                        static_cast<unsigned long long>(entries));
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

bool walker::object_data(const object_facts &f, uint64_t header) {
    if (f.layout == 3 && f.address != no_address && !virtual_mapping(f)) return false;
    // A chunk that passes through no filter is used as it is stored: the library copies a
    // whole chunk out of it, so it must hold one.
    if (f.layout == 2 && !f.chunk_dims.empty()) {
        uint64_t chunk_bytes = 1;
        for (uint64_t d : f.chunk_dims)
            chunk_bytes *= d; // below max_chunk_bytes, checked with the layout
        const uint32_t all = f.filters.size() >= 32 ? UINT32_MAX
                                                    : (uint32_t(1) << f.filters.size()) - 1;
        for (const stored_chunk &chunk : f.chunks)
            if ((chunk.skipped & all) == all && chunk.bytes < chunk_bytes)
                return fail("unfiltered chunk of %llu bytes for %llu",
                            static_cast<unsigned long long>(chunk.bytes),
                            static_cast<unsigned long long>(chunk_bytes));
    }
    if (f.has_type) {
        bool variable = f.variable_length;
        uint64_t base_size = f.base_size;
        if (f.type_header != no_address) {
            const auto committed = committed_types.find(f.type_header);
            if (committed == committed_types.end()) return true; // not known: never vouched
            variable = committed->second.first;
            base_size = committed->second.second;
        }
        if (!f.has_space && f.layout < 0) committed_types[header] = {variable, base_size};
        if (!variable || f.layout == 3) return true;
        // Variable-length elements are read only from data sets whose elements were all walked
        // here (hdf5_checked_strings); the rest is listed by name and shape only.
        const uint64_t element = 8 + uint64_t(sizeof_addr);
        int walked = 0;
        if (f.layout == 0 || f.layout == 1) {
            if (f.points > references_left) return true;
            references_left -= f.points;
            const uint64_t bytes = f.points * element;
            if (f.layout == 0) {
                if (f.compact_copy.size() < bytes) return fail("compact data shorter than its space");
                if (!variable_length_data(f.compact_copy.data(), f.points, base_size)) return false;
            } else if (f.address != no_address) {
                std::vector<unsigned char> b;
                if (f.bytes < bytes || !fetch(f.address, bytes, b, "variable-length data"))
                    return fail("variable-length data outside its storage");
                if (!variable_length_data(b.data(), f.points, base_size)) return false;
            }
            walked = 1;
        } else if (f.layout == 2) {
            walked = chunked_variable_length(f, base_size);
            if (walked < 0) return false;
        }
        if (walked == 1) checked_strings.push_back(header);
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

// Why the file's structures can not be trusted, or empty; checked gets the headers of the data
// sets whose variable-length elements were all walked, sorted.
std::string structure_fault(const unsigned char *image, int fd, uint64_t size,
                            std::vector<uint64_t> &checked) {
    walker w;
    w.image = image;
    w.fd = fd;
    w.size = size;
    if (!w.whole_file() && w.why.empty()) w.why = "unreadable structure";
    std::sort(w.checked_strings.begin(), w.checked_strings.end());
    checked.swap(w.checked_strings);
    return w.why;
}

} // namespace

std::string hdf5_structure_fault(const unsigned char *image, size_t size) {
    std::vector<uint64_t> checked;
    return structure_fault(image, -1, size, checked);
}

int hdf5_file_sound(const char *path, const unsigned char *image, size_t size) {
    // cache: the file found sound last (a master file is opened again for every frame), and
    // its data sets of walked variable-length elements
    static struct stat last_sound = {};
    static std::vector<uint64_t> last_checked;
    std::string why;
    std::vector<uint64_t> checked;
    hdf5_checked_strings.clear();
    if (image) {
        why = structure_fault(image, -1, size, checked);
        if (why.empty()) hdf5_checked_strings = std::move(checked);
    } else {
        int not_regular = 0;
        const int fd = open_regular_file(path, &not_regular);
        if (fd < 0 && not_regular) { // the library would wait on a FIFO for ever
            fprintf(stderr, "Ryzo: %s is not a file\n", path);
            fflush(stderr);
            return 0;
        }
        if (fd < 0) return 1; // the library reports what it can not open
        struct stat st = {};
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_ino == last_sound.st_ino &&
            st.st_dev == last_sound.st_dev && st.st_size == last_sound.st_size &&
            st.st_mtim.tv_sec == last_sound.st_mtim.tv_sec &&
            st.st_mtim.tv_nsec == last_sound.st_mtim.tv_nsec) {
            close(fd);
            hdf5_checked_strings = last_checked;
            return 1;
        }
        const off_t end = lseek(fd, 0, SEEK_END);
        why = end < 0 ? std::string() : structure_fault(nullptr, fd, uint64_t(end), checked);
        close(fd);
        if (why.empty()) hdf5_checked_strings = checked;
        if (why.empty() && S_ISREG(st.st_mode)) last_sound = st, last_checked = std::move(checked);
    }
    if (why.empty()) return 1;
    fprintf(stderr, "Ryzo: damaged HDF5 file: %s: %s\n", path, why.c_str());
    fflush(stderr);
    return 0;
}

namespace {

// Before the library follows an external link, every file it may open for it (the name as
// given, and beside the file that holds the link) is checked.
herr_t check_external_file(const char *parent_file, const char *, const char *child_file,
                           const char *, unsigned *, hid_t, void *) {
    std::vector<std::string> names{child_file};
    const std::string parent = parent_file ? parent_file : "";
    const size_t slash = parent.rfind('/');
    if (slash != std::string::npos) {
        const std::string dir = parent.substr(0, slash + 1);
        const char *base = strrchr(child_file, '/');
        if (child_file[0] != '/') names.push_back(dir + child_file);
        if (base) names.push_back(dir + (base + 1));
    }
    for (const std::string &name : names)
        if (access(name.c_str(), F_OK) == 0 && !hdf5_file_sound(name.c_str(), nullptr, 0))
            return -1;
    return 0;
}

} // namespace

hid_t hdf5_checked_link_access() {
    const hid_t dapl = H5Pcreate(H5P_DATASET_ACCESS);
    if (dapl >= 0 && H5Pset_elink_cb(dapl, check_external_file, nullptr) < 0) {
        H5Pclose(dapl);
        return -1;
    }
    return dapl;
}

hid_t hdf5_checked_data_access() {
    const hid_t dapl = hdf5_checked_link_access();
    // Without a prefix the library looks for external raw storage in the current folder.
    if (dapl >= 0 && H5Pset_efile_prefix(dapl, "${ORIGIN}") < 0) {
        H5Pclose(dapl);
        return -1;
    }
    return dapl;
}
