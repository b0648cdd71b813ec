// Detector file formats: every reader other than SMV and raw binary. Each reader continues
// after the bytes the loader's input_stream already holds (unless it says it opens the file
// again by name), fills the image record, the geometry settings whose _set flag is 0 and the
// header text, and on failure has printed its own message before it returns -1.
#pragma once

#include "core/core.hpp"
#include "formats/reader.hpp"

#include <functional>
#include <memory>
#include <span>
#include <type_traits>

// Reader entry points called by the loader (core/load_data.cpp) by format code. Each section
// belongs to the source file named in its heading; that file defines what is declared there.

// ---- mar.cpp (old Mar image plate and mar345) ----
[[nodiscard]] int read_binary_data(const char *path, input_stream &stream, image_record &rec,
                                   int rotate);
void make_mar_header(const mar_header &h);
// mar345 text lines from byte 128 of the 2400-byte header: header text, DISTANCE, WAVELENGTH,
// PIXEL (micrometres into p_x, pixelsize in mm) and CENTER (pixels), each unless fixed; a value
// out of its range is said (naming path) and counts as absent.
void read_pck_header(const char *path, const unsigned char *header2400, image_record &rec);

// ---- raxis.cpp ----
[[nodiscard]] int read_raxis(const char *path, input_stream &stream, image_record &rec, int);
void make_raxis_header();
inline unsigned char raxis_header[1024] = {}; // header of the last R-AXIS file, host order
void swap_raxis_header();                     // numeric words of raxis_header reversed

// ---- marccd.cpp ----
[[nodiscard]] int read_marccd(const char *path, input_stream &stream, image_record &rec, int);
void make_marccd_header(const unsigned char *header4096);
inline unsigned char marccd_header[4096] = {}; // header of the last MarCCD file, host order

// ---- minicbf.cpp (mini-CBF files; the values both CBF roads fill) ----
[[nodiscard]] int read_minicbf_file(const char *path, image_record &rec,
                                    std::string &header_text); // 0 on success, -1 on failure

// Geometry parsed from a CBF header (comment keys or CIF categories); zeroed for each file.
struct cbf_header_values {
    double wavelength = 0;                  // Angstrom
    double distance = 0;                    // mm
    double pixel_size_x = 0, pixel_size_y = 0; // mm, fast and slow axis
    double gain = 0;                        // 0 when unknown; nothing reads it
    double start_angle = 0, end_angle = 0, angle_increment = 0; // degrees
    double beam_x = 0, beam_y = 0;          // pixels; NOT_SET when absent (CBFlib road)
    double two_theta = 0;                   // degrees
};
struct cbf_array_info {
    int32_t precedence[2] = {0, 0}; // axis precedence of the first and second axis (CIF road)
    int32_t width = 0;              // fastest dimension
    int32_t height = 0;             // second dimension
    int32_t overload = 0;           // count cut-off; 0 none
};
inline constexpr size_t CBF_HEADER_MAX = 80000; // header text kept by make_cbf_header

// The loader calls load_minicbf for data_format 19 (FMT_MINICBF) in place of a
// reader: it reads the header from the stream, the compressed pixels in one piece, decodes them
// into rec.idata and closes the stream; 1 on success, -1 after its message. Files that are not
// byte-offset 32-bit integers go to read_cbf_file by name.
[[nodiscard]] int load_minicbf(const char *path, input_stream &stream, image_record &rec);
// Copies the stream's head bytes and further text lines into text up to the binary section;
// the line that opens the binary section (0x0C 0x1A ...) is left in line (line_size bytes).
void make_cbf_header(input_stream &stream, std::string &text, char *line, int line_size);
// The comment keys and the sizes of a mini-CBF header into info and values (absent keys keep
// their defaults); 1, or -1 after the message naming the key when an integer does not fit.
int read_pilatus_cbf_header(const std::string &text, cbf_array_info &info,
                            cbf_header_values &values, const char *path = "the CBF header");
// Bytes up to and including the first newline among the first n - 1; n - 1 without; 0 if n < 2.
[[nodiscard]] int NLstrlen(const char *buffer, int n);
// Sizes, geometry and overload into the record and the settings, each under its _set flag
// (shared by both CBF roads); 0, or -1 after a message when the size is unusable.
[[nodiscard]] int store_cbf_values(const char *path, image_record &rec,
                                   const cbf_array_info &info, const cbf_header_values &values);

