// The loading pipeline: one road from a file name to the 32-bit image. load_data_real opens
// the file or a decompressor pipe, detects the format, calls the reader its row of the format
// table names (the raw road is here), then applies value scaling, rotation and flip; load_data
// adds the frame groups of -group N. Also the shared steps every reader takes
// (formats/reader.hpp).
#include "core/core.hpp"
#include "formats/formats.hpp"
#include "formats/reader.hpp"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>

double steady_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

namespace {

// Orientation of a group is applied once to the sum (set while a group is read).
bool defer_orientation = false;

// A conversion remembers what it read: a picture written over it would destroy its source.
void note_file_read(const char *path, const input_stream &s) {
    if (!remember_files_read || (s.file.dev == 0 && s.file.ino == 0)) return;
    for (const file_read &f : files_read)
        if (same_file(f.file, s.file)) return;
    files_read.push_back({path, s.file});
}

// ---- raw road ------------------------------------------------------------------------------

int32_t scaled_value(double v) { return saturate_to_int32(ioffset + v * fscale); }

// The packed stream of a ".pck" name: the identifier line gives the size; it must fit the
// sanity cap, and a further frame of a group must match the current image.
int read_packed_raw(const char *path, image_record &rec, input_stream &s) {
    std::vector<uint16_t> words;
    std::string ident;
    int w = 0, h = 0;
    bool is_mar = &rec == &mar;
    if (!is_mar)
        words.resize(static_cast<size_t>(mar.total_pixels_x) *
                     static_cast<size_t>(std::max(mar.total_pixels_y, 0)));
    int rc = readpack_word_c_ryzo(words, is_mar, s, static_cast<size_t>(s.head_count), w, h, ident);
    header_info_tmp += ident;
    if (rc < 0) return -1;
    if (rc == 0) report_incomplete("ryzo: the packed data of %s end early\n", path);
    int64_t n = 0;
    if (prepare_pixels(path, rec, w, h, 2, &n) < 0) return -1;
    image_width = w;
    image_height = h;
    // The decoded 16-bit values take the user's swaps as a raw buffer does.
    apply_user_swaps(words.data(), static_cast<size_t>(n) * 2);
    int32_t *out = rec.idata.data();
    for (int64_t i = 0; i < n; i++)
        out[i] = data_format == FMT_SSHORT ? static_cast<int16_t>(words[i]) : words[i];
    return 1;
}

// image_width x image_height values of the row's element type, with the user's swaps, into
// rec.idata: 64-bit and floating-point values converted (and scaled) here, narrower ones left
// packed at the start of the buffer for widen_raw. *count gets the number of values.
int read_raw_values(const char *path, image_record &rec, input_stream &s, const format_row &t,
                    int64_t *count) {
    const char *short_read = data_format == FMT_INT ? "read error on %s." : "Read error on %s.";
    int64_t n = 0;
    if (prepare_pixels(path, rec, image_width, image_height, t.raw_bytes, &n) < 0) return -1;
    size_t bytes = static_cast<size_t>(n) * static_cast<size_t>(t.raw_bytes);
    std::vector<unsigned char> wide;
    unsigned char *dst = reinterpret_cast<unsigned char *>(rec.idata.data());
    if (t.raw_bytes == 8) {
        try {
            wide.resize(bytes);
        } catch (const std::bad_alloc &) {
            say_text("not enough memory: %lld bytes.", static_cast<long long>(bytes));
            return -1;
        }
        dst = wide.data();
    }
    if (stream_read(s, dst, bytes) < bytes) {
        say_text(short_read, path);
        return -1;
    }
    apply_user_swaps(dst, bytes);
    int32_t *out = rec.idata.data();
    bool scale = fscale != 1.0 || ioffset != 0;
    switch (data_format) {
    case FMT_LONG:
        for (int64_t i = 0; i < n; i++) {
            int64_t v;
            memcpy(&v, dst + 8 * i, 8);
            out[i] = scale ? scaled_value(static_cast<double>(v)) : static_cast<int32_t>(v);
        }
        break;
    case FMT_DOUBLE:
        for (int64_t i = 0; i < n; i++) {
            double v;
            memcpy(&v, dst + 8 * i, 8);
            out[i] = scale ? scaled_value(v) : saturate_to_int32(v);
        }
        break;
    case FMT_FLOAT: // same width as the output: convert in place, front to back
        for (int64_t i = 0; i < n; i++) {
            float v;
            memcpy(&v, dst + 4 * i, 4);
            out[i] = scale ? scaled_value(v) : saturate_to_int32(v);
        }
        break;
    default:
        break;
    }
    *count = n;
    return 1;
}

// The n narrow values read_raw_values left packed, widened in place; unsigned 16-bit ones
// through the Fuji log table with -fuji.
void widen_raw(image_record &rec, int64_t n) {
    if (data_format == FMT_USHORT && fuji10bit) {
        static int table[1024]; // cache: Fuji 10-bit log table
        if (table[0] == 0)
            for (int i = 0; i < 1024; i++)
                table[i] = static_cast<int>(pow(10.0, i / 256.0) + 0.5);
        int32_t *out = rec.idata.data();
        for (int64_t i = n; i-- > 0;) {
            uint16_t v;
            memcpy(&v, reinterpret_cast<unsigned char *>(out) + 2 * i, 2);
            out[i] = v <= 1022 ? table[v] : 9910;
        }
    } else if (data_format == FMT_USHORT) {
        widen_in_place(rec.idata.data(), n, ELEM_U16);
    } else if (data_format == FMT_SSHORT) {
        widen_in_place(rec.idata.data(), n, ELEM_S16);
    } else if (data_format == FMT_UCHAR) {
        widen_in_place(rec.idata.data(), n, ELEM_U8);
    } else if (data_format == FMT_CHAR) {
        widen_in_place(rec.idata.data(), n, ELEM_S8);
    }
}

} // namespace

