// Core of ryzo: the image record, the settings every subsystem shares (core/options.hpp, which
// this header includes), and the prototypes of start-up, loading and the shared helpers.
// Sections are headed by the source file that defines what follows. Globals are process-wide
// and initialised again by init_argc_argv. The accepted ranges of header values and geometry
// settings, and the pixel-size rule, stand in the header_numbers.cpp section.
#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// ---- image record -------------------------------------------------------------------------

// The 2400-byte header block in the old Mar image-plate layout. Every reader fills the fields
// it knows; the old Mar reader copies its file header in whole.
struct mar_header {
    int32_t total_pixels_x = 0; // width
    int32_t total_pixels_y = 0; // height
    int32_t lrecl = 0;
    int32_t max_rec = 0;
    int32_t overflow_pixels = 0;
    int32_t overflow_records = 0;
    int32_t counts_per_sec_start = 0;
    int32_t counts_per_sec_end = 0;
    int32_t exposure_time_sec = 0;
    int32_t programmed_exp_time_units = 0;
    float programmed_exposure_time = 0;
    float r_min = 0;
    float r_max = 0;
    float p_r = 0;
    float p_l = 0;
    float p_x = 0; // pixel size, mm
    float p_y = 0;
    float centre_x = 0;
    float centre_y = 0;
    float lambda = 0;   // wavelength, Angstrom
    float distance = 0; // crystal to detector, mm
    float phi_start = 0;
    float phi_end = 0;
    float omega = 0;
    float multiplier = 0;
    char scanning_date_time[24] = {};
    unsigned char header_rest[2400 - 124] = {}; // the rest of the file header, as read
};
static_assert(sizeof(mar_header) == 2400);

// Allocator whose resize leaves new elements uninitialised: the image buffer is always
// overwritten by the reader, so zero-filling tens of megabytes first would be a wasted pass.
template <class T> struct default_init_allocator : std::allocator<T> {
    template <class U> struct rebind {
        using other = default_init_allocator<U>;
    };
    default_init_allocator() = default;
    template <class U> default_init_allocator(const default_init_allocator<U> &) noexcept {}
    template <class U> void construct(U *p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void *>(p)) U;
    }
    template <class U, class... Args> void construct(U *p, Args &&...args) {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};
using pixel_vector = std::vector<int32_t, default_init_allocator<int32_t>>;
using display_vector = std::vector<unsigned char, default_init_allocator<unsigned char>>;

// One image: the header block followed by its buffers. The first four buffers only grow.
struct image_record : mar_header {
    display_vector cdata;                    // display pixels of the whole image, full size
    display_vector cdata_scaled;             // display pixels of the scaled picture
    pixel_vector idata;                      // the image, 32-bit signed, row by row from the top
    pixel_vector idata_reduced;              // reduced image values (zoom-out filters)
    std::vector<int32_t> raw_idata;          // copy of idata before background subtraction
};

inline image_record mar;     // the current image
inline image_record tmp_mar; // scratch record for the further frames of a group

// Pixel codes in idata.
inline constexpr int32_t PIXEL_MASKED = -1; // mask byte 1, or a detector's all-ones marker
inline constexpr int32_t PIXEL_BAD = -2;    // any other non-zero mask byte

// Sentinels: NOT_SET and NOT_GIVEN stand in core/options.hpp, whose settings start with them.
// What draw_magnify (views) does when both its x and y are one of these rather than a point
// of the Image window; the spot code reaches it through a hook, hence here.
enum magnify_place : int {
    MAGNIFY_AT_LAST = -1000,  // draw again at the last point
    MAGNIFY_PANNED = -3000,   // move by (dx, dy) image pixels from the pan's base
    MAGNIFY_PAN_BASE = -4000, // make the last point the pan's base
};

// Format codes held in data_format.
enum : int {
    FMT_USHORT = 0, FMT_INT = 1, FMT_MAR = 2, FMT_SMV = 3, FMT_RAXIS2 = 4, FMT_RAXIS4 = 5,
    FMT_UNKNOWN = 6, FMT_UCHAR = 7, FMT_SSHORT = 8, FMT_MARCCD = 9, FMT_CBF = 10, FMT_LONG = 11,
    FMT_EDF = 12, FMT_BRUKER = 13, FMT_FLOAT = 14, FMT_DOUBLE = 15, FMT_NUMPY = 16,
    FMT_CHAR = 17, FMT_UINT = 18, FMT_MINICBF = 19, FMT_HDF5 = 20, FMT_TIFF = 21, FMT_MRC = 22
};

// ---- shared state (image, geometry, header text) -----------------------------------------

inline constexpr size_t HEADER_INFO_SIZE = 81024; // capacity of the header texts
inline char buf[2048];               // shared text buffer: messages, fields, version line
inline std::string header_info;      // header text of the current image
inline std::string header_info_tmp;  // header text a reader is building
inline std::string hdf5header;       // HDF5 object listing (replaces header_info for HDF5)
inline bool hdf5header_exists = false; // an HDF5 listing has been made

inline int data_format = FMT_UNKNOWN; // format code of the current file
inline int image_width = 0;           // width of the current image (also -nx)
inline int image_height = 0;          // height of the current image (also -ny)
inline int image_imin = 0;            // statistics of the current image: minimum
inline int image_imax = 0;            // maximum
inline double image_iavg = 0;
inline float image_isigma = 0;        // sigma above ryzo_zero; 0 means not yet known
inline int image_up = 0;              // an image has been shown
inline int32_t *data_ptr = nullptr;   // the current image's values (mar.idata)

// The settings of a run and their parser (options.cpp) stand in a header of their own.
#include "options.hpp"

// ---- stream.cpp (input streams and decompressor pipes) --------------------------------------

// Which file a descriptor is open on, and which version of it: its device and inode, its size
// and its modification and change times (nanoseconds), as fstat gives them. A file written in
// place keeps its device and inode; writing it moves its change time, which nothing puts back.
struct file_identity {
    uint64_t dev = 0, ino = 0;
    int64_t size = 0;
    int64_t mtime_ns = 0, ctime_ns = 0;
    bool operator==(const file_identity &) const = default; // the same version of the same file
};
// The identity of the file open on fd: 1 with it in id, or -1 (id untouched).
[[nodiscard]] int identity_of_fd(int fd, file_identity &id);
// The same for the file the path leads to (links followed), without opening it.
[[nodiscard]] int identity_of_path(const char *path, file_identity &id);
// 1 when a and b are the same file (device and inode), whatever its version.
[[nodiscard]] inline int same_file(const file_identity &a, const file_identity &b) {
    return a.dev == b.dev && a.ino == b.ino;
}