// ---- cbf.cpp (full CBF through CBFlib) ----
[[nodiscard]] int read_cbf_file(const char *path, image_record &rec, std::string &header_text);
void outerror(int code); // one line per CBFlib error bit
// Base64 text of the MD5 digest of the bytes (25 bytes with the zero), with CBFlib's digest
// helpers; 0.
int md5digest(const unsigned char *data, size_t length, char out[25]);
// First occurrence of sought lying wholly within the first n characters of text, or null.
[[nodiscard]] const char *mystrnstr(const char *text, const char *sought, size_t n);
// Cap on the decompressed copy of a compressed CBF held in memory, bytes.
inline constexpr size_t CBF_MEMORY_CAP = size_t(1) << 31;
// Where a read puts its values: the area for pixels 32-bit values, or null after a message.
using cbf_values_area = std::function<int32_t *(int64_t pixels)>;
// 1: CBFlib parses and decodes in this process instead of its worker (benchmarks compare them).
inline constinit int cbf_in_process = 0;
inline constinit int cbf_library_errors = 0; // CBFlib errors outerror reported (per read)

// ---- cbf_child.cpp ----
// What a read in the worker runs: CBFlib's parse and decode of the input (the job may take the
// descriptor over), given the header text; it fills info and values and puts the values into
// area. 1, or its own failure result.
using cbf_worker_job = int (*)(const char *path, unique_fd &input, const std::string &text,
                               cbf_array_info &info, cbf_header_values &values,
                               const cbf_values_area &area);
// Runs job on the input open on input_fd (input_bytes long) in the worker process, started on
// first need and kept, and hands back what it read: info, values, image_incomplete, pilatus12m,
// and the values into in_record's area. Every setting the read depends on goes with the
// request. The worker is bounded in memory and by a budget of its own time (cbf_worker_budget_s;
// the time it waits for a processor on a busy machine does not count); one that dies by a
// signal, loops, hangs or ends otherwise refuses the file with a message naming path (-1).
// Otherwise job's own result. A worker whose read failed or met a CBFlib error is ended, so that
// the next file has a fresh one; so is one started for another job.
[[nodiscard]] int cbf_read_in_worker(cbf_worker_job job, const char *path, int input_fd,
                                     uint64_t input_bytes, const std::string &text,
                                     cbf_array_info &info, cbf_header_values &values,
                                     const cbf_values_area &in_record);
// The worker's budget for an input of input_bytes, in seconds of its own time: the time it
// runs, and the time it neither runs nor waits for a processor.
[[nodiscard]] int cbf_worker_budget_s(uint64_t input_bytes);
// The state letter of process pid as the system shows it ('R' running or waiting for a
// processor, 'S' asleep, 'D' blocked on a device, 'T' stopped by a signal, 't' by a tracer, 'Z'
// ended but not reaped, ...), 0 when it cannot be read (the process has gone).
[[nodiscard]] char process_state(int pid);
[[nodiscard]] int cbf_worker_pid(); // the running worker's process id, 0 when none
void cbf_worker_stop();             // ends and reaps the worker, if one runs
// Reaps a worker that has ended (killed between files, say), so that it does not stay a zombie
// until the next CBF file; called at each load and, in the viewer, while it waits for events.
void cbf_worker_reap_ended();
// 1: the worker's values come back through a memory file, not read out of its memory (set when
// the system forbids that read; tests set it to try this road).
inline constinit int cbf_values_through_file = 0;

// ---- byte_offset.cpp ----
// CBF byte-offset decoding into 32-bit values. Neither form reads past nbytes nor writes past
// its output capacity. uncompress_byte_offset returns the values written and sets *truncated
// when the data end inside an escape. uncompress_byte_offset2 decodes up to count values and
// returns the bytes used, the values written in *written (< count: the data ran out).
[[nodiscard]] int64_t uncompress_byte_offset(const unsigned char *data, int64_t nbytes,
                                             int32_t *values, int64_t capacity,
                                             int *truncated);
