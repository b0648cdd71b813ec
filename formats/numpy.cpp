// NumPy reader: the ".npy" layout (magic, version bytes, the header length little-endian in
// 16 bits for version 1.0 and in 32 bits for 2.0 and 3.0, a Python dictionary with descr,
// fortran_order and shape, the array from the next multiple of 16). Byte order from descr's
// first character; like the other readers a foreign order swaps only the 16-bit pairs (-swaw,
// -swadw complete wider elements). An (a, b) array is shown as numpy shows it, b wide and a
// high, in C order and in Fortran order alike. Of an array of three or more dimensions only the
// first two-dimensional slice (the last two dimensions, every other index 0) is read.
#include "formats/formats.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace {

constexpr int NPY_MAX_HEADER = 8192;

// One element to 32 bits: scaled in double precision, floats truncated, integers keep their
// low 32 bits.
template <class E> int32_t convert(E v, bool scaled, double s, double o) {
    if (scaled) return saturate_to_int32(static_cast<double>(v) * s + o);
    if constexpr (std::is_floating_point_v<E>)
        return saturate_to_int32(v);
    else
        return static_cast<int32_t>(static_cast<uint32_t>(v));
}

// Elements of type E read, ordered and widened chunk by chunk: n of them, every stride-th
// element of the file from the first on (the others are read and dropped); the elements kept.
// Each chunk is put in order first: the file's (big-endian, exclusive-or -swap), then -swaw and
// -swadw.
template <class E>
int64_t read_as(input_stream &s, const unsigned char *head, size_t have, int32_t *dst, int64_t n,
                bool big, int64_t stride) {
    auto prepare = [=](unsigned char *b, size_t len) {
        if (big != (swap_bytes != 0)) swapbytes(b, len);
        if (swap_words) swapwords(b, len);
        if (swap_dwords) swapdwords(b, len);
    };
    const bool scaled = fscale != 1.0 || ioffset != 0;
    const double sc = fscale, o = ioffset;
    auto widen = [=](E v) { return convert(v, scaled, sc, o); };
    if (stride == 1) return read_widen<E>(s, head, have, dst, n, prepare, widen);
    // Chunks of a multiple of 8 bytes, so that the swaps pair the bytes as over the whole data.
    constexpr int64_t chunk = 32768;
    std::vector<int32_t> part(chunk);
    const int64_t last = (n - 1) * stride; // the element of the file that is kept last
    int64_t at = 0, kept = 0;              // elements of the file read; elements kept
    while (at <= last) {
        const int64_t want = std::min(chunk, last + 1 - at);
        const int64_t got = read_widen<E>(s, head, have, part.data(), want, prepare, widen);
        const size_t used = std::min(have, static_cast<size_t>(got) * sizeof(E));
        head += used, have -= used;
        for (int64_t i = (stride - at % stride) % stride; i < got; i += stride)
            dst[kept++] = part[static_cast<size_t>(i)];
        at += got;
        if (got < want) break;
    }
    return kept;
}

// The element types read, by descr's code after the byte-order mark: bytes per element and the
// reading and conversion of such elements.
struct npy_type_entry {
    char code[3];
    int bytes;
    int64_t (*read)(input_stream &s, const unsigned char *head, size_t have, int32_t *dst,
                    int64_t n, bool big, int64_t stride);
};
constexpr npy_type_entry npy_types[] = {
    {"f8", 8, read_as<double>},  {"f4", 4, read_as<float>},   {"i8", 8, read_as<int64_t>},
    {"i4", 4, read_as<int32_t>}, {"i2", 2, read_as<int16_t>}, {"i1", 1, read_as<int8_t>},
    {"u8", 8, read_as<uint64_t>}, {"u4", 4, read_as<uint32_t>}, {"u2", 2, read_as<uint16_t>},
    {"u1", 1, read_as<uint8_t>},
};