// The open input of one read: a plain file or the output of a decompressor child process.
// Format detection reads the first bytes into `head`; readers continue after them.
struct input_stream {
    FILE *fp = nullptr;               // the stream, or none once closed
    int kind = 0;                     // 1 plain file, 2 decompressor pipe
    unsigned char head[513] = {};     // bytes already read by detection, plus a zero byte
    int head_count = 0;               // valid bytes in head (0, or 512 after detection)
    int fd = -1;                      // raw descriptor for direct input; always -1
    long child_pid = -1;              // decompressor process, kind 2
    int child_warning = 0;            // its exit status that only warns (data whole), or 0
    int not_regular = 0;              // the last open failed: the name is no regular file
    file_identity file;               // the file opened, as it was when opened; zeros before
    input_stream() = default;
    input_stream(const input_stream &) = delete;
    input_stream &operator=(const input_stream &) = delete;
    ~input_stream();                  // closes what is still open
};

// Move-only owners of a FILE* and of a file descriptor.
struct file_closer {
    void operator()(FILE *f) const { if (f) fclose(f); }
};
using unique_file = std::unique_ptr<FILE, file_closer>;
struct unique_fd {
    int fd = -1;
    unique_fd() = default;
    explicit unique_fd(int f) : fd(f) {}
    unique_fd(unique_fd &&o) noexcept : fd(o.fd) { o.fd = -1; }
    unique_fd &operator=(unique_fd &&o) noexcept { std::swap(fd, o.fd); return *this; }
    unique_fd(const unique_fd &) = delete;
    unique_fd &operator=(const unique_fd &) = delete;
    ~unique_fd();
};

// Opens path for reading without ever waiting (a FIFO or device would block open or read):
// the descriptor of a regular file, blocking again, or -1 with errno set; *not_regular is 1
// when the name is there but is no regular file. Every file read is opened through here.
[[nodiscard]] int open_regular_file(const char *path, int *not_regular = nullptr);
// The suffixes that name a decompressor, in the order open_file tests them. Every place that
// takes a decompressor's suffix takes it as compression_suffix (strings.cpp) finds it: in any
// case (x.img.GZ is gzip, x.mrc.XZ an MRC file under xz).
inline constexpr const char *compression_suffixes[] = {".Z", ".gz", ".xz", ".bz", ".bz2", ".lz4"};
// Opens the file, or the decompressor its suffix names (.Z .gz .xz .bz .bz2 .lz4, in any case)
// as a child process reading the opened file; head_count 0. -1 with errno set (and
// not_regular for a name that is no regular file); prints nothing.
[[nodiscard]] int open_file(const char *path, input_stream &s);
// Closes the stream and waits for a decompressor; a closed stream is left alone. What a
// decompressor has not yet written is read and dropped first (up to DRAIN_LIMIT bytes), so
// that it reaches the end of its input and checks it: one that then fails (an exit status
// other than 0 or its warning, or a signal) sets stream_damaged, after a message.
void close_file(const char *path, input_stream &s);
// Closes the stream without waiting for the rest of a decompressor's output: a read that
// only looked at the first bytes and will open the file again.
void abandon_file(const char *path, input_stream &s);
inline constexpr size_t DRAIN_LIMIT = size_t(64) << 20; // a longer rest is cut, unjudged
// The last decompressor closed failed after writing all it could: what it gave is not the
// file's content (a corrupt stream, a failed check sum). Cleared by the loader for each file.
inline int stream_damaged = 0;
// Reads up to n bytes from the stream itself (after whatever detection holds); bytes read.
[[nodiscard]] size_t stream_read(input_stream &s, void *dst, size_t n);
// Bytes left in a plain regular file, or -1 when unknown (pipes, memory streams).
[[nodiscard]] int64_t stream_bytes_left(input_stream &s);

// ---- entry.cpp ------------------------------------------------------------------------------

int ryzo_main(int argc, char **argv); // main's body: pre-scan, mode choice
void func1();                         // version banner and notice line to standard error
void print_header(const char *name);  // header text to standard output; a name prints once
void raise_open_file_limit();         // soft limit on open files up to the hard limit

// ---- help.cpp -------------------------------------------------------------------------------

[[noreturn]] void usage();  // short option help to standard output, exit status 0
[[noreturn]] void usage2(); // long option help to standard output, exit status 0
// A command-line error: in batch runs the message names the argument and the run ends with
// status 255 (it writes nothing); an interactive start keeps the short help and status 0.
[[noreturn]] void usage_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// ---- messages.cpp (messages, busy indicator, window helpers) -------------------------------

// Widgets as the X toolkit declares them; core never looks inside one.
struct _WidgetRec;
typedef struct _WidgetRec *Widget;

// Every end of the run goes through end_run: it flushes both streams and exits, or hands the
// status to exit_hook when one is set (tests, fuzzers, the CBF reader's child in
// formats/cbf_child.cpp; the hook must not return).
inline void (*exit_hook)(int status) = nullptr;
[[noreturn]] void end_run(int status);

// The window half of these helpers, set by install_window_hooks (shell/window_helpers.cpp) in
// interactive runs; without them (batch runs, this library alone) the helpers act on standard
// error only.
inline void (*text_log_hook)(const char *line) = nullptr;        // append to the message log
inline void (*busy_hook)(Widget field, int busy) = nullptr;      // status field and cursors
inline void (*raise_hook)(Widget window) = nullptr;              // manage, map, raise, activate
inline void (*lower_hook)(Widget window) = nullptr;              // unmanage
inline void (*field_set_hook)(Widget field, const char *text) = nullptr; // replace, cursor at end
inline int (*field_get_hook)(Widget field, std::string &text) = nullptr; // 1, or 0 without text
inline void (*slab_labels_hook)(int shown) = nullptr;            // (un)manage the frame controls
// The Settings and Properties fields that readers write when they take a value from a header
// (set by shell/window_helpers.cpp too).
inline void (*twotheta_field_hook)(double deg) = nullptr;  // the 2-Theta field shows deg
inline void (*twotheta_axis_hook)(int vertical) = nullptr; // Horiz./Vert., without callbacks
inline void (*ovf_field_hook)(int value) = nullptr;        // the overload field shows value

inline int playing_movie = 0;         // the Load window plays files forward
inline int playing_movie_reverse = 0; // ... or backward
inline int slab_labels_hidden = 0;    // the Load window's multi-frame controls are hidden