// The first form in parts: the position in the data, the values written and the running sum.
struct byte_offset_cursor {
    int64_t in = 0, out = 0;
    uint32_t sum = 0;
};
// Decodes on from the cursor until `until` values stand in values[] or the data end; 0 when the
// data end inside an escape, else 1. Parts give the same values as one call.
[[nodiscard]] int decode_byte_offset_part(const unsigned char *data, int64_t nbytes,
                                          int32_t *values, int64_t until,
                                          byte_offset_cursor &cursor);
[[nodiscard]] int64_t uncompress_byte_offset2(const unsigned char *data, int64_t nbytes,
                                              int64_t count, int32_t *values, int64_t *written);
// The escape that opens at p[0] (a 0x80 byte), n bytes standing from p on: its length in bytes
// (3 or 7; 15 on the 64-bit level), its difference in delta; 0 when the data end inside it.
// Without the 64-bit level (32-bit sums) a word 0x80000000 after the 7-byte introducer is a
// difference like any other. Inline: every decoder's inner loop meets it.
template <class sum_t>
[[nodiscard]] inline int byte_offset_escape(const unsigned char *p, int64_t n, sum_t &delta) {
    static_assert(std::is_same_v<sum_t, uint32_t> || std::is_same_v<sum_t, uint64_t>);
    if (n < 3) return 0;
    const uint16_t w = load_le16(p + 1);
    if (w != 0x8000) {
        delta = static_cast<sum_t>(static_cast<int64_t>(static_cast<int16_t>(w)));
        return 3;
    }
    if (n < 7) return 0;
    const uint32_t d = load_le32(p + 3);
    if constexpr (sizeof(sum_t) == 4) {
        delta = d;
        return 7;
    } else {
        if (d != 0x80000000u) {
            delta = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(d)));
            return 7;
        }
        if (n < 15) return 0;
        delta = load_le64(p + 7);
        return 15;
    }
}
// 32-bit sums: 16 and 32-bit differences.
[[nodiscard]] inline int byte_offset_escape32(const unsigned char *p, int64_t n, uint32_t &delta) {
    return byte_offset_escape<uint32_t>(p, n, delta);
}
// 64-bit sums: 16, 32 and 64-bit differences.
[[nodiscard]] inline int byte_offset_escape64(const unsigned char *p, int64_t n, uint64_t &delta) {
    return byte_offset_escape<uint64_t>(p, n, delta);
}

// ---- cbf_fast.cpp ----
// CBFlib's decompression dispatchers (cbf_decompress, cbf_decompress_byte_offset) are defined
// again in this program; the executable's definitions take the place of the library's for every
// call CBFlib makes. 1 when they are the ones in use.
[[nodiscard]] int cbf_fast_paths_active();
inline constinit int cbf_library_decoders = 0; // 1: every array to CBFlib's own decoders (tests)

// ---- edf.cpp ----
[[nodiscard]] int read_edf_file(const char *path, image_record &rec, input_stream &stream);

// ---- bruker.cpp ----
[[nodiscard]] int read_bruker_file(const char *path, image_record &rec, input_stream &stream);

// ---- numpy.cpp ----
[[nodiscard]] int read_numpy_file(const char *path, image_record &rec, input_stream &stream);

// ---- hdf5/hdf5_reader.cpp ----
// HDF5 (format 20), read in the HDF5 module (formats/hdf5/, whose own header hdf5/hdf5.hpp
// holds what only its files share). The file stays open, and its listing built, while the same
// name is read again (frame stepping); the listing is the header text of an HDF5 file.
[[nodiscard]] int read_hdf5_file(const char *path, image_record &rec, input_stream &stream);
// The version of the HDF5 library in use (for the verbose banner).
void hdf5_library_version(unsigned *major, unsigned *minor, unsigned *release);
inline int dectris_kludge = 0; // unsigned 16-bit data of this file read as signed
// Shows the frames combined per image in the Load window; set by shell/window_helpers.cpp.
inline void (*slabs_field_hook)(int slab_thickness) = nullptr;

// ---- hdf5/hdf5_listing.cpp ----
void show_hdf5_header2(); // the Info window with the listing, unless stand-alone

// ---- hdf5/hdf5_mask.cpp ----
// Reads the image file's mask data set (pixel_mask_file "NULL" only) into pixel_mask_ucdata,
// unscaled, once per file name; use_pixel_mask 1 on success, 0 after a message.
void load_pixel_mask_file(const char *name);
void read_geometry_file(const char *name);

