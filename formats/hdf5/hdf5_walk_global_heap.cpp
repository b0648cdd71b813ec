// A data set's data as its object header describes it, checked by the HDF5 structure walk:
// whole unfiltered chunks, and variable-length elements with the global heap objects they
// point to, in contiguous, compact or chunked storage.
#include "formats/hdf5/hdf5_walk.hpp"

#include <algorithm>
#include <climits>
#include <zlib.h>

namespace hdf5_walk {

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
    if (bytes != UINT64_MAX && found->second.first != bytes) return fail("global heap object size");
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

bool walker::object_data(const object_facts &f, uint64_t header) {
    if (f.layout == 3 && f.address != no_address && !virtual_mapping(f)) return false;
    // A chunk that passes through no filter is used as it is stored: the library copies a
    // whole chunk out of it, so it must hold one.
    if (f.layout == 2 && !f.chunk_dims.empty()) {
        uint64_t chunk_bytes = 1;
        for (uint64_t d : f.chunk_dims)
            chunk_bytes *= d; // below max_chunk_bytes, checked with the layout
        const uint32_t all =
            f.filters.size() >= 32 ? UINT32_MAX : (uint32_t(1) << f.filters.size()) - 1;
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
                if (f.compact_copy.size() < bytes)
                    return fail("compact data shorter than its space");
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

} // namespace hdf5_walk
