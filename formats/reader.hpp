// What every detector reader reads, fills and reports; the shared part of the reader road.
//
// The loader (core/load_data.cpp, load_data_real) opens the file or a decompressor pipe,
// detects the format from the first 512 bytes (core/detect.cpp asks the rows of
// core/format_table.cpp in order) and calls the reader of the row, with the path, the target
// record and the open input_stream. By then: marpck, fastsmv and pilatus12m are 0;
// header_info_tmp holds the path and "\n\n"; total_slabs is 1; unless twotheta_set, twotheta
// is 0. The stream's `head` bytes (head_count, 512 for every detected format) come first; a
// reader reads the rest with stream_read and never seeks.
//
// A reader, in this order:
//  1. reads its header: a header of fixed size through read_fixed_header, with the message
//     its format prints when the file ends first (HEADER_READ_ERROR unless its format says);
//  2. parses it, appending header lines to header_info_tmp while the text stays at or below
//     79998 characters;
//  3. calls prepare_pixels with the file's width and height (size refusal, raw_idata release,
//     idata sizing for `mar`, the size check for any other record; prepare_u16_pixels for the
//     16-bit plates). It never writes more than width x height values into a record other
//     than `mar`;
//  4. reads the values and puts them in order: the file's byte order, then the user's options.
//     Most readers end with apply_user_swaps (-swap, -swaw, -swadw), EDF's and SMV's among
//     them. The 16-bit plates (Mar, R-AXIS, MarCCD) end with order_u16_pixels instead, which
//     takes -swap alone: on 16-bit values -swaw and -swadw would exchange neighbouring pixels,
//     and these readers have never applied them. MRC and NumPy fold -swap (MRC -swaw too) into
//     the file's own order by exclusive or, so that the option corrects a wrong stamp instead
//     of adding a swap, then apply the rest. Bruker (always little-endian) and TIFF (the
//     library orders the values) take none of the options;
//  5. widens to 32-bit, scaling by fscale/ioffset only when its row says `scales`;
//  6. takes geometry and beam centre from the header, each only while its _set flag is 0
//     (header_geometry, header_beam_centre); returns 1, or -1.
//
// Globals a reader may set (besides the record): the beam centre (beam_x_pixels, beam_y_pixels,
// init_beam_pos, then beam_x_mm, beam_y_mm through ryzo_to_mm) unless beam_center_set; `pixelsize`
// where its format says so (header_geometry for R-AXIS and MarCCD, read_pck_header for mar345),
// otherwise the caller takes the record's p_x; twotheta (EDF, SMV, mini-CBF) and ovf_value (SMV,
// mini-CBF, HDF5) unless fixed; total_slabs, current_slab and slab_thickness (the multi-frame
// formats); data_format (its own code; Bruker leaves FMT_EDF, so the loader does not scale again);
// marpck (mar345) and fastsmv (statistics taken while widening: MarCCD, SMV). image_width and
// image_height need not be set: the loader's callers take the size from the record. Readers that
// know it early (Mar's mar345 branch, R-AXIS, MarCCD, SMV, mini-CBF, HDF5) set them to the size
// read; a new reader leaves them.
//
// Failure: a reader returns -1 after at most one message of its own saying what went wrong
// (some failures have none: Mar's impossible first word, EDF's short data). The row's
// read_error line, printed by the loader, names the file that failed: each line has one
// printer, and a reader never prints its row's line. A row without one (mini-CBF, the raw
// types) leaves the whole report to its reader. Short data through text ("Read error on %s."
// of NumPy, MRC and the raw types) reaches the viewer's log as well as standard error.
//
// The stream: the loader owns it and closes it after every read, good or failed, before the
// row's steps. A reader closes it only when it must be done with it before it goes on: the
// CBF road and the TIFF reader open the file again by name, HDF5 hands the file (or the piped
// bytes, taken whole) to its library, mini-CBF weighs the decompressor's verdict before it
// decodes, the raw road before its defaults. close_file on a closed stream does nothing.
//
// After the read the loader runs the row's steps: on failure its on_failure and read_error
// message; on success its `after` (apply_geometry_defaults for most: DEFAULT_DISTANCE_MM,
// DEFAULT_WAVELENGTH_A, DEFAULT_PIXEL_MM for what the file left 0). Then it copies
// header_info_tmp to header_info in stand-alone runs, scales the values when the row of
// data_format (as the reader left it) does not scale them itself, then rotates and flips.
//
// Adding a format: a code FMT_<NAME> in core/core.hpp (the next number; codes are printed and
// kept, never renumbered); a reader file formats/<name>.cpp with read_<name>_file (declared in
// formats/formats.hpp, under its own heading); when its bytes tell it, a signature
// `bool <name>_signature(const detect_input &)` in core/detect.cpp (declared in core/core.hpp
// under that file's heading, beside the others); one row in the table of
// core/format_table.cpp, placed where detection should try it (rows are tried in order: a
// signature row goes before the rows told by name, and before the old Mar guess), with its
// read_error, `after`, `scales` and, when DENZO prediction files lie otherwise than plain on
// its images, denzo_axes. Steps more than one reader takes live in formats/reader_steps.cpp,
// declared below. A fixture script in tests/fixtures/ and a test file in tests/formats/ go
// with it.
#pragma once