int read_raw(const char *path, image_record &rec, input_stream &s) {
    const format_row &t = *format_row_for(data_format);
    if (stream_skip(s, nskip) < 0) {
        say_text("Read error on %s.", path);
        return -1;
    }
    if (pck_data && (data_format == FMT_USHORT || data_format == FMT_SSHORT)) {
        if (read_packed_raw(path, rec, s) < 0) return -1;
    } else {
        int64_t n = 0;
        if (read_raw_values(path, rec, s, t, &n) < 0) return -1;
        widen_raw(rec, n);
        snprintf(buf, sizeof buf, t.raw_line, image_width, image_height);
        header_info_tmp += buf;
    }
    close_file(path, s);
    rec.overflow_pixels = 0;
    rec.distance = static_cast<float>(distance > 0 ? distance : DEFAULT_DISTANCE_MM);
    rec.lambda = static_cast<float>(wavelength > 0 ? wavelength : DEFAULT_WAVELENGTH_A);
    rec.p_x = static_cast<float>(pixelsize > 0 ? pixelsize : DEFAULT_PIXEL_MM);
    return 1;
}

namespace {

// ---- after the read --------------------------------------------------------------------------

void scale_values(image_record &rec) {
    if (fscale == 1.0 && ioffset == 0) return;
    const format_row *row = format_row_for(data_format); // as the reader left it
    if (row && row->scales) return;
    int64_t n = static_cast<int64_t>(rec.total_pixels_x) * rec.total_pixels_y;
    int32_t *v = rec.idata.data();
    for (int64_t i = 0; i < n; i++)
        v[i] = scaled_value(uint_data ? static_cast<double>(static_cast<uint32_t>(v[i]))
                                      : static_cast<double>(v[i]));
}

void orient(image_record &rec) {
    int w = rec.total_pixels_x, h = rec.total_pixels_y;
    if (rotation_angle != 0) {
        rotate4(rec.idata.data(), w, h, rotation_angle);
        if (rotation_angle == 90 || rotation_angle == -90 || rotation_angle == 270) {
            std::swap(w, h);
            rec.total_pixels_x = w;
            rec.total_pixels_y = h;
            image_width = w;
            image_height = h;
        }
    }
    if (flip_axis & 1) flip(rec.idata.data(), w, h, 1);
    if (flip_axis & 2) flip(rec.idata.data(), w, h, 2);
}

// "Input is ...": always for raw element types and codes without a row, else with -verbose.
void say_input_format(const format_row *row) {
    if (!row)
        say("%s", data_format == FMT_UNKNOWN ? "Input is UNKNOWN.\n" : "Input is BAD.\n");
    else if (row->raw_bytes > 0 || verbose)
        say("Input is %s.\n", row->name);
}

// The row's reader over the open stream, which is closed after it, and its steps around it.
int read_by_row(const char *path, image_record &rec, input_stream &s, const format_row *row) {
    if (!row) {
        say_text("bad data format: %d\n", data_format);
        close_file(path, s);
        return -1;
    }
    failure_said_whole = 0;
    // Readers write only the centre coordinates a header gives. Over an unknown centre they
    // write as over pixel 0, 0, so that a coordinate given alone keeps the other at 0; when the
    // header gave none the centre stays unknown.
    const bool centre_unknown = beam_x_pixels == -1 && beam_y_pixels == -1;
    if (centre_unknown) beam_x_pixels = beam_y_pixels = 0;
    const int rc = row->read(path, rec, s);
    if (centre_unknown && !init_beam_pos && beam_x_pixels == 0 && beam_y_pixels == 0)
        beam_x_pixels = beam_y_pixels = -1;
    close_file(path, s);
    if (rc < 0) {
        if (row->on_failure) row->on_failure();
        if (row->read_error && !failure_said_whole) say_text(row->read_error, path);
        return -1;
    }
    if (row->after) row->after(rec);
    return 1;
}

} // namespace

