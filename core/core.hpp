// Core of ryzo: the image record, the settings every subsystem shares, and the prototypes of
// start-up, loading and the shared helpers. Sections are headed by the source file that
// defines what follows. Globals are process-wide and initialised again by init_argc_argv.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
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

// One image: the header block followed by its buffers. The first four buffers only grow.
struct image_record : mar_header {
    std::vector<unsigned char> cdata;        // display pixels of the whole image, full size
    std::vector<unsigned char> cdata_scaled; // display pixels of the scaled picture
    std::vector<int32_t> idata;              // the image, 32-bit signed, row by row from the top
    std::vector<int32_t> idata_reduced;      // reduced image values (zoom-out filters)
    std::vector<int32_t> raw_idata;          // copy of idata before background subtraction
};

inline image_record mar;     // the current image
inline image_record tmp_mar; // scratch record for the further frames of a group

// Pixel codes in idata.
inline constexpr int32_t PIXEL_MASKED = -1; // mask byte 1, or a detector's all-ones marker
inline constexpr int32_t PIXEL_BAD = -2;    // any other non-zero mask byte

// Sentinels.
inline constexpr int NOT_SET = -9999;            // contrast limits, HDF5 values not found
inline constexpr double NOT_GIVEN = -1000.0;     // command-line beam centre not given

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
inline int image_imin = 0, image_imax = 0; // statistics of the current image
inline double image_iavg = 0;
inline float image_isigma = 0;        // sigma above ryzo_zero; 0 means not yet known
inline int image_up = 0;              // an image has been shown
inline int32_t *data_ptr = nullptr;   // the current image's values (mar.idata)

// ---- input stream (stream.cpp) ------------------------------------------------------------

// The open input of one read: a plain file or the output of a decompressor child process.
// Format detection reads the first bytes into `held`; readers continue after them.
struct input_stream {
    FILE *fp = nullptr;               // the stream, or none once closed
    int kind = 0;                     // 1 plain file, 2 decompressor pipe
    unsigned char held[513] = {};     // bytes already read by detection, plus a zero byte
    int held_count = 0;               // valid bytes in held (0, or 512 after detection)
    int fd = -1;                      // raw descriptor for direct input; always -1
    long child_pid = -1;              // decompressor process, kind 2
    input_stream() = default;
    input_stream(const input_stream &) = delete;
    input_stream &operator=(const input_stream &) = delete;
    ~input_stream();                  // closes what is still open
};

// ---- entry.cpp ------------------------------------------------------------------------------

int ryzo_main(int argc, char **argv); // main's body: pre-scan, mode choice

// ---- batch.cpp (the batch modes, run straight through; each ends the process) -----------

[[noreturn]] void run_peak_search_mode(int argc, char **argv);
[[noreturn]] void run_header_mode(int argc, char **argv);
[[noreturn]] void run_conversion_mode(int argc, char **argv);
// The picture half of the conversion (TIFF or JPEG of the loaded image); render/sa_picture.cpp.
[[noreturn]] void sa_convert_picture(const char *input, const char *output, int is_tiff);

// ---- strings.cpp (string and path helpers; in place unless a result is returned) ----------

void strbase(char *path);  // keeps the name after the last "/" up to its first "."
void strbase2(char *path); // keeps the name after the last "/", extensions included
void strdir(char *path);   // directory part: runs of "/" reduced, cut at the last "/"
std::string mydirname(const char *path); // "." without "/", "/" for /x, else before last "/"
void strext(char *path);   // the extension, after dropping one .Z, .gz, .bz and .bz2
// "~", "~/x", "~user/x": the home directory put in front. Unknown user: message, unchanged.
int expand_tilde(std::string &path);
// As above in the caller's buffer of cap bytes; -1 (text unchanged) when the result won't fit.
int expand_tilde(char *path, size_t cap);
[[nodiscard]] int isfile(const char *path);      // 1: non-empty name, opens for reading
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
void j_func(const char *a, const char *b, std::string &out1, std::string &out2);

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

// ---- rectcut.cpp (cw x ch rectangle from (x0, y0) of a W x H image; outside gets fill) ----

void icut(const int32_t *src, int w, int h, int32_t *dst, int cw, int ch, int x0, int y0);
void intcut(const int32_t *src, int w, int h, int32_t *dst, int cw, int ch, int x0, int y0,
            int fill);
void ccut(const unsigned char *src, int w, int h, unsigned char *dst, int cw, int ch, int x0,
          int y0, int fill);
void scut(const uint16_t *src, int w, int h, uint16_t *dst, int cw, int ch, int x0, int y0,
          int fill);