// "%Ns" of a slice of the header bytes, stopping at a zero byte.
void append_slice(const std::vector<char> &h, size_t from, int width) {
    char line[64];
    snprintf(line, sizeof line, "%*.*s\n", width, width, h.data() + from);
    header_info_tmp += line;
}

// What the preamble and the dictionary state, as the steps below find them.
struct npy_header {
    int major = 0, minor = 0; // format version
    int preamble = 0;         // bytes before the dictionary
    int64_t hlen = 0;         // the dictionary's stated length, bytes
    int data_offset = 0;      // where the array starts
    std::vector<char> h;      // the bytes up to the array, zero after them
    std::string dict;         // the dictionary as text
    char order = 0;           // descr's byte-order mark
    const npy_type_entry *type = nullptr;
    bool fortran = false;
    std::vector<int> dims;
    std::string shape_text; // the shape between its parentheses, as written
};

// The version and the dictionary's length from the detection bytes, and where the array
// starts; 1, or -1 after a message.
int read_npy_preamble(const char *path, const input_stream &stream, npy_header &hd) {
    const int in_head = std::max(stream.head_count, 0);
    const int major = in_head > 7 ? static_cast<signed char>(stream.head[6]) : 0;
    const int minor = in_head > 7 ? static_cast<signed char>(stream.head[7]) : 0;
    // Version 1.0 gives the header length in 2 bytes, 2.0 and 3.0 (a UTF-8 header) in 4.
    const int preamble = major == 1 ? 10 : 12;
    if (in_head < preamble) {
        say("%s: read error  on %s\n", progname, path);
        return -1;
    }
    if (major < 1 || major > 3) {
        say("Warning: Unknown NumPy format version %d.%d\n", major, minor);
        return -1;
    }
    const unsigned char *len = stream.head + 8;
    const int64_t hlen = major == 1 ? load_le16(len) : load_le32(len);
    const int64_t data_end = (preamble + hlen + 15) / 16 * 16;
    if (data_end > NPY_MAX_HEADER) {
        say("Warning: NumPy header too long (%lld bytes, at most %d)\n",
            static_cast<long long>(data_end), NPY_MAX_HEADER);
        return -1;
    }
    const int data_offset = static_cast<int>(data_end);
    hd.major = major, hd.minor = minor, hd.preamble = preamble, hd.hlen = hlen;
    hd.data_offset = data_offset;
    return 1;
}

// The header bytes up to the array (the detection bytes, then the stream) and the dictionary
// among them; 1, or -1 after a message.
int read_npy_dictionary(const char *path, input_stream &stream, npy_header &hd) {
    const int data_offset = hd.data_offset, preamble = hd.preamble;
    std::vector<char> &h = hd.h;
    // The header up to the data; at least 96 bytes so that the summary slices stay inside.
    h.assign(static_cast<size_t>(std::max(data_offset, 96)) + 1, 0);
    if (read_fixed_header(path, stream, h.data(), static_cast<size_t>(data_offset),
                          HEADER_READ_ERROR) < 0)
        return -1;
    // The dictionary as text: from the preamble up to the data, cut at a zero byte.
    hd.dict.assign(h.data() + preamble, strnlen(h.data() + preamble, data_offset - preamble));
    return 1;
}

// The element type and byte-order mark from descr; 1, or -1 after a message.
int find_npy_type(npy_header &hd) {
    const std::string &dict = hd.dict;
    // Element type: the whole quoted type string after the key, such as '<u2'; only the
    // table's codes with a byte-order mark are read ('<U4' is text, not 32-bit integers).
    size_t d = dict.find("descr");
    if (d == std::string::npos) {
        say("Warning: Can't find descr\n");
        return -1;
    }
    std::string descr;
    if (size_t colon = dict.find(':', d); colon != std::string::npos) {
        size_t q = dict.find_first_not_of(" \t", colon + 1);
        if (q != std::string::npos && (dict[q] == '\'' || dict[q] == '"'))
            if (size_t e = dict.find(dict[q], q + 1); e != std::string::npos)
                descr = dict.substr(q + 1, e - q - 1);
    }
    const char order = descr.empty() ? 0 : descr[0];
    const std::string code = descr.empty() ? descr : descr.substr(1);
    const npy_type_entry *type = nullptr;
    if (order && strchr("<>|=", order))
        for (const auto &e : npy_types)
            if (code == e.code) type = &e;
    if (!type) {
        say("Warning: Unknown type: %s\n", code.c_str());
        return -1;
    }
    hd.order = order;
    hd.type = type;
    return 1;
}