// The record holds geometry as floats: each default must become the float it always was, or
// the headers written and the ring and resolution arithmetic of a file without geometry change.
static_assert(static_cast<float>(DEFAULT_DISTANCE_MM) == 100.0f,
              "DEFAULT_DISTANCE_MM must give the record 100 mm, the distance of a file "
              "without one");
static_assert(static_cast<float>(DEFAULT_WAVELENGTH_A) == 1.5418f,
              "DEFAULT_WAVELENGTH_A must give the record 1.5418 A (copper K-alpha), the "
              "wavelength of a file without one");
static_assert(static_cast<float>(DEFAULT_PIXEL_MM) == 0.0707f,
              "DEFAULT_PIXEL_MM must give the record 0.0707 mm, the pixel size of a file "
              "without one");

void apply_geometry_defaults(image_record &rec) {
    if (rec.distance == 0) rec.distance = static_cast<float>(DEFAULT_DISTANCE_MM);
    if (rec.lambda == 0) rec.lambda = static_cast<float>(DEFAULT_WAVELENGTH_A);
    if (rec.p_x == 0) rec.p_x = static_cast<float>(DEFAULT_PIXEL_MM);
}

// ---- loader ------------------------------------------------------------------------------------

void advise_huge_pages(void *p, size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t huge = uintptr_t{2} << 20;
    if (bytes < 2 * huge) return;
    uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + huge - 1) & ~(huge - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(huge - 1);
    if (end > begin) madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

template <class V> int grow_values(V &values, int64_t n) {
    if (n <= static_cast<int64_t>(values.size())) return 1;
    try {
        if (n > MAX_IMAGE_PIXELS) throw std::bad_alloc();
        values.resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc &) {
        const auto element = static_cast<long long>(sizeof(typename V::value_type));
        say("Error: not enough memory for %lld bytes\n", element * n);
        V().swap(values);
        return -1;
    }
    return 1;
}
template int grow_values(pixel_vector &values, int64_t n);
template int grow_values(std::vector<int32_t> &values, int64_t n);
template int grow_values(std::vector<unsigned char> &values, int64_t n);
template int grow_values(std::vector<uint16_t, default_init_allocator<uint16_t>> &values,
                         int64_t n);

int alloc_idata(int64_t n) {
    if (n <= static_cast<int64_t>(mar.idata.size())) return 1;
    if (debug) {
        say("Alloc: %lld bytes for Idata size=%lld prev_size=%lld\n", static_cast<long long>(4 * n),
            static_cast<long long>(n), static_cast<long long>(mar.idata.size()));
    }
    if (grow_values(mar.idata, n) < 0) return -1;
    advise_huge_pages(mar.idata.data(), mar.idata.size() * sizeof(int32_t));
    data_ptr = mar.idata.data();
    return 1;
}

namespace {

// Every load starts afresh: what the last file set is cleared, the header text begins with
// the name.
void start_load(const char *path) {
    cbf_worker_reap_ended(); // a CBF worker killed since the last load is no zombie from now on
    marpck = 0;
    fastsmv = 0;
    forget_reader_figures();
    pilatus12m = 0;
    image_incomplete = 0;
    stream_damaged = 0;
    header_info_tmp = path ? path : "";
    header_info_tmp += "\n\n";
}

// What a load may change of the record it reads into (all but the size the reader found) and of
// the settings a header gives (the geometry, the image size, the formats' flags), put back
// unless the load ends with an image:
// a reader takes its header before its values, which may then be cut short or refused, and the
// picture on screen must keep its own geometry, as the next read of its file finds it.
class kept_unless_read {
  public:
    explicit kept_unless_read(image_record &rec) : rec_(rec), header_(rec) {}
    kept_unless_read(const kept_unless_read &) = delete;
    kept_unless_read &operator=(const kept_unless_read &) = delete;
    ~kept_unless_read() {
        if (read_) return;
        // The size the reader found stays: a caller names it when it refused another size.
        const int32_t width = rec_.total_pixels_x, height = rec_.total_pixels_y;
        static_cast<mar_header &>(rec_) = header_;
        rec_.total_pixels_x = width;
        rec_.total_pixels_y = height;
        image_width = image_width_;
        image_height = image_height_;
        pixelsize = pixelsize_;
        beam_x_pixels = beam_x_pixels_;
        beam_y_pixels = beam_y_pixels_;
        beam_x_mm = beam_x_mm_;
        beam_y_mm = beam_y_mm_;
        init_beam_pos = init_beam_pos_;
        marpck = marpck_;
        pilatus12m = pilatus12m_;
        if (twotheta != twotheta_) {
            twotheta = twotheta_;
            show_twotheta_field();
        }
        if (ovf_value != ovf_value_) {
            ovf_value = ovf_value_;
            show_ovf_field();
        }
    }
    void read() { read_ = true; }

  private:
    image_record &rec_;
    const mar_header header_;
    const int image_width_ = image_width, image_height_ = image_height;
    const double pixelsize_ = pixelsize, twotheta_ = twotheta;
    const double beam_x_pixels_ = beam_x_pixels, beam_y_pixels_ = beam_y_pixels;
    const double beam_x_mm_ = beam_x_mm, beam_y_mm_ = beam_y_mm;
    const int init_beam_pos_ = init_beam_pos, ovf_value_ = ovf_value;
    const int marpck_ = marpck, pilatus12m_ = pilatus12m;
    bool read_ = false;
};

// A directory is no image. The viewer raises its Load window the first time, and says so after;
// a batch run says so.
int refuse_directory(const char *path) {
    if (standalone) {
        say("error: %s is a directory.", path);
        return -1;
    }
    if (!directory_refused_once) {
        directory_refused_once = 1;
        if (load_window_hook) load_window_hook();
    } else {
        say_text("error: %s is a directory.", path); // text() writes standard error too
    }
    return -1;
}

// Opens the file and detects its format; a failure is reported.
int open_and_detect(const char *path, input_stream &stream) {
    if (open_file(path, stream) < 0) {
        if (stream.not_regular)
            say_text("error: %s is not a file.", path);
        else
            text(strerror(errno));
        return -1;
    }
    note_file_read(path, stream);
    if (find_file_type(path, stream) < 0) {
        // A damaged compressed file has said so: its format is not what is wrong.
        if (!stream_damaged) say_text("Unknown File type: %s", path);
        abandon_file(path, stream);
        return -1;
    }
    return 1;
}

// What every format shares before its read: one frame, the format's line, two-theta back to 0
// unless fixed, the frame controls hidden unless the read decides. The detected row, or null.
const format_row *before_read() {
    total_slabs = 1;
    const format_row *row = format_row_for(data_format);
    say_input_format(row);
    if (!twotheta_set) {
        twotheta = 0;
        show_twotheta_field();
    }
    if (!row || !row->frames) hide_slab_labels();
    return row;
}

// After a good read: the header text kept, damaged and incomplete images judged, the values
// scaled and (unless a group defers it) turned and flipped.
int finish_load(const char *path, image_record &rec) {
    if (standalone) header_info = header_info_tmp;
    // A decompressor that failed gave bytes that are not the file's: never shown nor written.
    if (stream_damaged) return -1;
    if (image_incomplete) {
        // A batch run never writes a partly read image; the viewer shows what was read.
        if (standalone) {
            say_text("Incomplete image: %s", path);
            return -1;
        }
        say_text("Warning: %s is incomplete; what was read is shown.", path);
    }
    // Figures a reader took describe the values as read, not scaled, turned or flipped ones.
    if (fscale != 1.0 || ioffset != 0 || rotation_angle != 0 || flip_axis != 0)
        forget_reader_figures();
    scale_values(rec);
    if (!defer_orientation) orient(rec);
    return 1;
}

} // namespace

int load_data_real(const char *path, image_record &rec) {
    static double time_taken0 = 0; // -time: seconds in load_data_real since start-up
    const double t0 = ryzo_timing ? steady_seconds() : 0;
    kept_unless_read kept(rec);
    start_load(path);
    if (!path) path = "";
    if (isdir(path)) return refuse_directory(path);
    input_stream stream;
    if (open_and_detect(path, stream) < 0) return -1;
    const format_row *row = before_read();
    if (read_by_row(path, rec, stream, row) < 0) return -1;
    if (finish_load(path, rec) < 0) return -1;
    kept.read();
    if (ryzo_timing) {
        time_taken0 += steady_seconds() - t0;
        say("Time load_data_real: %f\n", time_taken0);
    }
    return 1;
}

int load_data(const char *path, image_record &rec) {
    ngroups_read = 0;
    if (ngroups < 2 || !path) return load_data_real(path, rec);

    // Every frame is read and size-checked as stored; the sum is turned and flipped once.
    defer_orientation = true;
    int rc = load_data_real(path, rec);
    if (rc < 0) {
        defer_orientation = false;
        return -1;
    }
    ngroups_read = 1;
    int64_t n = static_cast<int64_t>(rec.total_pixels_x) * rec.total_pixels_y;
    if (alloc_tmp_mar_idata(n) > 0) {
        std::string name = path;
        int step = 1;
        while (ngroups_read < ngroups) {
            name = next_name(name, step);
            say("Loading %s\n", name.c_str());
            if (load_data_real(name.c_str(), tmp_mar) > 0) {
                ngroups_read++;
                ryzo_sum_data(rec.idata.data(), tmp_mar.idata.data(), n);
            } else {
                say("error: reading file: %s\n", name.c_str());
                if (step < 0) break;
                name = path;
                step = -1;
            }
            if (ngroups_read < ngroups && group_frame_hook && group_frame_hook() == 0) break;
        }
    }
    defer_orientation = false;
    forget_reader_figures(); // the figures of one frame do not describe the sum
    orient(rec);
    return 1;
}

const char *output_read_before(const char *output) {
    struct stat st;
    if (stat(output, &st) != 0) return nullptr;
    for (const file_read &f : files_read)
        if (f.file.dev == uint64_t(st.st_dev) && f.file.ino == uint64_t(st.st_ino))
            return f.name.c_str();
    return nullptr;
}

void apply_pixel_mask(int32_t *values, const unsigned char *mask, int64_t n) {
    say("Apply pixel mask\n");
    forget_reader_figures();
    for (int64_t i = 0; i < n; i++)
        if (mask[i]) values[i] = mask[i] == 1 ? PIXEL_MASKED : PIXEL_BAD;
}

void lin_to_log(int32_t *values, int64_t n) {
    forget_reader_figures();
    static int32_t table[2049]; // cache: entry 1024 + v for |v| <= 1024
    static bool filled = false;
    if (!filled) {
        for (int i = 1; i <= 1024; i++) {
            table[1024 + i] = static_cast<int32_t>(std::nearbyint(5561.56 * log(2.0 * i)));
            table[1024 - i] = -table[1024 + i];
        }
        table[1024] = 0;
        filled = true;
    }
    for (int64_t i = 0; i < n; i++) {
        int32_t v = values[i];
        if (v >= -1024 && v <= 1024)
            values[i] = table[1024 + v];
        else if (v > 0)
            values[i] = static_cast<int32_t>(std::nearbyint(5561.56 * log(2.0 * v)));
        else
            values[i] = static_cast<int32_t>(-std::nearbyint(5561.56 * log(-2.0 * v)));
    }
}

void logfuji(const uint16_t *in, int32_t *out, int64_t n) {
    for (int64_t i = n; i-- > 0;)
        out[i] = in[i] <= 1022 ? static_cast<int32_t>(pow(10.0, in[i] / 256.0) + 0.5) : 9910;
}