void text(const char *message); // status line: standard error, and the log unless stand-alone
// printf to standard error, flushed: messages for whoever started the program.
void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
// printf through text(): the status line as well (up to 2047 characters).
void say_text(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Notes an incomplete image (image_incomplete, below) with its reason (printf-style, standard
// error) for the loader.
void report_incomplete(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void busylabel(Widget field, int flag);
void raise_window(Widget w);
void lower_window(Widget w);
void TextFieldSetInt(Widget field, int value);
void TextFieldSetFloat(Widget field, double value);
void TextFieldSetFloat2(Widget field, double value);
void TextFieldSetFloat3(Widget field, double value);
void TextFieldSetFloate(Widget field, double value);
void TextFieldSetFloatg(Widget field, double value);
void TextFieldSetFloatN(Widget field, int n, double value);
[[nodiscard]] int TextFieldGetInt(Widget field);
[[nodiscard]] double TextFieldGetFloat(Widget field);
void hide_slab_labels();
void show_slab_labels();
// A header value shown where the user edits it: twotheta in the Settings 2-Theta field,
// twotheta_vertical in its Horiz./Vert. choice, ovf_value in the Properties overload field.
// Nothing in stand-alone runs.
void show_twotheta_field();
void show_twotheta_axis();
void show_ovf_field();

// ---- window_hooks.cpp -----------------------------------------------------------------------

// Every hook by which core, features, render and formats reach the viewer's windows (those
// above, load_image_file_hook, cmass_box_hook, load_window_hook, group_frame_hook,
// info_text_hook and the hooks of features.hpp, render.hpp and formats.hpp) set to null, for a
// process without the windows (the CBF reader's child, a test starting afresh). exit_hook stays.
void forget_window_hooks();

// ---- standard_fds.cpp -----------------------------------------------------------------------

// Opens /dev/null on whichever of standard input, output and error is closed (runs from cron, a
// daemon or a pipeline may start so): a file the program opens would otherwise take that number,
// and what is meant for the standard stream (a message, a child's or the CBF worker's descriptor
// handling) would write into it or close it. Called first thing in main.
void open_standard_descriptors();

// ---- modules.cpp --------------------------------------------------------------------------

// Opens lib<module>.so from the executable's directory (once per call site's first use) and
// returns the address of symbol, or nullptr after a message.
[[nodiscard]] void *ryzo_module_symbol(const char *module, const char *symbol);

// ---- first_load.cpp (the least of the display road that start-up needs) --------------------

inline int load_image_file_once = 0; // the first load has been asked for (or has finished)
// The interactive viewer's loading road; set by init_ryzo (shell/init_ryzo.cpp), null in batch
// runs.
inline int (*load_image_file_hook)(const char *path, image_record *record) = nullptr;
// Null path: records the first load (with -exit ends the run, status 0) and returns -1. A path
// goes to the viewer's road (1 shown, -1 not); without the viewer it gives -1.
int load_image_file(const char *path, image_record *record);
// 1 when the display takes pixels big-endian; without a display, the host's order.
[[nodiscard]] int big_endian_display();

// ---- loading_road.cpp (X-free steps of the viewer's loading road) -------------------------

// "Ryzo - path", with the group count and the frame position of a multi-frame file.
[[nodiscard]] std::string image_window_title(const char *path);
// The Save window's File field for a new image: "file.jpg" becomes base.jpg; a field named
// after the previous image's base keeps its extensions on the new base. 1 when out holds the
// new text, 0 when the field stays.
[[nodiscard]] int next_save_name(const char *field, const char *new_path, const char *prev_path,
                                 std::string &out);
// A new image's pixel size, mm: the fixed setting or the header's, else the Settings field's
// when it is a pixel size, else 0.15 for Mar image plates and 0.0707 otherwise (each by
// pixel_size_mm: above 10 is micrometres).
[[nodiscard]] double settled_pixel_size(double header_px, double field_px);
// A beam centre read from the file, turned and flipped as the image was (w x h after the turn);
// the unknown centre (-1, -1) becomes the image's middle (w / 2, h / 2).
void orient_beam_center(double *x, double *y, int w, int h);
// The first line of the autoload status file: counter and image path (trailing white space
// dropped; empty when none). -1 when the file cannot be opened, else 1.
[[nodiscard]] int read_status_file(const char *path, int *count, std::string &image);

// ---- batch.cpp (the batch modes, run straight through; each ends the process) -----------

[[noreturn]] void run_peak_search_mode(int argc, char **argv);
[[noreturn]] void run_header_mode(int argc, char **argv);
[[noreturn]] void run_conversion_mode(int argc, char **argv);

// ---- strings.cpp (string and path helpers; in place unless a result is returned) ----------

void strbase(char *path);  // keeps the name after the last "/" up to its first "."
void strbase2(char *path); // keeps the name after the last "/", extensions included
void strdir(char *path);   // directory part: runs of "/" reduced, cut at the last "/"
std::string mydirname(const char *path); // "." without "/", "/" for /x, else before last "/"
// The extension after the last ".", each of compression_suffixes dropped once first, in order.
void strext(char *path);
// "~", "~/x", "~user/x": the home directory put in front. Unknown user: message, unchanged.
int expand_tilde(std::string &path);
// As above in the caller's buffer of cap bytes; -1 (text unchanged) when the result won't fit.
int expand_tilde(char *path, size_t cap);
[[nodiscard]] int isfile(const char *path); // 1: a regular file that opens for reading
// The decimal integer at the start of text, as atoi reads it but held within the int range
// (a longer number never wraps); 0 when there is none.
[[nodiscard]] int clamped_int(const char *text);
[[nodiscard]] int isdir(const char *path);       // 1: names an existing directory
[[nodiscard]] int isdir2(char *path, size_t cap); // as isdir after "~", "*" and "@" clean-up
[[nodiscard]] int iswhite(const char *text);     // 1: empty or only white space
void remove_white(char *text);
void remove_trailing_spaces(char *text); // never removes the first character
void remove_spaces(char *text);
void remove_multiple_spaces(char *text);
void remove_ms(char *text); // runs of "/" become one
// Every non-overlapping pattern in src replaced, left to right; an empty pattern copies src.
std::string strrep(std::string_view src, std::string_view pattern, std::string_view replacement);
// As above into dst of cap bytes; -1 (dst empty) when the result won't fit.
int strrep(const char *src, const char *pattern, const char *replacement, char *dst, size_t cap);
[[nodiscard]] int ryzo_isnumber(const char *text); // digits and ` "+,-.` with >= 1 digit
[[nodiscard]] int isinteger(const char *text);
int res_shells_sort(const void *a, const void *b); // doubles, largest first
// printf onto the end of out, however long the result.
void appendf(std::string &out, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// 1 when text ends in suffix, ASCII letters in any case; an empty suffix ends every text, and
// a text equal to the suffix ends in it. Callers that want more of the text check its length.
[[nodiscard]] int ends_with_nocase(const char *text, const char *suffix);
// The entry of compression_suffixes that ends name, letters in any case, as open_file picks
// the decompressor (a name that is only the suffix ends in it too); nullptr when none does. No
// two entries end the same name.
[[nodiscard]] const char *compression_suffix(std::string_view name);
// Where the decompressor's suffix that ends name begins: name's length when none does.
[[nodiscard]] size_t before_compression_suffix(std::string_view name);
// 1 when the first occurrence of pattern in text is at its end.
[[nodiscard]] int first_occurrence_ends(std::string_view text, std::string_view pattern);
// The own spot list's names: ".ryz" (in its case), alone or followed by one of
// compression_suffixes as compression_suffix finds it (x.ryz, x.ryz.gz, x.ryz.GZ).
inline constexpr std::string_view spot_list_ending = ".ryz";
// The length of the spot-list suffix (".ryz" and any compression suffix) that ends name; 0
// when name ends in none.
[[nodiscard]] size_t spot_list_suffix(std::string_view name);
// 1 when path is a spot list to the socket and the Load window: the first occurrence of the
// spot-list suffix that ends it is at its end: a.ryz.gz, but not a.ryz.gz.bak, nor a.ryz.gz
// in a folder whose name holds ".ryz.gz".
[[nodiscard]] int is_spot_list_path(std::string_view path);

// ---- header_numbers.cpp (numbers of headers and settings, range-checked) ------------------
// The accepted ranges of every quantity live here: what a header value or a user's geometry
// setting may be, and the one rule for pixel sizes (above 10 is micrometres). A reader may take
// less than a whole range where its file kind says so (features/denzo.cpp: a prediction file's
// trailer), never more.

// How read_int_in_range found its number.
enum number_read { NUMBER_OK = 1, NUMBER_NONE = 0, NUMBER_OUTSIDE = -1, NUMBER_JUNK = -2 };
// The decimal integer at the start of text (blanks, an optional sign, digits), read in 64 bits;
// *end, when asked, points past its digits. NUMBER_OK when it lies in [lo, hi] and ends at
// white space or the end of text; NUMBER_NONE without digits; NUMBER_OUTSIDE beyond the range
// or 64 bits; NUMBER_JUNK when other characters follow the digits. Whenever there are digits
// *out gets the number held to [lo, hi] (as atoi would read it, but never wrapped). Prints
// nothing.
[[nodiscard]] int read_int_in_range(const char *text, int64_t lo, int64_t hi, int64_t *out,
                                    const char **end = nullptr);
// A header number of key in path: 1 with *out set; 0 (nothing said, *out unchanged) when text
// holds no number, so the caller keeps its default; -1 after "ryzo: %s: header value %s = %s
// does not fit\n" (path, key, the value as written) when it is out of range or has junk after it.
[[nodiscard]] int header_int(const char *path, const char *key, const char *text, int64_t lo,
                             int64_t hi, int64_t *out);
[[nodiscard]] int header_int(const char *path, const char *key, const char *text, int32_t lo,
                             int32_t hi, int32_t *out);
// The refusal message of header_int for value, as written; -1.
int header_value_refused(const char *path, const char *key, const char *value);
// A binary header's fixed-width field checked against [lo, hi]: 1, or -1 after the same
// message with the number.
[[nodiscard]] int header_field_within(const char *path, const char *key, int64_t value, int64_t lo,
                                      int64_t hi);

// Real header values: what a quantity can be, in the one unit the program keeps it in. Every
// reader checks a value here once it is in that unit, and the SMV writer writes only values
// within these ranges, as text that reads back the same. 0 stands for "not given" in the files
// and the records, so the ranges of sizes include it; any other size is at least `least`.
struct real_range {
    double lo, hi;
    double least = 0; // the smallest magnitude of a value other than 0
};
inline constexpr real_range WAVELENGTH_RANGE_A{0, 1000, 0.001}; // from 12 MeV photons on
inline constexpr real_range DISTANCE_RANGE_MM{0, 100000, 0.001}; // 1 um to 100 m
// A pixel size as written (pixel_size_mm): up to 10 in mm, above 10 in micrometres, so this
// range is 0.001 mm to 10 mm either way.
inline constexpr real_range PIXEL_SIZE_RANGE{0, 10000, 0.001};
// Internal pixels, far off the image too; SMV's millimetres are checked once they are pixels.
inline constexpr real_range BEAM_RANGE_PX{-1000000, 1000000};
inline constexpr real_range TWOTHETA_RANGE_DEG{-360, 360};
inline constexpr real_range ROTATION_RANGE_DEG{-100000, 100000}; // oscillation start and width
inline constexpr real_range FINITE_FLOAT{-FLT_MAX, FLT_MAX};     // a factor kept as a float
inline constexpr real_range FINITE_REAL{-DBL_MAX, DBL_MAX};      // a number clamped by its user
// A pixel size in mm from its value as written in a header or given as a setting: above 10 it
// is micrometres. Settings and headers follow this one rule, so a pixel size is held in mm (at
// most 10), written so and reads back the same.
[[nodiscard]] constexpr double pixel_size_mm(double written) {
    return written > 10 ? written / 1000 : written;
}
// The geometry a user sets (options, Settings window fields), each refused where it is given
// when outside its quantity's range; 0 means "not given" only in files and is no setting of a
// size.
enum geometry_setting {
    SETTING_DISTANCE,   // mm
    SETTING_WAVELENGTH, // Angstrom
    SETTING_PIXEL_SIZE, // mm as written: above 10 micrometres
    SETTING_TWOTHETA,   // degrees
};
// The value given for setting (as the user wrote it) in the unit the program keeps, a pixel size
// through pixel_size_mm: 1 with *out set when it lies in the range; -1 (*out unchanged) when
// not, or when it is NaN or infinite.
[[nodiscard]] int geometry_setting_value(geometry_setting setting, double given, double *out);
// "ryzo: SOURCE GIVEN is outside its range: a distance is 0.001 to 100000 mm" and the like, on
// standard error, and in the message log when to_log is 1 (a Settings field); source names the
// option or field, given is the value as written.
void say_setting_refused(geometry_setting setting, const char *source, const char *given,
                         int to_log);
// The decimal number at the start of text as strtod reads it (blanks, sign, digits, point,
// exponent; text may follow), times unit; *end, when asked, points past it. NUMBER_OK with *out
// set when the product is finite and within range; NUMBER_NONE without a number; NUMBER_OUTSIDE
// when it is NaN, infinite or outside the range (*out unchanged then). Prints nothing.
[[nodiscard]] int read_real_in_range(const char *text, double unit, real_range range, double *out,
                                     const char **end = nullptr);
// True when v lies within range (never for NaN or an infinity).
[[nodiscard]] constexpr bool in_real_range(double v, real_range r) {
    return v >= r.lo && v <= r.hi && (v == 0 || v >= r.least || v <= -r.least);
}
// A real header value of key in path, in the quantity's unit: 1 with *out set; 0 (nothing said,
// *out unchanged) when text holds no number; -1 after header_value_refused's line when it is not
// finite or outside the range: the caller then takes the key as absent.
[[nodiscard]] int header_real(const char *path, const char *key, const char *text, double unit,
                              real_range range, double *out, const char **end = nullptr);
// A real from a binary header's field: 1 when finite and within the range, else -1 after
// "ryzo: %s: header value %s = %g does not fit\n" (the caller takes the field as absent).
[[nodiscard]] int header_real_within(const char *path, const char *key, double value,
                                     real_range range);

// ---- sorting.cpp (in place, ascending by the comparison, not stable) -----------------------

void qsort_fast(void *base, size_t n, size_t size, int (*cmp)(const void *, const void *));
// Pivot and partition compare the ints by value; cmp orders only runs shorter than 7.
void qsort_fast_int(int32_t *base, size_t n, size_t size, int (*cmp)(const void *, const void *));
// Counting sort when the range is narrow for n, else qsort_fast_int.
void psort_fast_int(int32_t *base, size_t n, size_t size, int (*cmp)(const void *, const void *));

// ---- byteorder.cpp (lengths in bytes; turns and mirrors keep the caller's W and H) ---------

void swapbytes(void *buffer, size_t length);  // 16-bit: b0 b1 -> b1 b0
void swabw(void *buffer, size_t length);      // 32-bit: b0 b1 b2 b3 -> b3 b2 b1 b0
void swapwords(void *buffer, size_t length);  // 32-bit: b0 b1 b2 b3 -> b2 b3 b0 b1
void swapdwords(void *buffer, size_t length); // 64-bit: 32-bit halves exchanged
uint32_t swaw(uint32_t *word);                // 16-bit halves exchanged, new value returned
void swapbits(void *buffer, size_t length);   // bit order reversed in every byte
// Quarter turn: -90 counterclockwise as displayed, any other angle clockwise.
void rotate2(int16_t *image, int width, int height, int angle);
// -90 and 90: quarter turns as rotate2; any other angle: half turn.
void rotate4(int32_t *image, int width, int height, int angle);
void flip(int32_t *image, int width, int height, int axis); // 2: left-right, else top-bottom

// Multi-byte fields read from bytes at any alignment: native order (the caller swaps), little
// endian or big endian whatever the host.
inline int32_t load_i32(const unsigned char *p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline float load_f32(const unsigned char *p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint16_t load_le16(const unsigned char *p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t load_le32(const unsigned char *p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t load_le64(const unsigned char *p) {
    return load_le32(p) | (static_cast<uint64_t>(load_le32(p + 4)) << 32);
}
inline uint32_t load_be32(const unsigned char *p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
inline uint64_t load_be64(const unsigned char *p) {
    return (static_cast<uint64_t>(load_be32(p)) << 32) | load_be32(p + 4);
}

// ---- rectcut.cpp (cw x ch rectangle from (x0, y0) of a W x H image; outside gets fill) ----

void icut(const int32_t *src, int w, int h, int32_t *dst, int cw, int ch, int x0, int y0);
void intcut(const int32_t *src, int w, int h, int32_t *dst, int cw, int ch, int x0, int y0,
            int fill);
void ccut(const unsigned char *src, int w, int h, unsigned char *dst, int cw, int ch, int x0,
          int y0, int fill);
void scut(const uint16_t *src, int w, int h, uint16_t *dst, int cw, int ch, int x0, int y0,
          int fill);

// ---- beam_center_file.cpp (per-directory beam-centre file) --------------------------------

// Writes ".ryzo_beam_center" beside image_filename when the centre or directory changed.
void store_beam_position(double x, double y);
// Settles the centre of a new image: a pending command-line centre, else the file's centre
// when its sizes match, else x, y as given (-1, -1: unknown). Internal pixels.
void get_beam_position(double *x, double *y);
void get_beamfile(char *out, size_t cap); // the file's path ("" without image_filename)
// Far beyond any detector: a beam centre (internal pixels) farther out than this, or not a
// number, comes from a damaged file and is never taken, stored or drawn.
constexpr double MAX_CENTRE_PX = BEAM_RANGE_PX.hi;
[[nodiscard]] int beam_centre_usable(double x, double y); // 1: finite and within the bound
// "ryzo: SOURCE: beam centre X Y is not usable; ignored" on standard error, also in the message
// log when to_log is 1 (a centre typed into the Settings window).
void say_unusable_centre(const char *source, double x, double y, int to_log);

// ---- stats.cpp (image statistics) ---------------------------------------------------------

inline int n_ov_spots = 0; // overload groups of the current image
// The Statistics window's Box Size fields for cmass (0 when empty or no number); set by
// show_stats (views/stats_x.cpp); null: no window (stand-alone runs).
inline void (*cmass_box_hook)(int *bw, int *bh) = nullptr;
// The Magnify region's size in image pixels, kept by the Magnify window; cmass falls back on it.
inline int magnification_width = 0;
inline int magnification_height = 0;

// Minimum, maximum and mean of n values (codes included); the sigma above ryzo_zero only when
// *sigma is non-zero on entry (image_isigma in weak-data mode).
void istats(const int32_t *values, int64_t n, int *min, int *max, double *mean, float *sigma);
// n unsigned 16-bit values at the start of buffer widened in place to int32, with minimum,
// maximum, mean and the histogram (65537 entries, bin = value, entry 65536 = -1).
void istatsfast(int32_t *buffer, int64_t n, int *min, int *max, double *mean, int *hist);
// The same while reading n unsigned 16-bit values from the stream into out, block by block;
// fix (may be null) puts each block's bytes into host order first. -1 on a short read.
[[nodiscard]] int istatsfast_stream(input_stream &s, int32_t *out, int64_t n,
                                    void (*fix)(unsigned char *bytes, size_t length), int *min,
                                    int *max, double *mean, int *hist);
// Values start + k (k = 0..WINDOW_BINS - 1) of a block counted into window[k] by comparisons,
// for runs of faint values that would wait on one counter; returns how many lie outside.
constexpr int WINDOW_BINS = 8;
[[nodiscard]] int count_window_block(const int32_t *values, int len, int32_t start,
                                     uint32_t *window);

// Figures a reader takes while it writes an image's values, so that showing the image needs no
// pass of its own for them: minimum, maximum, exact sum and the count of each value from
// FIGURES_LOW to FIGURES_HIGH. They describe the n values at `values` exactly as the reader left
// them: the loading road forgets them wherever it changes values after the reader (scale, turn,
// flip, group sum, mask, log scale), every load starts without them, and the display takes them
// once, for the first picture of that load.
constexpr int FIGURES_LOW = -1000;
constexpr int FIGURES_HIGH = 65536;
struct value_figures {
    const int32_t *values = nullptr; // null: no figures
    int64_t n = 0;
    int32_t min = 0, max = 0;
    int64_t sum = 0;
    std::vector<int> counts; // counts[v - FIGURES_LOW]
    int64_t outside = 0;     // values below FIGURES_LOW or above FIGURES_HIGH
    bool in_use = false;     // the display is counting its histogram of these values now
};
inline value_figures reader_figures;
void figures_begin(value_figures &f);                               // no values yet
void figures_add(value_figures &f, const int32_t *values, int len); // the next len values
// The figures taken describe these n values (the reader wrote them all).
void figures_publish(value_figures &f, const int32_t *values, int64_t n);
void forget_reader_figures(); // the current image's values change or are replaced

// Pixels at or above limit, and groups of them (new unless a scanned neighbour is over).
void count_overloads(const int32_t *values, int width, int height, int limit, int *pixels,
                     int *groups);
void find_sigma(const int32_t *values, int64_t n, float *sigma); // sigma above ryzo_zero
[[nodiscard]] double isigma2(const int32_t *values, int width, int height, int x, int y);
[[nodiscard]] double isigma3(const int32_t *values, int width, int height, int x, int y,
                             int keep_small);
[[nodiscard]] double isigma4(const int32_t *values, int width, int height, int x, int y,
                             int keep_small);

// Value-weighted centre of the box of 2*(bw/2)+1 x 2*(bh/2)+1 pixels around (x, y), pixels
// outside the image left out; refined once around the rounded centre when that moved; a box
// summing to 0 leaves the point it was centred on.
void cmass(const int32_t *data, int width, int height, int x, int y, double *cx, double *cy,
           int bw, int bh);

// ---- convert.cpp (float to integer, never through an undefined cast) ----------------------

// Truncation toward zero, held to [low, high] (whole numbers within the int32 range; by default
// the whole range); NaN gives 0. Plots and overlays pass bounds far beyond any window and far
// inside int, so that a few converted positions add up without overflow.
[[nodiscard]] int32_t saturate_to_int32(double value, double low = -2147483648.0,
                                        double high = 2147483647.0);
// A position for X drawing requests, whose coordinates are 16-bit: truncated, held to
// +-X_COORD_LIMIT (room left for a line's width), NaN gives 0.
inline constexpr double X_COORD_LIMIT = 32000;
[[nodiscard]] int16_t clamp_to_x_coord(double value);

// ---- packed.cpp (CCP4 packed images) ------------------------------------------------------
// Readers refuse (message, -1) a size that is not positive or X x Y above the capacity given,
// in values. A stream reader reads head[head_pos..head_count) of the stream first, then its
// file. 16-bit readers leave bit patterns (predicted as signed 16-bit); the caller widens.
// Decoders return 1 when the data held every value, 0 when they ended early (the values past
// their end are decoded from zero bits: the image is incomplete).

inline constexpr size_t PACK_BLOCK = 16384; // residuals per writer block

// The bit stream alone in memory (HDF5 opaque data); bytes past nbytes read as zero bits.
[[nodiscard]] int unpack_long2(const unsigned char *bytes, size_t nbytes, int x, int y,
                               int32_t *out, size_t capacity);
[[nodiscard]] int v2unpack_long2(const unsigned char *bytes, size_t nbytes, int x, int y,
                                 int32_t *out, size_t capacity);
// The bit stream from the stream's position.
[[nodiscard]] int unpack_word(input_stream &s, size_t head_pos, int x, int y, uint16_t *out,
                              size_t capacity);
[[nodiscard]] int v2unpack_word(input_stream &s, size_t head_pos, int x, int y, uint16_t *out,
                                size_t capacity);
// Finds the identifier line, then decodes. None: "error: Could not find PACKIDENTIFIER.".
[[nodiscard]] int readpack_word_c(uint16_t *out, size_t capacity, input_stream &s,
                                  size_t head_pos);
// The ".pck" road: as readpack_word_c into out (sized X x Y first when allocate, else its size
// is the capacity); x, y get the size (0 when not found), identifier the last line read.
[[nodiscard]] int readpack_word_c_ryzo(std::vector<uint16_t> &out, bool allocate,
                                       input_stream &s, size_t head_pos, int &x, int &y,
                                       std::string &identifier);

// Writer state of one image: complete bytes not yet written, and the bits of the byte being
// filled (nbits < 8 between fields). Without fp every byte stays in bytes.
struct pack_writer {
    FILE *fp = nullptr;
    std::vector<unsigned char> bytes;
    uint64_t acc = 0;
    int nbits = 0;
    bool write_failed = false; // a write to fp came up short
};
int bits(const int32_t *residuals, int n); // n x the width of the largest magnitude
// Residuals of the block from pixel done on; returns the index of the last one written.
int diff_words(const uint16_t *values, int x, int y, int32_t *residuals, size_t done);
void pack_longs(pack_writer &w, const int32_t *values, int n, int width);
// One chunk of n (1..128, a power of two) residuals; null residuals end the stream.
void pack_chunk(pack_writer &w, const int32_t *residuals, int n, int width);
// Identifier line and bit stream of x * y values (taken as signed 16-bit) into w.
void pack_words(pack_writer &w, const uint16_t *values, int x, int y);
// Appends the packed image to the file. Cannot open: message, and exit 1 in batch, else -1;
// cannot write it all: message, -1.
int pack_wordimage_c(const uint16_t *values, int x, int y, const char *path);

// ---- format_table.cpp (one row per detector format) ----------------------------------------
// Detection (find_file_type), the loader's dispatch and its value scaling read this table; the
// rows stand in the order detection tries them. Adding a format: see formats/reader.hpp.

// What detection looks at once the first bytes are read.
struct detect_input {
    const char *path = "";
    const unsigned char *bytes = nullptr; // the first 512 bytes, then a zero byte
    const char *text = "";                // the same bytes as text, up to the first zero byte
};

struct format_row;
// Where the spots of a DENZO prediction file (features/denzo.cpp) fall on the format's images,
// from the file's x and y before the image's rotation and flips (height: the image's).
enum : int {
    DENZO_AXES_PLAIN,          // x, height - y
    DENZO_AXES_EXCHANGED,      // y, x
    DENZO_AXES_EXCHANGED_KEPT, // y, x; and marpck becomes 1, so later images keep that
    DENZO_AXES_RAXIS,          // y, height - x
};
// How a row's option, signature and name combine: 1 the file is of the row's format, 0 not,
// -1 refused (after a message).
using detect_rule = int (*)(const detect_input &in, const format_row &row);

struct format_row {
    int code = FMT_UNKNOWN; // FMT_*, kept in data_format
    const char *name = "";  // "Input is <name>.\n": with -verbose, and always for raw types

    // Detection. Raw element types (raw_bytes > 0) are forced by their option, or by a name
    // in suffixes (the packed road), before any byte is read; every other row is asked, in
    // table order, through its rule once the first 512 bytes are in the stream's head.
    detect_rule rule = nullptr;
    const int *option = nullptr;                         // the option that forces the format
    bool (*signature)(const detect_input &in) = nullptr; // the first bytes are the format's
    std::initializer_list<const char *> suffixes = {};   // names, letters in any case
    bool compressed_names = false;                       // ... also under compression_suffixes
    const char *said_by_bytes = nullptr;                 // standard error when the bytes tell
    const char *said_by_name = nullptr;                  // ... when the name tells

    // Loading (load_data_real). read gets the open stream, its head bytes first; the loader
    // closes the stream after it.
    int (*read)(const char *path, image_record &rec, input_stream &s) = nullptr;
    const char *read_error = nullptr;           // say_text format (the path); null: none
    void (*on_failure)() = nullptr;             // before that message
    void (*after)(image_record &rec) = nullptr; // after a good read
    bool scales = false; // the reader applies fscale and ioffset: the loader must not again
    bool frames = false; // multi-frame files: the read shows or hides the frame controls
    int denzo_axes = DENZO_AXES_PLAIN; // spot files' x and y on the images, DENZO_AXES_*

    // Raw element types.
    int raw_bytes = 0;              // bytes per value; 0 for a file format
    const char *raw_line = nullptr; // header line, "..., %d x %d pixels.\n" (width, height)
};

// The rows, in detection order.
[[nodiscard]] std::span<const format_row> format_rows();
// The row of a format code, or null.
[[nodiscard]] const format_row *format_row_for(int code);
// The HDF5 object listing in the Info window, unless stand-alone: raise 1 raises the window,
// 0 only refreshes it when it is shown.
void show_hdf5_listing(int raise);

// ---- detect.cpp (format detection) ----------------------------------------------------------

inline int pck_data = 0; // a name ending ".pck" was met; never cleared

// Sets data_format from the forcing options, the name and the first 512 bytes (kept in the
// stream's head bytes). -1: not recognised or fewer than 512 bytes.
[[nodiscard]] int find_file_type(const char *path, input_stream &s);
// Rules (format_row::rule). The option, then the signature, then the name (longer than the
// suffix); said_by_bytes or said_by_name is printed when the bytes or the name tell.
[[nodiscard]] int by_option_bytes_or_name(const detect_input &in, const format_row &row);
// The option, else the name when no option of a row with this rule is given: for the formats
// told by name alone, any of their options outranks every name.
[[nodiscard]] int by_option_or_unforced_name(const detect_input &in, const format_row &row);
// The CBF signature with -minicbf or a mini-CBF header convention (unless -cbf, -noryzocbf or
// -slowcbf), else -minicbf alone for a name of at least five characters.
[[nodiscard]] int minicbf_rule(const detect_input &in, const format_row &row);
// Unless -marccd: a .tif or .tiff name, or -tiff; big-endian TIFF bytes under a compressed
// TIFF name are refused.
[[nodiscard]] int tiff_rule(const detect_input &in, const format_row &row);
// Signatures (format_row::signature).
[[nodiscard]] bool smv_signature(const detect_input &in); // "{" and HEADER_BYTES
[[nodiscard]] bool cbf_signature(const detect_input &in); // "###CBF:" or the long form
// The HDF5 signature; else "Looks like HDF4 ..." for HDF4 bytes (never read), and false.
[[nodiscard]] bool hdf5_signature(const detect_input &in);
[[nodiscard]] bool raxis2_signature(const detect_input &in); // "R-AXIS2"
[[nodiscard]] bool raxis4_signature(const detect_input &in); // "RAXIS" or "R-AXIS4"
[[nodiscard]] bool marccd_signature(const detect_input &in); // little-endian TIFF
// Old Mar image plate: a plausible width (1..20000) as the first word, in either byte order.
[[nodiscard]] bool mar_signature(const detect_input &in);
// 1 when the name ends in .tif or .tiff (any case) and then a decompressor suffix: TIFF files
// are read only uncompressed.
[[nodiscard]] int compressed_tiff_name(const char *path);
// "ryzo: %s: compressed TIFF files are not supported (TIFF is read only uncompressed)\n"; -1.
int refuse_compressed_tiff(const char *path);
[[nodiscard]] int ishdf5(const void *bytes, size_t n); // HDF5 signature or "<HDF_UserBlock>"
[[nodiscard]] int ishdf4(const void *bytes, size_t n);
[[nodiscard]] int big_endian(); // 1 on a big-endian host
// Old Mar image-plate header (2400 bytes): byte order of the 25 words at 0..96 reversed;
// VAX F-floats at 40..96 made IEEE; 1 when distance and lambda look like IEEE values.
void swap_image_header(void *header);
void marimageheader_vax_to_native(void *header);
[[nodiscard]] int is_header_ieee(const void *header);

// ---- staged_output.cpp (outputs moved into place when complete) -----------------------------

// An output being written under a temporary name beside its final name; the temporary file
// is removed unless commit_output moved it into place.
struct staged_output {
    std::string path; // the final name
    std::string temp; // the name to write; empty once moved into place
    staged_output() = default;
    staged_output(const staged_output &) = delete;
    staged_output &operator=(const staged_output &) = delete;
    staged_output(staged_output &&o) noexcept : path(std::move(o.path)), temp(std::move(o.temp)) {
        o.temp.clear();
    }
    staged_output &operator=(staged_output &&o) noexcept {
        std::swap(path, o.path);
        std::swap(temp, o.temp);
        return *this;
    }
    ~staged_output();
};
// Creates an empty temporary file beside path (mode as a plain create); 1, or -1 (no message)
// when none can be made there.
[[nodiscard]] int stage_output(const char *path, staged_output &out);
// Moves the finished temporary file to its name: replacing what is there, or (replace false)
// never, not even a file that appeared meanwhile. 1; 0 when the name was taken; -1 after a
// message.
[[nodiscard]] int commit_output(staged_output &out, bool replace);

// ---- load_data.cpp (the loading pipeline) -------------------------------------------------

inline int fastsmv = 0;     // the SMV reader took the statistics while widening
// A batch copy to a plain 16-bit SMV file needs the file's unsigned 16-bit values as they are:
// with smv_words_wanted set, the SMV reader keeps them in smv_words (host order) instead of
// widening them into idata and counting them; idata and the statistics are then left unset.
inline bool smv_words_wanted = false;
inline std::vector<uint16_t, default_init_allocator<uint16_t>> smv_words; // such a load's values
// The reader of this load knows its image is incomplete (data cut short, fewer values decoded
// than pixels) or not the image at all; batch runs then fail the load, the viewer warns.
inline int image_incomplete = 0;
// A reader that has said its failure whole, in one line, sets this (the HDF5 data set picked
// in the Info window that can not be read): the loader prints no read_error line after it.
// Cleared before every read.
inline int failure_said_whole = 0;
inline int total_slabs = 1; // frames in the current multi-frame file
inline int twotheta_vertical = 0; // 1: the two-theta axis is vertical (interactive runs)
// The viewer has refused a directory once, raising its Load window; later ones are only said.
// Each viewer start clears it.
inline int directory_refused_once = 0;
// Window effects of the loader, set by the interactive shell; null in batch runs.
// load_window_hook and info_text_hook: shell/window_helpers.cpp; group_frame_hook:
// shell/init_ryzo.cpp.
inline void (*load_window_hook)() = nullptr;                    // raise the Load window
// Called between the frames of a group read, so that the viewer can serve its windows and
// socket during a long read: 1 reads on, 0 ends the group with the frames read so far (the
// viewer was asked for another image). Null in batch runs.
inline int (*group_frame_hook)() = nullptr;
inline void (*info_text_hook)(const char *text, int raise) = nullptr; // Info window text
// A file a batch run has read an image from, with its identity (the same file by any name).
struct file_read {
    std::string name;
    file_identity file;
};
// Every file a conversion run has read (the input, the members of a frame group, a pixel
// mask), kept while remember_files_read is set: a picture output must be none of them. The
// viewer keeps no list.
inline bool remember_files_read = false;
inline std::vector<file_read> files_read;
// The name under which this run read the file that output names, or null when it read none.
[[nodiscard]] const char *output_read_before(const char *output);

// One file (load_data_real) or, with ngroups >= 2, a group of consecutive files summed.
// 1, or -1 after the failure was reported.
[[nodiscard]] int load_data(const char *path, image_record &rec);
[[nodiscard]] int load_data_real(const char *path, image_record &rec);
// The raw road of the element type data_format names (a raw row of the format table): -skip,
// then image_width x image_height values, or the packed stream of a ".pck" name.
[[nodiscard]] int read_raw(const char *path, image_record &rec, input_stream &s);
[[nodiscard]] double steady_seconds(); // a steady clock, seconds (the -time lines)
// Grows values to hold at least n, never shrinking them: 1. n above MAX_IMAGE_PIXELS, or memory
// short: "Error: not enough memory for N bytes", the buffer freed, -1. For pixel_vector,
// std::vector of int32_t or unsigned char, and smv_words.
template <class V> [[nodiscard]] int grow_values(V &values, int64_t n);
[[nodiscard]] int alloc_idata(int64_t n); // mar.idata holds at least n values (grow only)
// Geometry of an image whose file does not give it. The record holds them as floats (the same
// values as the float literals; load_data.cpp checks).
inline constexpr double DEFAULT_DISTANCE_MM = 100.0;
inline constexpr double DEFAULT_WAVELENGTH_A = 1.5418;
inline constexpr double DEFAULT_PIXEL_MM = 0.0707;
inline constexpr double MAR_PIXEL_MM = 0.15; // old Mar image plates, when nothing else gives one
// What a file did not give (0): the defaults above.
void apply_geometry_defaults(image_record &rec);
// Asks the kernel to back a large, not yet touched buffer with huge pages: filling a frame of
// tens of megabytes otherwise costs more in page faults than in reading.
void advise_huge_pages(void *p, size_t bytes);
void apply_pixel_mask(int32_t *values, const unsigned char *mask, int64_t n);
void lin_to_log(int32_t *values, int64_t n); // sign(v) * rint(5561.56 * ln(2|v|))
void logfuji(const uint16_t *in, int32_t *out, int64_t n);

// ---- smv.cpp (SMV reader and header keys) ---------------------------------------------------

inline constexpr size_t SMV_HEADER_SIZE = 81024;
inline char smv_header[SMV_HEADER_SIZE] = {}; // SMV keyword header as read or made fresh
inline int init_beam_pos = 0;                 // the current file's header gave a beam centre

[[nodiscard]] int read_smv_file(const char *path, image_record &rec, input_stream &stream);
int parse_line(const char *line, char *key, char *value);     // KEY=value; (256-byte outputs)
int parse_line_pck(const char *line, char *key, char *value); // KEY value
void remove_lt_white(char *text); // leading white space and trailing blanks removed
void make_smv_header();           // fresh 512-byte header for image_width x image_height
void puthd(const char *key, const char *value, char *header); // adds key=value; before "}"
void gethd(const char *key, char *out, const char *header);   // last value of key, or ""
// Removes every line before "}" whose key is key as the reader reads keys: white space
// dropped, letters in any case.
void drophd(const char *key, char *header);
// Sets key=value: every line of the key (as drophd finds them) gives way to one new line.
void sethd(const char *key, const char *value, char *header);
// Closes and pads to a multiple of block, writes HEADER_BYTES; returns the padded length.
int padhd(char *header, int block);

// ---- series.cpp (file series and frame groups) ----------------------------------------------

inline int ngroups_read = 0; // frames summed by the last group load; 0 otherwise

std::string next_name(const std::string &name, int step); // next (step 1) or previous frame
void next(char *name, int step);                          // in place, 1024-byte buffer
// The last digit run stepped, a decompressor's suffix not searched: 1, or 0 without digits.
int nextold(char *text, int step);
[[nodiscard]] int isalldigits(const char *text);
[[nodiscard]] int get_frame_number(const char *name); // up to 4 digits before the extension
void ryzo_sum_data(int32_t *sum, const int32_t *values, int64_t n); // wraps like int32
// Frames one group sums at most: each is a whole read, and the viewer answers nothing meanwhile.
inline constexpr int MAX_GROUP_FRAMES = 10000;
// A group size as asked (option, socket, Files field): below 1 it is 1, above the cap the cap,
// with a message.
[[nodiscard]] int group_size(long long n);
[[nodiscard]] int alloc_tmp_mar_idata(int64_t n);
[[nodiscard]] int ispredfilename(const char *name); // .ryz (also compressed) or .x
char *strlcase(char *out, const char *text);
void strinc(char *text, int step);
void strrint(char *out, const char *text); // the last digit run, as nextold finds it

// ---- coords.cpp (internal pixel frame <-> user, window and resolution) --------------------
// The user frames follow scan_origin_px/_mm and fast_scan_px/_mm; a bad origin code or a null
// output stores nothing.

// View state the window conversions read: the Image window's picture (scale and where it
// starts in the drawing area) and the Magnify window's layout. The views set them.
inline constexpr double default_scale_factor = 1.0;
inline double scale_factor =
    default_scale_factor;           // scale of the picture (weak-data values below 1)
inline int image_xpos = 0;          // top-left of the picture in the drawing area, pixels
inline int image_ypos = 0;
inline int magnifyWindow_width = 0; // the Magnify drawing area, pixels
inline int magnifyWindow_height = 0;
inline int mag_xpos = 0;            // the image pixel at the Magnify window's centre
inline int mag_ypos = 0;
inline int v_mag_width = 0;         // Values mode: value columns and rows shown
inline int v_mag_height = 0;
inline int offset_x = 0;            // Values mode: grid offsets, pixels
inline int offset_y = 0;
inline int magnify_font_width = 0;  // Values mode: character cell of the value font
inline int magnify_font_height = 0;
inline int ndigits = 6;             // Values mode: characters per value

void ryzo_to_px(double *px, double *py, double x, double y);
void px_to_ryzo(double *x, double *y, double px, double py);
void ryzo_to_mm(double *xmm, double *ymm, double x, double y); // pixel centres, pixelsize mm
// The same in pixels of pixel_mm (a header's own pixel size rather than the setting's).
void ryzo_to_mm_at(double *xmm, double *ymm, double x, double y, double pixel_mm);
void mm_to_ryzo(double *x, double *y, double xmm, double ymm); // pixelsize <= 0 taken as 0.1
double my_hypot(double a, double b);
double degtorad(double degrees);
// d-spacing, Angstrom, at (dx, dy) internal pixels from the beam centre; 9999 at the beam, 0
// off the curved detector's range.
double xy_to_resolution(double dx, double dy);
[[nodiscard]] int point_inside_detector2(int x, int y); // within half an image of it
// Image window (scale_factor taken in single precision, rounding ties to even): the image
// pixel under a window position, the fractional position, and a pixel's window position.
void xy_to_xy(int wx, int wy, int *x, int *y);
void xy_to_xy_d(int wx, int wy, double *x, double *y);
void i_xy_to_xy(int x, int y, int *wx, int *wy);
// Magnify window: the image position under a window position and a pixel's window position
// (its cell's upper-left corner) in Pixels mode; a value's text position in Values mode.
void m_xy_to_xy(double *x, double *y, double wx, double wy);
void mm_xy_to_xy(double *wx, double *wy, double x, double y);
void mmv_xy_to_xy(double *wx, double *wy, double x, double y);

// ---- splines.cpp (cubic spline and least-squares line, single precision) -----------------

// Coefficients so that s(u) = y[i] + b[i] t + c[i] t^2 + d[i] t^3, t = u - x[i], x rising.
void spline(int n, const float *x, const float *y, float *b, float *c, float *d);
// s(u); below x[0] the first interval's cubic, from x[n-1] on the last knot's.
double seval(int n, const float *x, const float *y, const float *b, const float *c,
             const float *d, double u);
void lsq(int n, const float *x, const float *y, float *slope, float *intercept);