#include "core/core.hpp"

#include <algorithm>
#include <cstring>
#include <span>

// Sanity caps on sizes taken from files and options, checked in 64 bits before allocating.
inline constexpr int64_t MAX_IMAGE_PIXELS = int64_t(1) << 28; // 1 GiB of 32-bit values
inline constexpr int64_t MAX_READ_BYTES = int64_t(1) << 31;   // one raw element block

// ---- reader_steps.cpp (the steps more than one reader takes) -------------------------------

struct word_range {
    int from, to; // byte offsets of 32-bit header words: inclusive start, exclusive end
};
// Each range's 32-bit words of header reversed.
void swap_header_words(unsigned char *header, std::span<const word_range> words);
// Messages of a header that ends early (program name, path): the contract's, and the one of the
// Mar-family plates.
inline constexpr const char *HEADER_READ_ERROR = "%s: read error  on %s\n";
inline constexpr const char *PLATE_HEADER_READ_ERROR = "%s:  read  error on %s\n";
// The first size bytes of the file into header: the detection bytes first, the rest read from
// the stream. 1 when all were there, else -1 after message (program name, path; none when null).
[[nodiscard]] int read_fixed_header(const char *path, input_stream &stream, void *header,
                                    size_t size, const char *message);
[[nodiscard]] int header_read_error(const char *path); // PLATE_HEADER_READ_ERROR; -1
[[nodiscard]] int pixel_read_error(const char *path);  // "%s: Read  error on %s\n"; -1
// The width from 1 to 20000, else -1 after "error: bad <format> image size: ..."; the height at
// most 20000, else -1 after header_field_within's message naming height_key. 1 when both hold.
[[nodiscard]] int check_header_size(const char *path, const char *format, const char *height_key,
                                    int width, int height);
// prepare_pixels for 16-bit values, after "<format>: " with -debug for a record other than mar.
[[nodiscard]] int prepare_u16_pixels(const char *path, image_record &rec, const char *format,
                                     int width, int height, int64_t *pixels);
// 16-bit pixels as read into host order: swapped when the header was, then again with -swap.
void order_u16_pixels(unsigned char *px, size_t nbytes, bool swapped);
// A real of a binary header: its name in the header listing, its value in the record's unit.
struct header_field_real {
    const char *key;
    double value;
};
// Wavelength (A), pixel size (mm; pixelsize too) and distance (mm) into rec, each unless fixed;
// one out of its range is said (naming path and key) and counts as absent (0).
void header_geometry(const char *path, image_record &rec, header_field_real lambda,
                     header_field_real pixel_mm, header_field_real distance_mm);
// Unless the user fixed it, the beam centre (pixels) from the header's x and y through
// -swap_beam_center and -flip_beam for a width x height image, and init_beam_pos set: 1; else
// 0, also after the message when x or y is out of range (no centre then).
[[nodiscard]] int header_beam_centre(const char *path, header_field_real x, header_field_real y,
                                     int width, int height);

// width x height x elem_bytes in 64 bits: 1 when width and height are at least 1 and the image
// stays under the caps (pixels set), else -1 after "%s: file %s is %d x %d pixels.\n" (below 1)
// or a "too large" message.
[[nodiscard]] int checked_image_size(const char *path, int64_t width, int64_t height,
                                     int64_t elem_bytes, int64_t *pixels);