// Fortran or C order, and where the shape's key stands; npos after a message when a key is
// missing.
size_t find_npy_shape(npy_header &hd) {
    const std::string &dict = hd.dict;
    size_t f = dict.find("fortran_order");
    if (f == std::string::npos) {
        say("Warning: Can't find fortran_order\n");
        return std::string::npos;
    }
    size_t fv = dict.find_first_not_of("': \t", f + 13);
    hd.fortran = fv != std::string::npos && dict.compare(fv, 4, "True") == 0;
    size_t s = dict.find("shape");
    if (s == std::string::npos) {
        say("Warning: Can't find shape\n");
    }
    return s;
}

// The shape's dimensions after its key at s; 1, or -1 after a message.
int read_npy_dims(npy_header &hd, size_t s) {
    const std::string &dict = hd.dict;
    std::vector<int> &dims = hd.dims;
    std::string &shape_text = hd.shape_text;
    // Every dimension; each must fit an int, and an array with a zero dimension holds nothing.
    if (size_t open = dict.find('(', s), close = dict.find(')', s);
        open != std::string::npos && close != std::string::npos && open < close) {
        shape_text = dict.substr(open + 1, close - open - 1);
        const char *p = dict.c_str() + open + 1, *end = dict.c_str() + close;
        while (p < end) {
            char *next = nullptr;
            errno = 0;
            long long v = strtoll(p, &next, 10);
            if (next == p) break;
            if (errno == ERANGE || v < 0 || v > INT32_MAX) {
                say("Warning: NumPy shape (%s) is out of range\n", shape_text.c_str());
                return -1;
            }
            dims.push_back(static_cast<int>(v));
            p = next;
            while (p < end && (*p == ',' || *p == ' '))
                p++;
        }
    }
    if (std::find(dims.begin(), dims.end(), 0) != dims.end()) {
        say("Warning: NumPy array of shape (%s) holds no values\n", shape_text.c_str());
        return -1;
    }
    return 1;
}

// The image's width and height from the shape, saying which slice of a larger array is read:
// the last two dimensions are the rows and the columns, whatever the order of the file.
void npy_image_size(const npy_header &hd, int &width, int &height) {
    const std::vector<int> &dims = hd.dims;
    const size_t nd = dims.size();
    const int a = nd > 0 ? dims[0] : 0, b = nd > 1 ? dims[1] : 0, c = nd > 2 ? dims[2] : 0;
    if (nd >= 4) {
        std::string shape;
        for (size_t i = 0; i < nd; i++)
            shape += (i ? " x " : "") + std::to_string(dims[i]);
        say("Numpy data is %zuD (%s)\n", nd, shape.c_str());
    } else if (nd == 3) {
        say("Numpy data is 3D (%d x %d x %d)\n", a, b, c);
    }
    if (nd >= 3) {
        height = dims[nd - 2], width = dims[nd - 1];
        say("Ryzo will only use 2D (%d x %d)\n", height, width);
    } else {
        width = b, height = a;
        if (b == 0) width = a, height = b; // one dimension: reported as a x 0
    }
}

