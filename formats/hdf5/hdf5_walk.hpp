// The walk behind the HDF5 structure checks (hdf5_validate.cpp). It visits what the library
// visits on opening and listing a file: superblock, groups with their B-trees, symbol nodes and
// local heaps, object headers with the messages that name sizes and addresses, chunk indexes.
// Here: its limits, the cursor, the records of what it saw and the walker, whose parts live in
// hdf5_walk_*.cpp. Layout as published with the format's documentation; fields little-endian.
#pragma once

#include "formats/hdf5/hdf5.hpp"

#include <cstdarg>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace hdf5_walk {

constexpr uint64_t no_address = UINT64_MAX; // an address field of all ones
constexpr int max_depth = 100;              // groups inside groups walked at once, B-tree levels
constexpr long max_visits = 500000;         // headers, nodes and heaps per file
constexpr int max_rank = hdf5_max_rank;     // the library's limit on data space rank
constexpr uint64_t max_element_bytes = uint64_t(1) << 20;
constexpr uint64_t max_chunk_bytes = uint64_t(1) << 30;
constexpr int max_filters = 32;
constexpr uint64_t max_kept_bytes = uint64_t(1) << 26; // metadata kept per file for the driver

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
uint32_t lookup3(const unsigned char *k, size_t length);
// True when the 4 bytes after the first n of p hold their checksum.
bool checksum_holds(const unsigned char *p, size_t n);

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
    int layout = -1;                     // 0 compact, 1 contiguous, 2 chunked, 3 virtual
    uint64_t address = no_address, bytes = 0, index = 0;
    std::vector<unsigned char> compact_copy;
    std::vector<int> filters;         // the pipeline, in the order of writing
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
    // The bytes read from the file (not from an image), by offset, when kept for the driver.
    hdf5_checked_bytes *kept = nullptr;
    uint64_t kept_total = 0;
    // When traced (a file a writer holds, which it rewrites as it is walked): every stretch the
    // walk read from the file, and whether it looked past the file's end (a structure found
    // outside the file, or bytes that could not be read), to tell after a fault whether what
    // the walk stood on moved under it.
    std::vector<hdf5_walk_trace::stretch> *traced = nullptr;
    bool met_end = false;
    bool grows = false; // a file a writer extends as it is walked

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
    // True when n bytes at the (relative) address lie inside the file. A file that grows ends
    // where it ends when something is looked for past the end it had.
    bool inside(uint64_t addr, uint64_t n) {
        if (addr == no_address) return false;
        for (bool again = grows;; again = false) {
            if (addr <= size && base <= size - addr && n <= size - base - addr) return true;
            struct stat st;
            if (!again || fd < 0 || fstat(fd, &st) != 0 || uint64_t(st.st_size) <= size) break;
            size = uint64_t(st.st_size);
        }
        met_end = true;
        return false;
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
            if (got <= 0) {
                met_end = true;
                return fail("%s at %llu can not be read", what,
                            static_cast<unsigned long long>(addr));
            }
            done += size_t(got);
        }
        if (traced && n) traced->push_back({at, n, hdf5_bytes_digest(out.data(), size_t(n))});
        // Metadata beyond this is not kept: what the library reads there is not compared.
        if (kept && n && kept_total + n <= max_kept_bytes) {
            kept->push_back({at, out});
            kept_total += n;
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
    // The entries a node of a group or chunk B-tree, or a symbol node, says it uses (the count
    // after its signature, version or type, and level); what names the node in the message.
    bool node_entries(cursor &c, uint64_t capacity, const char *what, uint64_t &used) {
        c.take(6);
        used = c.get(2);
        if (used > capacity)
            return fail("%s with %llu of %llu entries", what, static_cast<unsigned long long>(used),
                        static_cast<unsigned long long>(capacity));
        return true;
    }

    // hdf5_walk_groups.cpp
    bool superblock();
    bool whole_file();
    bool file_space_info(cursor c);
    bool symbol_entry(cursor &c, const name_heap *names, int depth);
    bool local_heap(uint64_t addr, name_heap &names);
    bool symbol_table(uint64_t btree, uint64_t heap, int depth);
    bool group_node(uint64_t addr, int level, const name_heap &names, int depth);
    bool symbol_node(uint64_t addr, const name_heap &names, int depth);
    // hdf5_walk_objects.cpp
    bool signature_at(uint64_t addr, const char *sig, const char *what);
    bool object_header(uint64_t addr, int depth);
    bool shared_reference(cursor c, int depth, uint64_t *header = nullptr);
    bool message(int type, int flags, cursor c, int depth);
    bool dataspace(cursor c, uint64_t &points, object_facts *into = nullptr);
    bool datatype(cursor c, uint64_t &element);
    bool attribute(cursor c, int depth);
    bool link(cursor c, int depth);
    bool pipeline(cursor c);
    // hdf5_walk_layout.cpp
    bool layout(cursor c);
    bool chunk_node(uint64_t addr, int level, int rank, int depth);
    // hdf5_walk_dense.cpp
    bool dense_storage(int type, cursor c, int depth);
    bool fractal_heap(uint64_t addr, fractal_heap_view &heap);
    bool heap_block(fractal_heap_view &heap, uint64_t addr, uint64_t offset, int row, int rows,
                    int depth);
    bool heap_object(const fractal_heap_view &heap, const unsigned char *id, cursor &object);
    bool btree2(uint64_t addr, int type, uint64_t record_size,
                const std::function<bool(const unsigned char *)> &record);
    bool btree2_node(const btree2_shape &t, uint64_t addr, uint64_t records, int depth,
                     uint64_t &total, const std::function<bool(const unsigned char *)> &record);
    // hdf5_walk_global_heap.cpp
    bool global_heap_object(uint64_t collection, uint64_t index, uint64_t bytes);
    bool global_heap_bytes(uint64_t collection, uint64_t index, std::vector<unsigned char> &out);
    bool variable_length_data(const unsigned char *data, uint64_t count, uint64_t base_size);
    int chunked_variable_length(const object_facts &f, uint64_t base_size);
    bool object_data(const object_facts &facts, uint64_t header);
    // hdf5_walk_virtual.cpp
    bool selection(cursor &c, const object_facts *space, selection_facts &out);
    bool virtual_mapping(const object_facts &f);

    object_facts *facts = nullptr; // of the object header being walked
};

} // namespace hdf5_walk