// The size check of a record other than `mar`: 1 when width and height equal mar's, else -1
// after "ryzo: error: file1: %d x %d, file2: %d x %d\n".
[[nodiscard]] int check_same_size(const image_record &rec, int width, int height);
// Steps shared before reading values: checked size; raw_idata freed; for `mar` idata sized
// (alloc_idata), for any other record the size check ("marimage == mar2\n" with -debug).
// On success rec.idata holds at least width x height values and *pixels is that count; the
// record's total_pixels_x/y are set.
[[nodiscard]] int prepare_pixels(const char *path, image_record &rec, int width, int height,
                                 int elem_bytes, int64_t *pixels);
// The user's byte-order options over the data as read: -swap, then -swaw, then -swadw.
void apply_user_swaps(void *data, size_t bytes);

// Element kinds for widening in place (values packed at the start of the 32-bit buffer).
enum : int { ELEM_U8, ELEM_S8, ELEM_U16, ELEM_S16, ELEM_S32 };
// Widens n elements of the kind to int32 in place, last element first.
void widen_in_place(int32_t *buffer, int64_t n, int kind);
// Reads and drops n bytes of the stream: 1, or -1 when it ends first.
[[nodiscard]] int stream_skip(input_stream &s, int64_t n);
// The CCP4 packed payload of a width x height image into rec.idata as 16-bit values (left in
// the first half of the buffer for widen_in_place). The identifier line must declare the same
// size; otherwise -1 after a message.
[[nodiscard]] int read_packed_pixels(const char *path, image_record &rec, input_stream &s,
                                     int width, int height);

// ---- widening by blocks (header-only; used by the readers in formats/) --------------------

// Converts n elements of type E packed at the start of the 32-bit buffer into int32 values,
// each through convert. Blocks go from the last to the first, each copied out before its
// values are written, so no element is overwritten before it is read and the inner loop
// can be vectorised.
template <class E, class F> void widen_blocks(int32_t *buffer, int64_t n, F convert) {
    static_assert(sizeof(E) <= 4, "wider elements need a buffer of their own");
    constexpr int64_t block = 4096;
    E part[block];
    const auto *bytes = reinterpret_cast<const unsigned char *>(buffer);
    for (int64_t end = n; end > 0;) {
        const int64_t start = end > block ? end - block : 0;
        memcpy(part, bytes + start * static_cast<int64_t>(sizeof(E)),
               static_cast<size_t>(end - start) * sizeof(E));
        for (int64_t i = 0; i < end - start; i++) buffer[start + i] = convert(part[i]);
        end = start;
    }
}

// Reads n elements of type E and widens them into dst through convert, a chunk at a time, so
// the raw values never make a trip through main memory: `head` holds `have` bytes already
// read (detection bytes past the header), the rest comes from the stream. prepare(bytes, len)
// runs over each chunk first (byte order, the user's swaps); chunk lengths are multiples of 8
// bytes, so 16-, 32- and 64-bit swaps act as they would over the whole array. Returns the
// elements read, fewer when the stream ends early.
template <class E, class P, class F>
int64_t read_widen(input_stream &s, const unsigned char *head, size_t have, int32_t *dst,
                   int64_t n, P prepare, F convert) {
    constexpr size_t chunk = 32768; // elements
    std::vector<unsigned char> part(chunk * sizeof(E));
    int64_t done = 0;
    while (done < n) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(chunk, n - done)) * sizeof(E);
        size_t got = std::min(have, want);
        if (got > 0) {
            memcpy(part.data(), head, got);
            head += got, have -= got;
        }
        if (got < want) got += stream_read(s, part.data() + got, want - got);
        const size_t whole = got / sizeof(E);
        prepare(part.data(), whole * sizeof(E));
        for (size_t i = 0; i < whole; i++) {
            E v;
            memcpy(&v, part.data() + i * sizeof(E), sizeof v);
            dst[done + static_cast<int64_t>(i)] = convert(v);
        }
        done += static_cast<int64_t>(whole);
        if (got < want) break;
    }
    return done;
}