// Every element of the file between two kept ones, for the first slice of a Fortran-order
// array: the product of the dimensions before the last two (1 in C order, or for two
// dimensions). 0 after a message when a Fortran-order array holds more elements than any file
// could (a C-order slice lies at the start, whatever the dimensions before it).
int64_t npy_stride(const npy_header &hd) {
    const size_t nd = hd.dims.size();
    if (!hd.fortran || nd < 3) return 1;
    int64_t total = 1;
    for (int d : hd.dims) {
        if (total > INT64_MAX / 16 / d) {
            say("Warning: NumPy shape (%s) is out of range\n", hd.shape_text.c_str());
            return 0;
        }
        total *= d;
    }
    return total / hd.dims[nd - 1] / hd.dims[nd - 2];
}

// A Fortran-order slice as read, column after column, put row after row; 1, or -1 after a
// message.
int transpose_columns(int32_t *values, int width, int height) {
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<int32_t> rows;
    try {
        rows.resize(n);
    } catch (const std::bad_alloc &) {
        say_text("not enough memory: %lld bytes.", static_cast<long long>(n) * 4);
        return -1;
    }
    for (size_t x = 0; x < size_t(width); x++)
        for (size_t y = 0; y < size_t(height); y++)
            rows[y * width + x] = values[x * height + y];
    std::copy(rows.begin(), rows.end(), values);
    return 1;
}

// The n values into rec.idata; 1, or -1 after a message.
int read_npy_values(const char *path, input_stream &stream, image_record &rec, const npy_header &hd,
                    int64_t n, int64_t stride) {
    const int in_head = std::max(stream.head_count, 0);
    const int data_offset = hd.data_offset;
    // The file's elements up to the last one kept (npy_stride has bounded their count).
    const size_t nbytes = static_cast<size_t>((n - 1) * stride + 1) * hd.type->bytes;

    // Values: those the detection bytes already hold, then the stream; each chunk is
    // put in order and widened.
    const size_t have =
        in_head > data_offset ? std::min(static_cast<size_t>(in_head - data_offset), nbytes) : 0;
    const unsigned char *head = stream.head + std::min(data_offset, in_head);
    const int64_t got =
        hd.type->read(stream, head, have, rec.idata.data(), n, hd.order == '>', stride);
    if (got != n) {
        say_text("Read error on %s.", path);
        return -1;
    }
    return 1;
}

// The summary that replaces the header text.
void make_npy_summary(const npy_header &hd) {
    const std::vector<char> &h = hd.h;
    header_info_tmp.clear();
    char line[64];
    // The dictionary cut at fixed places from its start (byte 10 in version 1.0, 12 after).
    const size_t at = static_cast<size_t>(hd.preamble);
    snprintf(line, sizeof line, "NUMPY %d.%d\n%lld\n%c\n", hd.major, hd.minor,
             static_cast<long long>(hd.hlen), h[at] ? h[at] : ' ');
    header_info_tmp += line;
    append_slice(h, at + 1, 15);
    append_slice(h, at + 16, 24);
    append_slice(h, at + 40, 23);
    snprintf(line, sizeof line, "%2.3s\n", h.data() + at + 63);
    header_info_tmp += line;
}

} // namespace

int read_numpy_file(const char *path, image_record &rec, input_stream &stream) {
    data_format = FMT_NUMPY;
    npy_header hd;
    if (read_npy_preamble(path, stream, hd) < 0 || read_npy_dictionary(path, stream, hd) < 0 ||
        find_npy_type(hd) < 0)
        return -1;
    const size_t s = find_npy_shape(hd);
    if (s == std::string::npos) return -1;
    rec.overflow_pixels = 0;
    if (read_npy_dims(hd, s) < 0) return -1;
    int width = 0, height = 0;
    npy_image_size(hd, width, height);
    const int64_t stride = npy_stride(hd);
    if (stride < 1) return -1;
    int64_t n = 0;
    if (prepare_pixels(path, rec, width, height, hd.type->bytes, &n) < 0) return -1;
    if (read_npy_values(path, stream, rec, hd, n, stride) < 0) return -1;
    // A Fortran-order file holds the slice column after column.
    if (hd.fortran && transpose_columns(rec.idata.data(), width, height) < 0) return -1;
    make_npy_summary(hd);
    return 1;
}