// ---- tiff_reader.cpp ----
[[nodiscard]] int read_tiff_file(const char *path, image_record &rec, input_stream &stream,
                                 std::string &header_text);
typedef struct tiff TIFF;
// Appends the listing of the current directory in the classic libtiff printer's layout.
void my_TIFFPrintDirectory(TIFF *tif, std::string &text, long flags);
void my_TIFFprintAscii(std::string &text, const char *s); // \t, \n ... and \ooo escapes

// ---- mrc.cpp ----
[[nodiscard]] int read_mrc_file(const char *path, image_record &rec, input_stream &stream);
void make_mrc_header(const unsigned char *header1024); // listing replaces header_info_tmp

// ---- cif_check.cpp ----
// 1 when the text of a CBF file (data bytes in memory, else the file at path) is fit for
// CBFlib's parser: no data name longer than it can report on; 0 after "damaged CBF file: ...".
[[nodiscard]] int cif_text_sound(const char *path, const char *data, size_t n);
// The first fault found in CBF text, empty when there is none (for tests).
std::string cif_text_fault(const char *p, size_t n);

// ---- module_entries.cpp (the format modules' tables) ----
// The readers and writers that call HDF5 (with its filter codecs), CBFlib or libtiff are built
// into modules beside the executable (libryzo_hdf5.so, libryzo_cbf.so, libryzo_tiff.so), so a
// run loads and relocates those libraries only when it reads or writes such a file. In the
// executable the functions declared in their readers' sections hand each call to the module
// through its table (format_modules.cpp), which the module's one C entry below returns (looked
// up once per run); tests link the functions themselves.
struct hdf5_module_calls {
    int (*read_hdf5_file)(const char *path, image_record &rec, input_stream &stream);
    void (*read_geometry_file)(const char *name);
    void (*hdf5_library_version)(unsigned *major, unsigned *minor, unsigned *release);
    void (*show_hdf5_header2)();
    void (*load_pixel_mask_file)(const char *name);
};
struct cbf_module_calls {
    int (*read_cbf_file)(const char *path, image_record &rec, std::string &header_text);
    int (*md5digest)(const unsigned char *data, size_t length, char out[25]);
    void (*cbf_worker_reap_ended)();
};
struct window_picture;
struct color_cell;
struct tiff_module_calls {
    int (*read_tiff_file)(const char *path, image_record &rec, input_stream &stream,
                          std::string &header_text);
    int (*tiffout_standalone)(const unsigned char *indices, int width, int height,
                              const char *path);
    int (*tiffout_standalone32)(const int32_t *values, int width, int height, const char *path,
                                int fd);
    int (*tiffout)(const window_picture &pic, const color_cell *table, const char *path, int fd);
};
extern "C" const hdf5_module_calls *ryzo_hdf5_module();
extern "C" const cbf_module_calls *ryzo_cbf_module();
extern "C" const tiff_module_calls *ryzo_tiff_module();

// ---- cbf_digest.cpp -------------------------------------------------------------------------

// 1 when every binary section of the CBF bytes is a plain one whose Content-MD5 (if it has
// one) matches its bytes; 0 when a digest differs or a section cannot be checked here.
int cbf_digests_verified(const unsigned char *bytes, size_t n);
// The same over the plain file open on fp (mapped; fp's position is left alone).
int cbf_stream_digests_verified(FILE *fp);
// Bytes of a CBF file that are not inside a binary section as its MIME header states it (the
// CIF text, the section headers, anything else) are held to this many.
inline constexpr uint64_t CBF_TEXT_LIMIT = uint64_t(4) << 20;
// Reads up to n bytes at offset off into dst; fewer only at the end of the data.
using cbf_read_at = std::function<size_t(uint64_t off, unsigned char *dst, size_t n)>;
// Walks the CBF data section by section, skipping each binary section by its stated size
// (never reading it); 1 when the rest stays within CBF_TEXT_LIMIT, 0 after a message naming
// path when it does not or a stated size is beyond any image. Reads at most the limit plus one
// window past it: a huge file or stream is refused quickly and in bounded memory.
[[nodiscard]] int cbf_stated_extent_sound(const cbf_read_at &read_at, const char *path);

// ---- md5_bytes.cpp --------------------------------------------------------------------------

void md5_bytes(const unsigned char *data, size_t length, unsigned char digest[16]);
