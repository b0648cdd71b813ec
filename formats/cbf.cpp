// Full CBF (imgCIF) files through CBFlib: the file is opened again by name (a compressed name
// through its decompressor into memory), the image array and its size are found in the CIF
// categories, the geometry comes from the CIF categories or, when the header convention names
// the Pilatus comment style, from the comment lines. CBFlib decodes the array; its byte-offset
// and packed decoders are our own (cbf_fast.cpp). The file is opened and its extent and text
// checked here; CBFlib's parse and decode run in a worker process (cbf_child.cpp). Values are
// scaled by fscale and ioffset, so the loader does not scale them again (data_format 10).
#include "formats/formats.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <cbf.h>
#include <cbf_codes.h>
#include <cbf_simple.h>
#include <md5.h>

namespace {

// The CBFlib handle of one read.
struct cbf_handle_holder {
    cbf_handle h = nullptr;
    cbf_handle_holder() = default;
    cbf_handle_holder(const cbf_handle_holder &) = delete;
    cbf_handle_holder &operator=(const cbf_handle_holder &) = delete;
    ~cbf_handle_holder() {
        if (h) cbf_free_handle(h);
    }
};

// CBFlib's error texts by bit, in bit order.
constexpr const char *cbf_error_texts[] = {
    "The file format is invalid.",
    "Memory allocation failed.",
    "Invalid function argument.",
    "The value is ASCII (not binary).",
    "The value is binary (not ASCII).",
    "The expected number of bits does not match the actual number written.",
    "The end of the data was reached before the end of the array.",
    "File close error.",
    "File open error.",
    "File read error.",
    "File seek error.",
    "File tell error.",
    "File write error.",
    "A data block with the new name already exists.",
    "The data block, category, column or row does not exist.",
    "The number read cannot fit into the destination argument.", // a second line follows
    "The requested number is not defined (e.g. 0/0).",
    "The requested functionality is not yet implemented.",
};

void verbose_warning(const char *what, const char *looking) {
    if (!verbose) return;
    say("%s", what);
    say("%s", looking);
}

// A number after two words of a comment line ("# Key value"), case-sensitive; 1 when found.
int comment_number(const std::string &text, const char *key, double &out) {
    const char *p = strstr(text.c_str(), key);
    return p && sscanf(p, "%*s%*s%lf", &out) == 1;
}

// The whole output of the decompressor for path, in memory: read only as far as the walk of
// its sections needs, so that it holds at most its text limit plus the binary sizes its
// headers state. 1; 0 after a message when it cannot be started, memory runs out or the
// stream holds more than it states.
int read_decompressed(const char *path, std::vector<char> &data) {
    input_stream s;
    if (open_file(path, s) < 0) return 0;
    size_t have = 0;
    bool ended = false, no_memory = false;
    // Pulls the stream until off + n bytes are held or it ends.
    auto read_at = [&](uint64_t off, unsigned char *dst, size_t n) -> size_t {
        constexpr size_t step = size_t(1) << 20;
        while (!ended && have < off + n) {
            if (data.size() - have < step) {
                if (data.size() >= CBF_MEMORY_CAP) {
                    ended = no_memory = true;
                    break;
                }
                try {
                    data.resize(std::min(have + step, CBF_MEMORY_CAP));
                } catch (const std::bad_alloc &) {
                    ended = no_memory = true;
                    break;
                }
            }
            const size_t got = stream_read(s, data.data() + have, data.size() - have);
            if (got == 0) ended = true;
            have += got;
        }
        if (off >= have) return 0;
        const size_t k = std::min<uint64_t>(n, have - off);
        memcpy(dst, data.data() + off, k);
        return k;
    };
    const int sound = cbf_stated_extent_sound(read_at, path);
    // A sound walk read the stream to its end: the decompressor's verdict counts. A refused
    // one leaves the rest unread, which ends the decompressor.
    if (sound && !no_memory)
        close_file(path, s);
    else
        abandon_file(path, s);
    if (stream_damaged) return 0; // reported: its bytes are not the file's
    if (no_memory) {
        say("not enough memory.\n");
        return 0;
    }
    if (!sound) return 0;
    data.resize(have);
    return 1;
}

// A decompressor's suffix ends path (as open_file takes it), one the CBF reader knows (no .lz4).
bool compressed_name(const char *path) {
    const char *z = compression_suffix(path);
    return z && strcmp(z, ".lz4") != 0;
}

// An .lz4 name is refused (1, after a message; else 0): this reader runs only the other
// decompressors, and the file as it is holds lz4 frames, not CBF text. The message says the
// whole of it: the loader adds no read-error line.
int refuse_lz4_name(const char *path) {
    const char *z = compression_suffix(path);
    if (!z || strcmp(z, ".lz4") != 0) return 0;
    failure_said_whole = 1;
    say("ryzo: %s: lz4 is not among the compressions read for this CBF file (.Z, .gz, .xz, .bz, "
        ".bz2); decompress it first\n",
        path);
    return 1;
}

// ---- The axis table, checked before CBFlib builds a detector from it. CBFlib follows
// depends_on chains without a bound, divides by row counts it does not test, and trusts every
// vector; a damaged table makes it loop for ever or die by a signal.

bool cif_null(const char *v) { return !v || !*v || strcmp(v, ".") == 0 || strcmp(v, "?") == 0; }

// The value of column in the current row; nullptr when absent or null.
const char *cif_value(cbf_handle h, const char *column) {
    const char *v = nullptr;
    if (cbf_find_column(h, column) != 0 || cbf_get_value(h, &v) != 0 || cif_null(v)) return nullptr;
    return v;
}

// A finite number making up the whole of v.
bool cif_number(const char *v, double &out) {
    char *end = nullptr;
    out = strtod(v, &end);
    if (end == v) return false;
    while (*end == ' ' || *end == '\t')
        end++;
    return *end == 0 && std::isfinite(out);
}

unsigned cif_rows(cbf_handle h, const char *category) {
    unsigned rows = 0;
    if (cbf_find_category(h, category) != 0 || cbf_count_rows(h, &rows) != 0) return 0;
    return rows;
}

// Calls row(r) for every row of category; false as soon as one returns false.
template <class F> bool each_row(cbf_handle h, const char *category, F row) {
    const unsigned n = cif_rows(h, category);
    for (unsigned r = 0; r < n; r++) {
        if (cbf_find_category(h, category) != 0 || cbf_rewind_column(h) != 0 ||
            cbf_select_row(h, r) != 0)
            return false;
        if (!row()) return false;
    }
    return true;
}

// Empty when CBFlib can be asked to build a detector, else what is wrong ("missing" when
// there is no axis table at all).
std::string axis_table_fault(cbf_handle h) {
    if (cif_rows(h, "axis") == 0) return "missing";
    for (const char *category : {"diffrn_detector", "diffrn_detector_element", "diffrn_data_frame"})
        if (cif_rows(h, category) == 0) return std::string("no rows in ") + category;
    std::map<std::string, std::string> depends; // axis -> the axis it depends on, or ""
    std::string fault;
    auto bad = [&](const std::string &why) {
        fault = why;
        return false;
    };
    const bool read = each_row(h, "axis", [&] {
        const char *id = cif_value(h, "id");
        if (!id) return bad("an axis without a name");
        if (depends.count(id)) return bad(std::string("axis ") + id + " defined twice");
        const char *on = cif_value(h, "depends_on");
        depends[id] = on ? on : "";
        double v[3], length = 0;
        for (int i = 0; i < 3; i++) {
            const std::string column = "vector[" + std::to_string(i + 1) + "]";
            const char *text = cif_value(h, column.c_str());
            if (!text || !cif_number(text, v[i]))
                return bad(std::string("axis ") + id + " has no vector");
            length += v[i] * v[i];
            const std::string offset = "offset[" + std::to_string(i + 1) + "]";
            double o;
            if (const char *t = cif_value(h, offset.c_str()); t && !cif_number(t, o))
                return bad(std::string("axis ") + id + " has a bad offset");
        }
        if (!(length > 0)) return bad(std::string("axis ") + id + " has a zero vector");
        return true;
    });
    if (!read && fault.empty()) fault = "unreadable";
    if (!fault.empty()) return fault;
    for (const auto &[id, on] : depends) {
        std::string at = id;
        for (size_t steps = 0; !depends.at(at).empty(); steps++) {
            at = depends.at(at);
            if (!depends.count(at)) return "axis " + id + " depends on undefined axis " + at;
            if (steps > depends.size()) return "axis " + id + " is in a cycle of depends_on";
        }
    }
    // Every axis named elsewhere is defined, and the numbers given for it are finite.
    const struct {
        const char *category, *axis_column;
        std::vector<const char *> numbers;
    } uses[] = {
        {"array_structure_list_axis", "axis_id", {"displacement", "displacement_increment"}},
        {"diffrn_detector_axis", "axis_id", {}},
        {"diffrn_measurement_axis", "axis_id", {}},
        {"diffrn_scan_axis",
         "axis_id",
         {"angle_start", "angle_range", "angle_increment", "displacement_start",
          "displacement_range", "displacement_increment"}},
        {"diffrn_scan_frame_axis", "axis_id", {"angle", "displacement"}},
    };
    for (const auto &use : uses) {
        const bool ok = each_row(h, use.category, [&] {
            const char *axis = cif_value(h, use.axis_column);
            if (axis && !depends.count(axis))
                return bad(std::string(use.category) + " names undefined axis " + axis);
            for (const char *column : use.numbers) {
                double x;
                if (const char *t = cif_value(h, column); t && !cif_number(t, x))
                    return bad(std::string(use.category) + "." + column + " is no number");
            }
            return true;
        });
        if (!ok && fault.empty()) fault = std::string(use.category) + " unreadable";
        if (!fault.empty()) return fault;
    }
    return {};
}

// The geometry of the CIF road (no Pilatus comment convention).
void cif_geometry(cbf_handle h, const std::string &text, cbf_header_values &v,
                  cbf_array_info &info) {
    double d = 0;
    int err;
    // Wavelength.
    if (cbf_find_category(h, "diffrn_radiation_wavelength") == 0 &&
        cbf_find_column(h, "wavelength") == 0 && cbf_rewind_row(h) == 0 &&
        cbf_get_doublevalue(h, &d) == 0) {
        v.wavelength = d;
    } else {
        verbose_warning("Warning: Wavelength not found in CBF header\n",
                        " looking for this in comments section...\n");
        v.wavelength = comment_number(text, "# Wavelength", d) && d >= 0.01 && d <= 100 ? d : 1.0;
    }
    // Distance.
    bool have_distance = false;
    if (cbf_find_category(h, "diffrn_measurement") == 0) {
        if (cbf_find_column(h, "sample_detector_distance") == 0 && cbf_rewind_row(h) == 0 &&
            cbf_get_doublevalue(h, &d) == 0) {
            v.distance = d;
            have_distance = true;
        } else {
            verbose_warning("Warning: Distance not found in CBF header\n",
                            " looking for this in comments section.\n");
        }
    } else {
        verbose_warning("Warning: Distance not found in CBF header\n",
                        " looking for this in comments section...\n");
    }
    if (!have_distance) {
        if (comment_number(text, "# Detector_distance", d)) {
            if (d < 10) d *= 1000;
            v.distance = d < 1 || d > 10000 ? DEFAULT_DISTANCE_MM : d;
        } else {
            v.distance = DEFAULT_DISTANCE_MM;
        }
    }
    // Oscillation of the phi axis.
    if (cbf_find_category(h, "diffrn_scan_axis") == 0 && cbf_find_column(h, "axis_id") == 0 &&
        cbf_rewind_row(h) == 0 && cbf_find_row(h, "phi") == 0) {
        if (cbf_find_column(h, "angle_start") == 0 && cbf_get_doublevalue(h, &d) == 0)
            v.start_angle = d;
        if (cbf_find_column(h, "angle_range") == 0 && cbf_get_doublevalue(h, &d) == 0) {
            v.end_angle = v.start_angle + d;
        } else {
            say("CBF: Can't find angle_range\n");
        }
        if (cbf_find_column(h, "angle_increment") == 0 && cbf_get_doublevalue(h, &d) == 0) {
            v.angle_increment = d;
            v.end_angle = v.start_angle + d;
        } else {
            say("CBF: Can't find angle_increment\n");
        }
    }
    // Pixel size: the first row is x, the next row y.
    bool have_size = false;
    if (cbf_find_category(h, "array_element_size") == 0 && cbf_find_column(h, "size") == 0 &&
        cbf_rewind_row(h) == 0 && cbf_get_doublevalue(h, &d) == 0) {
        v.pixel_size_x = v.pixel_size_y = d * 1000;
        have_size = true;
        if (cbf_next_row(h) == 0 && cbf_find_column(h, "size") == 0 &&
            cbf_get_doublevalue(h, &d) == 0)
            v.pixel_size_y = d * 1000;
    }
    if (!have_size) {
        verbose_warning("Warning: Pixelsize not found in CBF header\n",
                        " looking for this in comments section...\n");
        double mm = comment_number(text, "# Pixel_size", d) ? d * 1000 : 0;
        v.pixel_size_x = v.pixel_size_y = mm < 0.001 || mm > 10 ? 0.1 : mm;
    }
    // Beam centre from CBFlib's detector model, as indices along the fast and slow axes.
    v.beam_x = v.beam_y = NOT_SET;
    cbf_detector detector = nullptr;
    double index_slow = 0, index_fast = 0, centre_slow = 0, centre_fast = 0;
    const std::string fault = axis_table_fault(h);
    if (!fault.empty() && fault != "missing") {
        say("Warning: CBF axis table unusable (%s); no beam centre from it\n", fault.c_str());
    }
    if (fault.empty() && (err = cbf_construct_detector(h, &detector, 0)) == 0 && detector &&
        cbf_get_beam_center(detector, &index_slow, &index_fast, &centre_slow, &centre_fast) == 0) {
        v.beam_x = index_fast;
        v.beam_y = index_slow;
    } else {
        verbose_warning("Warning: Beam Center not found in CBF header\n",
                        " looking for this in comments section...\n");
        const char *p = strstr(text.c_str(), "# Beam_xy");
        double x = 0, y = 0;
        if (p && sscanf(p, "%*[^0-9-+.]%lf, %lf", &x, &y) == 2 && x >= -10000 && x <= 10000) {
            v.beam_x = x;
            v.beam_y = y;
        }
    }
    if (detector) cbf_free_detector(detector);
    // Two-theta only from the comments.
    v.two_theta = comment_number(text, "# Detector_2theta", d) ? d : 0;
    // Gain and overload.
    if (cbf_find_category(h, "array_intensities") == 0) {
        if (cbf_find_column(h, "gain") == 0 && cbf_rewind_row(h) == 0 &&
            cbf_get_doublevalue(h, &d) == 0)
            v.gain = d;
        if (cbf_find_column(h, "overload") == 0 && cbf_rewind_row(h) == 0 &&
            cbf_get_doublevalue(h, &d) == 0)
            info.overload = saturate_to_int32(d);
    }
}

// Converts n values read as elements of elsize bytes (integers, or reals) into 32-bit values,
// scaled by fscale and ioffset when they are not 1 and 0. 1; -1 for reals whose non-zero
// elements are all NaN, infinite or subnormal: integers stored under a real element type
// (byte-offset reals carry IEEE bit patterns, so small integers decode as such values), which
// truncation would turn into a blank image.
int convert_values(const void *src, size_t elsize, int real, int64_t n, int32_t *out) {
    const bool plain = fscale == 1.0 && ioffset == 0;
    auto scaled = [](double v) { return saturate_to_int32(v * fscale + ioffset); };
    const unsigned char *p = static_cast<const unsigned char *>(src);
    bool nonzero = false, normal = false; // among the reals
    // Each real classified in its element's own precision (a float denormal is a normal double).
    auto note = [&](auto v) {
        nonzero = nonzero || v != 0;
        normal = normal || std::fpclassify(v) == FP_NORMAL;
    };
    for (int64_t i = 0; i < n; i++) {
        if (elsize == 8) {
            if (real) {
                double v;
                memcpy(&v, p + 8 * i, 8);
                note(v);
                out[i] = plain ? saturate_to_int32(v) : scaled(v);
            } else {
                int64_t v;
                memcpy(&v, p + 8 * i, 8);
                out[i] = plain ? int32_t(uint32_t(uint64_t(v))) : scaled(double(v));
            }
        } else if (real) {
            float v;
            memcpy(&v, p + 4 * i, 4);
            note(v);
            out[i] = plain ? saturate_to_int32(v) : scaled(v);
        } else {
            int32_t v;
            memcpy(&v, p + 4 * i, 4);
            out[i] = plain ? v : scaled(v);
        }
    }
    return nonzero && !normal ? -1 : 1;
}

// The refusal of a real array that convert_values found to hold no usable numbers; -1.
int refuse_real_values(const char *path, size_t elsize) {
    say("ryzo: %s: its %d-bit real values are all NaN, infinite or denormal (integers "
        "stored as reals?); not read\n",
        path, int(8 * elsize));
    return -1;
}

// Bytes of the open file, 0 when unknown.
uint64_t file_bytes(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_size > 0 ? uint64_t(st.st_size) : 0;
}

// CBFlib's digest check is needed only where ours could not vouch for every section.
int cbf_digest_flag(int verified) { return verified ? MSG_NODIGEST : MSG_DIGESTNOW; }

// The input of one read, opened and checked here before CBFlib sees any of it.
struct cbf_input {
    std::vector<char> data; // a decompressed file; CBFlib reads it in place
    unique_fd fd;           // a plain file
    bool compressed = false;
};

// Opens path for CBFlib: a compressed name through its decompressor into memory, else the
// file itself. The stated extent and the CIF text are refused here, fast. 1, or -1 after a
// message.
int open_cbf_input(const char *path, cbf_input &in) {
    if (refuse_lz4_name(path)) return -1;
    in.compressed = compressed_name(path);
    if (in.compressed) {
        if (!read_decompressed(path, in.data)) return -1;
        return cif_text_sound(path, in.data.data(), in.data.size()) ? 1 : -1;
    }
    in.fd = unique_fd(open_regular_file(path));
    // Refused before anything reads it whole: text beyond what the headers state.
    auto read_at = [&](uint64_t off, unsigned char *dst, size_t n) -> size_t {
        size_t got = 0;
        while (got < n) {
            const ssize_t k = pread(in.fd.fd, dst + got, n - got, off_t(off + got));
            if (k <= 0) break;
            got += size_t(k);
        }
        return got;
    };
    if (in.fd.fd >= 0 && !cbf_stated_extent_sound(read_at, path)) return -1;
    if (!cif_text_sound(path, nullptr, 0)) return -1;
    if (in.fd.fd < 0) {
        say(" Couldn't open the CBF file %s\n", path);
        return -1;
    }
    return 1;
}

// The array's parameters as CBFlib states them.
struct cbf_array_params {
    unsigned int compression = 0;
    int binary_id = 0, elsigned = 0, elunsigned = 0, minelem = 0, maxelem = 0, real = 0;
    size_t elsize = 0, nelem = 0, dimfast = 0, dimmid = 0, dimslow = 0, padding = 0;
    const char *byteorder = nullptr;
};

// CBFlib parses the opened input (it keeps and closes the stream); 1, -1 when the file is not
// CBF, 0 when no stream could be made.
int parse_cbf_input(cbf_handle h, cbf_input &in) {
    int err;
    if (in.compressed) {
        // A memory stream over the bytes: CBFlib keeps and closes it, without a copy of its own.
        FILE *fp = fmemopen(in.data.data(), in.data.size(), "rb");
        if (!fp) return 0;
        err = cbf_read_file(
            h, fp,
            cbf_digest_flag(cbf_digests_verified(
                reinterpret_cast<const unsigned char *>(in.data.data()), in.data.size())));
    } else {
        FILE *fp = fdopen(in.fd.fd, "rb");
        if (!fp) return 0;
        in.fd.fd = -1; // CBFlib keeps and closes fp
        err = cbf_read_file(h, fp, cbf_digest_flag(cbf_stream_digests_verified(fp)));
    }
    if (err == CBF_FORMAT) return -1;
    if (err) outerror(err);
    return 1;
}

// The array named by the frame (array_id, empty when none is named) and its axes: sizes and
// precedence into info. The number of images the further axes stack.
int find_array_axes(cbf_handle h, cbf_array_info &info, std::string &array_id) {
    const char *value = nullptr;
    cbf_rewind_datablock(h);
    if ((cbf_find_category(h, "diffrn_frame_data") == 0 ||
         cbf_find_category(h, "diffrn_data_frame") == 0)) {
        if (cbf_find_column(h, "array_id") == 0 && cbf_rewind_row(h) == 0 &&
            cbf_get_value(h, &value) == 0 && value)
            array_id = value;
    } else {
        say("Warning: Could not find diffrn_frame_data or diffrn_data_frame\n");
    }
    int sections = 1;
    if (cbf_find_category(h, "array_structure_list") == 0 && cbf_rewind_row(h) == 0 &&
        cbf_find_column(h, "array_id") == 0) {
        auto visit_row = [&]() {
            int index = 0, n = 0;
            if (cbf_find_column(h, "index") == 0 && cbf_get_integervalue(h, &index) == 0 &&
                (index == 1 || index == 2)) {
                if (cbf_find_column(h, "precedence") == 0 &&
                    cbf_get_integervalue(h, &n) == 0 && (n == 1 || n == 2))
                    info.precedence[index - 1] = n;
                if (cbf_find_column(h, "dimension") == 0 && cbf_get_integervalue(h, &n) == 0)
                    (index == 1 ? info.width : info.height) = n;
            } else if (index >= 3 && cbf_find_column(h, "dimension") == 0 &&
                       cbf_get_integervalue(h, &n) == 0 && n > 1) {
                sections = std::max(sections, n); // a further axis: a stack of images
            }
            cbf_find_column(h, "array_id");
        };
        if (!array_id.empty()) {
            while (cbf_find_nextrow(h, array_id.c_str()) == 0) visit_row();
        } else {
            unsigned int rows = 0;
            if (cbf_count_rows(h, &rows) == 0)
                for (unsigned int r = 0; r < rows; r++)
                    if (cbf_select_row(h, r) == 0) visit_row();
        }
    }
    return sections;
}

// The array's own parameters; the sizes from its dimensions where the axes gave none.
void read_array_parameters(cbf_handle h, cbf_array_params &a, cbf_array_info &info) {
    auto &[compression, binary_id, elsigned, elunsigned, minelem, maxelem, real, elsize, nelem,
           dimfast, dimmid, dimslow, padding, byteorder] = a;
    int err;
    if ((err = cbf_find_category(h, "array_data")) != 0 ||
        (err = cbf_find_column(h, "data")) != 0 || (err = cbf_rewind_row(h)) != 0 ||
        (err = cbf_get_arrayparameters_wdims(h, &compression, &binary_id, &elsize, &elsigned,
                                             &elunsigned, &nelem, &minelem, &maxelem, &real,
                                             &byteorder, &dimfast, &dimmid, &dimslow,
                                             &padding)) != 0)
        outerror(err);
    if (info.width == 0 || info.height == 0) {
        info.width = dimfast > size_t(INT32_MAX) ? 0 : int32_t(dimfast);
        info.height = dimmid > size_t(INT32_MAX) ? 0 : int32_t(dimmid);
    }
}

// The image size is one 2-D array, under the caps, holding no more values than pixels; 1 with
// pixels set, or -1 after a message.
int check_array_size(const char *path, const cbf_array_info &info, const cbf_array_params &a,
                     int sections, int64_t &pixels) {
    const size_t dimslow = a.dimslow, nelem = a.nelem;
    const int width = info.width, height = info.height;
    if (sections > 1 || dimslow > 1) {
        say("Ryzo: %s holds a %d x %d x %lld array; only 2-D images are read\n", path, width,
            height, static_cast<long long>(std::max<size_t>(size_t(sections), dimslow)));
        return -1;
    }
    if (width == 0 || height == 0) {
        say("Error: Image size: %d x %d\n", width, height);
        return -1;
    }
    if (checked_image_size(path, width, height, 4, &pixels) != 1) return -1;
    if (nelem > size_t(pixels)) {
        say("Ryzo: %s holds %zu values for a %d x %d image\n", path, nelem, width, height);
        return -1;
    }
    return 1;
}

// The CIF road's numbers that their quantity cannot have are said and count as absent: that
// road's defaults, and no beam centre.
void drop_impossible_cif_values(const char *path, cbf_header_values &v) {
    struct cif_real {
        const char *key;
        double cbf_header_values::*field;
        real_range range;
        double absent;
    };
    static constexpr cif_real reals[] = {
        {"wavelength", &cbf_header_values::wavelength, WAVELENGTH_RANGE_A, 1.0},
        {"sample_detector_distance", &cbf_header_values::distance, DISTANCE_RANGE_MM,
         DEFAULT_DISTANCE_MM},
        {"angle_start", &cbf_header_values::start_angle, ROTATION_RANGE_DEG, 0},
        {"angle_increment", &cbf_header_values::angle_increment, ROTATION_RANGE_DEG, 0},
        {"array_element_size", &cbf_header_values::pixel_size_x, PIXEL_SIZE_RANGE, 0.1},
        {"array_element_size", &cbf_header_values::pixel_size_y, PIXEL_SIZE_RANGE, 0.1},
        {"Detector_2theta", &cbf_header_values::two_theta, TWOTHETA_RANGE_DEG, 0},
    };
    for (const cif_real &r : reals)
        if (header_real_within(path, r.key, v.*r.field, r.range) < 0) v.*r.field = r.absent;
    if (header_real_within(path, "angle_range", v.end_angle - v.start_angle, ROTATION_RANGE_DEG) <
        0)
        v.end_angle = v.start_angle + v.angle_increment;
    if (v.beam_x != NOT_SET && (header_real_within(path, "beam centre x", v.beam_x,
                                                   BEAM_RANGE_PX) < 0 ||
                                header_real_within(path, "beam centre y", v.beam_y,
                                                   BEAM_RANGE_PX) < 0))
        v.beam_x = v.beam_y = NOT_SET;
}

// Geometry: the Pilatus comment lines when the header convention names them, else the CIF.
// 1, or -1 after a message.
int read_cbf_geometry(const char *path, cbf_handle h, const std::string &text,
                      cbf_header_values &values, cbf_array_info &info) {
    const char *convention = strstr(text.c_str(), "_array_data.header_convention");
    if (convention) {
        const char *after = convention + strlen("_array_data.header_convention");
        size_t room = strnlen(after, 16);
        if (mystrnstr(after, "?", room) || mystrnstr(after, "PILATUS", room) ||
            mystrnstr(after, "SLS", room)) {
            cbf_array_info parsed;
            if (read_pilatus_cbf_header(text, parsed, values, path) < 0) return -1;
            info.overload = parsed.overload; // the sizes stay those of the array checked above
        } else {
            convention = nullptr;
        }
    }
    if (!convention) {
        cif_geometry(h, text, values, info);
        drop_impossible_cif_values(path, values);
    }
    return 1;
}

// The array's values into out (pixels of them; the rest 0 when the array is short), converted
// and scaled; 1, or -1 after a message.
int read_array_values(const char *path, cbf_handle h, const std::string &array_id,
                      const cbf_array_params &a, int64_t pixels, int32_t *out, int width,
                      int height) {
    const size_t elsize = a.elsize;
    const int real = a.real, elsigned = a.elsigned;
    int binary_id = a.binary_id;
    int err;
    if (cbf_find_category(h, "array_data") == 0) {
        if (!array_id.empty() && cbf_find_column(h, "array_id") == 0) {
            if (cbf_rewind_row(h) == 0) (void)cbf_find_row(h, array_id.c_str());
        } else {
            cbf_rewind_row(h);
        }
        cbf_find_column(h, "data");
    }
    size_t nread = 0;
    if (elsize <= 4) {
        err = real ? cbf_get_realarray(h, &binary_id, out, 4, size_t(pixels), &nread)
                   : cbf_get_integerarray(h, &binary_id, out, 4, elsigned, size_t(pixels),
                                          &nread);
        if (err) outerror(err);
        nread = std::min(nread, size_t(pixels));
        if ((real || fscale != 1.0 || ioffset != 0) &&
            convert_values(out, 4, real, int64_t(nread), out) < 0)
            return refuse_real_values(path, elsize);
    } else {
        say("WARNING: elsize=%d RYZO_TYPE=%d\n", int(elsize), 4);
        std::vector<unsigned char> scratch;
        try {
            scratch.resize(size_t(pixels) * 8);
        } catch (const std::bad_alloc &) {
            say("not enough memory.\n");
            return -1;
        }
        err = real ? cbf_get_realarray(h, &binary_id, scratch.data(), 8, size_t(pixels), &nread)
                   : cbf_get_integerarray(h, &binary_id, scratch.data(), 8, elsigned,
                                          size_t(pixels), &nread);
        if (err) outerror(err);
        nread = std::min(nread, size_t(pixels));
        if (convert_values(scratch.data(), 8, real, int64_t(nread), out) < 0)
            return refuse_real_values(path, elsize);
    }
    if (debug) {
        say("Read %d elements\n", int(nread));
    }
    if (int64_t(nread) < pixels) {
        // A short array: the rest is 0, never the previous image's values.
        say("Warning: Image size %d x %d = %d, CBF array gave %d values\n", width, height,
            int(pixels), int(nread));
        report_incomplete("ryzo: the CBF array of %s ends early\n", path);
        std::fill(out + nread, out + pixels, 0);
    }
    return 1;
}

// CBFlib's part of a read: parses the opened input and writes the values into the area asked
// of values_area (which checks the sizes against the record it fills); 1, -1 when it failed, 0
// when CBFlib could not be started. info and values receive the sizes and geometry.
int cbfwrap(const char *path, cbf_input &in, const std::string &text, cbf_array_info &info,
            cbf_header_values &values, const cbf_values_area &values_area) {
    cbf_handle_holder handle;
    if (cbf_make_handle(&handle.h) != 0) return 0;
    cbf_handle h = handle.h;
    if (const int parsed = parse_cbf_input(h, in); parsed != 1) return parsed;
    std::string array_id;
    const int sections = find_array_axes(h, info, array_id);
    cbf_array_params a;
    read_array_parameters(h, a, info);
    const int width = info.width, height = info.height;
    int64_t pixels = 0;
    if (check_array_size(path, info, a, sections, pixels) < 0) return -1;
    if (read_cbf_geometry(path, h, text, values, info) < 0) return -1;
    int32_t *out = values_area(pixels);
    if (!out) return -1;
    return read_array_values(path, h, array_id, a, pixels, out, width, height);
}

// The record can take a width x height image: mar is sized for it, tmp_mar must match mar,
// any other record the current image. 1, or -1 after a message.
int record_takes(const image_record &rec, int width, int height, int64_t pixels) {
    if (&rec != &mar && &rec != &tmp_mar) {
        if (int64_t(image_width) * image_height != pixels ||
            int64_t(rec.idata.size()) < pixels) {
            say("Error: different image sizes: %d x %d and %d x %d\n", image_width, image_height,
                width, height);
            return -1;
        }
    } else if (&rec == &tmp_mar && check_same_size(rec, width, height) != 1) {
        return -1;
    }
    if (&rec != &mar && debug) {
        say("cbf: marimage == mar2\n");
    }
    return 1;
}

// What the worker runs for a read: CBFlib over the descriptor it was handed, read from its
// start (a plain file, or the decompressed bytes in a memory file).
int read_in_worker(const char *path, unique_fd &input, const std::string &text,
                   cbf_array_info &info, cbf_header_values &values, const cbf_values_area &area) {
    cbf_input in;
    in.fd = std::move(input);
    if (lseek(in.fd.fd, 0, SEEK_SET) != 0) return 0;
    return cbfwrap(path, in, text, info, values, area);
}

// The decompressed bytes in a sealed memory file, handed to the worker in place of a name;
// closed (-1) after a message when it cannot be made.
unique_fd sealed_copy(const char *path, const std::vector<char> &data) {
    unique_fd fd(memfd_create("ryzo_cbf_input", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    size_t done = 0;
    while (fd.fd >= 0 && done < data.size()) {
        const ssize_t k = pwrite(fd.fd, data.data() + done, data.size() - done, off_t(done));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) break;
        done += size_t(k);
    }
    if (fd.fd < 0 || done < data.size() ||
        fcntl(fd.fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        say_text("ryzo: cannot start the CBF reader for %s: %s", path, strerror(errno));
        return unique_fd();
    }
    return fd;
}

} // namespace

void outerror(int code) {
    cbf_library_errors++;
    for (size_t bit = 0; bit < std::size(cbf_error_texts); bit++)
        if (code & (1 << bit)) {
            say(" Warning, CBFlib error %d: %s\n", code, cbf_error_texts[bit]);
            if (bit == 15) say("        The destination has been set to the nearest value.\n");
        }
}

const char *mystrnstr(const char *text, const char *sought, size_t n) {
    size_t m = strlen(sought);
    if (m == 0) return text;
    for (size_t i = 0; i + m <= n && text[i]; i++)
        if (strncmp(text + i, sought, m) == 0) return text + i;
    return nullptr;
}

int read_cbf_file(const char *path, image_record &rec, std::string &header_text) {
    if (!cbf_fast_paths_active() && debug) {
        say("cbf: CBFlib's own decoders are in use\n");
    }
    cbf_array_info info;
    cbf_header_values values;
    cbf_input in;
    int status = open_cbf_input(path, in);
    if (status == 1) {
        // The record's own buffer receives the values (sized here for `mar`), once the sizes
        // the read found fit the record.
        auto in_record = [&](int64_t pixels) -> int32_t * {
            if (record_takes(rec, info.width, info.height, pixels) != 1) return nullptr;
            rec.raw_idata.clear();
            if (&rec == &mar && alloc_idata(pixels) != 1) return nullptr;
            return rec.idata.data();
        };
        const uint64_t bytes = in.compressed ? in.data.size() : file_bytes(in.fd.fd);
        if (cbf_in_process) {
            status = cbfwrap(path, in, header_text, info, values, in_record);
        } else {
            // The worker reads the very file checked here, never a name it could open again.
            unique_fd input = in.compressed ? sealed_copy(path, in.data) : std::move(in.fd);
            status = input.fd < 0 ? -1
                                  : cbf_read_in_worker(read_in_worker, path, input.fd, bytes,
                                                       header_text, info, values, in_record);
        }
    }
    if (debug) {
        say("cbfwrap: ierr[0] = %d\n", status);
    }
    if (status != 1) return -1;
    if (store_cbf_values(path, rec, info, values) != 0) return -1;
    apply_user_swaps(rec.idata.data(), size_t(rec.total_pixels_x) * rec.total_pixels_y * 4);
    data_format = FMT_CBF; // scaled here: the loader must not scale again
    return 1;
}

int md5digest(const unsigned char *data, size_t length, char out[25]) {
    MD5_CTX ctx;
    MD5Init(&ctx);
    while (length > 0) {
        unsigned int part = length > (1u << 30) ? (1u << 30) : static_cast<unsigned int>(length);
        MD5Update(&ctx, const_cast<unsigned char *>(data), part);
        data += part;
        length -= part;
    }
    unsigned char digest[16];
    MD5Final(digest, &ctx);
    out[0] = 0;
    cbf_md5digest_to64(out, digest);
    out[24] = 0;
    return 0;
}
