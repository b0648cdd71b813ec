// Rendering and image output: histogram and automatic contrast, colour maps, value-to-pixel
// mapping, display buffers, zoom-out filter choice and the picture and image writers.
#pragma once

#include "core/core.hpp"

#include <iterator>

// ---- histogram.cpp (value histogram) -------------------------------------------------------

// A histogram of 65537 bins under the mapping bin = rint((v + offset) * factor); the value of
// bin b is b / factor - offset. The counter past the last bin is never counted into.
inline constexpr int HIST_BINS = 65537;
inline int ihist_data[HIST_BINS + 1] = {};  // the current image
inline double ihist_offset = 0.0;           // mapping of ihist_data
inline double ihist_factor = 1.0;
inline int mhist_data[HIST_BINS + 1] = {};  // the Magnify region
inline double mhist_offset = 0.0;
inline double mhist_factor = 1.0;
inline int ihist2_data[HIST_BINS + 3] = {}; // rectangle histograms of ihist2
inline int *hist_data = ihist_data;         // the histogram the Line window shows
inline double hist_offset = 0.0;            // working mapping, set by every ihist call
inline constexpr double default_hist_factor = 1.0;
inline double hist_factor = default_hist_factor;
inline int magnify_imin = 0; // range of the last ihist2 rectangle: minimum
inline int magnify_imax = 0; // maximum

[[nodiscard]] int ihist(const int32_t *values, int count, int *hist);
void ihist2(const int32_t *values, int width, int height, int x0, int y0, int x1, int y1,
            int *hist, int nbins);
void ihistL2(const int32_t *values, int count, int *hist);
void ihistL3(const int32_t *values, int count, int *hist, int offset);
void ihistL3_old(const int32_t *values, int count, int *hist, int offset);
void ihistL4(const int32_t *values, int count, int *hist);
void ihistL4_old(const int32_t *values, int count, int *hist);
void ihistL5(const int32_t *values, int count, int *hist);
void get_histogram_end(int begin, int end, int *out_end);
void get_histogram_begin(int begin, int end, double *out_begin);

// ---- contrast.cpp (automatic contrast) -----------------------------------------------------

// Called by calculate_hist outside stand-alone runs with the new window and whether the
// weak-data switch changed, so the windows can show them; set by shell/window_helpers.cpp,
// none in batch runs.
inline void (*contrast_shown_hook)(int begin, int end, int weak_data_changed) = nullptr;

void calculate_hist(image_record &record, int cap, int force, double mean);
[[nodiscard]] int get_hist_end(int *hist, int nbins, double fraction);
[[nodiscard]] int get_hist_begin(int *hist, int nbins);
[[nodiscard]] int get_hist_end2(int *hist, int nbins);
void hist_stats(const int *hist, int nbins, float *below, float *above);

// ---- colormap.cpp (colour maps) ------------------------------------------------------------

// One colour cell in the layout of an X colour record: pixel, 16-bit channels, flags.
struct color_cell {
    unsigned long pixel = 0;
    unsigned short red = 0, green = 0, blue = 0;
    char flags = 0; // 7: red, green and blue in use
    char pad = 0;
};
// A window picture as read back from the X server: pixel values in host order, row by row.
struct window_picture {
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
};
inline uint32_t picture_pixel(const window_picture &pic, int x, int y) {
    return pic.pixels[(size_t)y * pic.width + x];
}
inline constexpr int MAX_COLORS = 1024;
inline color_cell colors[MAX_COLORS] = {};   // colour index i is entry i
inline unsigned long pixels[MAX_COLORS] = {}; // pixel values of the allocated cells
inline double c_red[MAX_COLORS] = {};         // channels of the finished ramp (colour-bar drag)
inline double c_green[MAX_COLORS] = {};
inline double c_blue[MAX_COLORS] = {};

// The colour maps (colorflag holds the code), one row each in the Control window's order, top
// to bottom: everything about a map that needs no X. The Control window's toggles (their
// widgets are the X side, color_map_toggles in render_x.hpp, row for row), the -colors option,
// the socket's colors command, the ramp, the overload and underload colours and the numbers
// over the Magnify pixels all read the row, so a new map is a new row (and its ramp routine).
inline constexpr int COLOR_MAP_HEAT = 0;
inline constexpr int COLOR_MAP_GRAY = 1;
inline constexpr int COLOR_MAP_RAINBOW = 2;
struct rgb16 {
    unsigned short red = 0, green = 0, blue = 0;
};
// Fixed colours a row names; fixed_colour_pixel (render_x.hpp) gives their pixels.
enum fixed_colour : int { FIXED_BLACK, FIXED_RED, FIXED_GREEN, FIXED_YELLOW };
// A map's channels of colour index i of n before the contrast curve and the fixed ends: a is
// alpha and g igamma, in single precision; real_steps asks for the read-only visuals' form
// where a map has one (Heat: real-valued steps).
using ramp_routine = void (*)(int i, int n, float a, float g, bool real_steps, color_cell &cell);
struct color_map_entry {
    const char *name = "";                 // toggle caption, -colors and socket word
    int code = 0;                          // colorflag; also the toggle's userData
    const char *toggle_name = "";          // the Colormap toggle's widget name
    ramp_routine ramp = nullptr;           // the channels
    bool contrast_curve = false;           // the curve alpha / 1.3 then reshapes them
    rgb16 top;                             // the top index (the contrast maximum)
    bool black_bottom = false;             // index 0 becomes black
    rgb16 over;                            // overloaded values
    fixed_colour underload = FIXED_RED;    // underloaded values
    fixed_colour magnify_text = FIXED_RED; // small numbers over enlarged Magnify pixels
    const char *store_debug = "";          // -debug line: its overload colour stored
};
void gray_ramp(int i, int n, float a, float g, bool real_steps, color_cell &cell);
void heat_ramp(int i, int n, float a, float g, bool real_steps, color_cell &cell);
void rainbow_ramp(int i, int n, float a, float g, bool real_steps, color_cell &cell);
// clang-format off
inline constexpr color_map_entry color_maps[] = {
    // White to black, alpha in its own formula.
    {.name = "Gray", .code = COLOR_MAP_GRAY, .toggle_name = "toggleButton_Color_Gray",
     .ramp = gray_ramp, .top = {0, 0, 0}, .over = {65535, 65535, 0}, .underload = FIXED_RED,
     .magnify_text = FIXED_RED, .store_debug = "XStoreColors4\n"},
    // Black, red, yellow, white.
    {.name = "Heat", .code = COLOR_MAP_HEAT, .toggle_name = "toggleButton_Color_Heat",
     .ramp = heat_ramp, .contrast_curve = true, .top = {65535, 65535, 65535},
     .black_bottom = true, .over = {0, 0, 65535}, .underload = FIXED_GREEN,
     .magnify_text = FIXED_BLACK, .store_debug = "XStoreColors2\n"},
    // Black, blue, green, yellow, red.
    {.name = "Rainbow", .code = COLOR_MAP_RAINBOW, .toggle_name = "toggleButton_Color_Rainbow",
     .ramp = rainbow_ramp, .contrast_curve = true, .top = {65535, 0, 0}, .black_bottom = true,
     .over = {0, 65535, 0}, .underload = FIXED_YELLOW, .magnify_text = FIXED_BLACK,
     .store_debug = "XStoreColors3\n"}};
// clang-format on
inline constexpr int COLOR_MAP_COUNT = (int)std::size(color_maps);
// The row of that code in color_maps, or -1.
constexpr int color_map_row(int code) {
    for (int k = 0; k < COLOR_MAP_COUNT; k++)
        if (color_maps[k].code == code) return k;
    return -1;
}
// The map of that code, or null.
[[nodiscard]] const color_map_entry *color_map_by_code(int code);
// The map of that code; Gray for a code of no map.
[[nodiscard]] const color_map_entry &color_map_or_gray(int code);
// The map a -colors word names: its name in any case, or "grey"; null for any other word.
[[nodiscard]] const color_map_entry *color_map_named(const char *word);
// Fills colors[0..n-1] with the ramp of the map whose code is flag (nothing of the colours for
// a code of no map); on a read-only visual it hands over to init_colors_truecolor.
void init_colors(color_cell *cells, int n, const unsigned long *cell_pixels, int flag,
                 double curve_alpha, double gamma);
// The same ramp for read-only visuals: real-valued steps where the map has them, each pixel
// composed from its channels by compose_pixel_hook (set by install_pixel_composer,
// render/colormap_x.cpp; without it the pixel is the index).
void init_colors_truecolor(color_cell *cells, int n, int flag, double curve_alpha,
                           double gamma);
inline void (*compose_pixel_hook)(color_cell *cell) = nullptr;
[[nodiscard]] double stretch(int n, double from, double to, double x);
[[nodiscard]] double interp_index(const double *table, int n, double x);

// ---- pixel_mapping.cpp (value-to-pixel mapping) --------------------------------------------

// Visual state used by the mapping and the writers; the visual choice sets it.
inline int bytes_per_pixel = 1;          // 1, 2 or 4 bytes per display pixel
inline int readonly_visual = 0;          // 1: StaticGray, StaticColor or TrueColor cells
inline int swap_pixel_bytes = 0;         // 1: the X server's byte order differs from ours
inline unsigned long ovf_pixel = 0;      // pixel of overloaded values
inline unsigned long unf_pixel = 0;      // pixel of underloaded values

void data_to_pixel(const int32_t *values, unsigned char *out, int width, int height, int min,
                   int max, const unsigned long *cell_pixels, int n);
void data_to_pixel_magnify(const int32_t *values, unsigned char *out, int width, int height,
                           int min, int max, const unsigned long *cell_pixels, int n);
void data_to_pixel_t8(const int32_t *values, unsigned char *out, int width, int height,
                      int min, int max, int n);
void data_to_pixel_t16(const int32_t *values, unsigned char *out, int width, int height,
                       int min, int max, int n);
void data_to_pixel_t24(const int32_t *values, unsigned char *out, int width, int height,
                       int min, int max, int n);
void data_to_pixel_t8_double(const int32_t *values, unsigned char *out, int width, int height,
                             int n, double min, double max);
void data_to_pixel_t16_double(const int32_t *values, unsigned char *out, int width, int height,
                              int n, double min, double max);
void data_to_pixel_t24_double(const int32_t *values, unsigned char *out, int width, int height,
                              int n, double min, double max);
void data_to_pixel_t8_padsmooth(const int32_t *values, unsigned char *out, int width,
                                int height, int min, int max, int n);
void data_to_pixel_t16_padsmooth(const int32_t *values, unsigned char *out, int width,
                                 int height, int min, int max, int n);
void data_to_pixel_t24_padsmooth(const int32_t *values, unsigned char *out, int width,
                                 int height, int min, int max, int n);

// ---- display_buffers.cpp (display buffers) -------------------------------------------------

inline int imageWindow_width = 600;  // the Image window's drawing area, pixels
inline int imageWindow_height = 600;

// Sizes mar's cdata, idata_reduced and cdata_scaled for a width x height image; fit 1 sizes
// the scaled buffer for the window-fit scale, 0 for scale_factor. 1, or -1 without memory.
[[nodiscard]] int alloc_cdata(int width, int height, int fit);
// Frees those three buffers and forgets the sizes they were made for, so that the next
// alloc_cdata starts afresh as at program start.
void release_display_buffers();

// ---- zoom_filter.cpp (zoom-out filter choice) ----------------------------------------------

// Reduced size of one side at a scale: rint(side * scale) in single precision, at least 1.
[[nodiscard]] int reduced_size(int side, float scale);
// Odd box width for a scale: z_filter2 rounds 1 / scale, z_filter3 rounds it up one more.
[[nodiscard]] int zoom_box_width(double scale, int for_z_filter3);
// Box-filters values and maps them to display pixels in out (out_w x out_h x bytes_per_pixel).
void z_filter2(const int32_t *values, int width, int height, unsigned char *out, double scale);
// Reduces values into out (out_w x out_h 32-bit values; 1/32 units in weak-data mode).
void z_filter3(const int32_t *values, int width, int height, int32_t *out, double scale);

// ---- picture.cpp (picture composition without X) ---------------------------------------

inline int new_width = 0;  // size of the scaled picture: width
inline int new_height = 0; // height

// Subsamplers: rows and columns floor(i / scale + 0.5) of src into a rint(width * scale) x
// rint(height * scale) dst (single precision, at least 1). 0, or -1 after a message for a
// scale outside (0, 1] or a side above 16384 (dst left as it was).
int czoom(const unsigned char *src, int width, int height, unsigned char *dst, double scale);
int szoom(const uint16_t *src, int width, int height, uint16_t *dst, double scale);
int izoom(const uint32_t *src, int width, int height, uint32_t *dst, double scale);
int izoomjunk(const int32_t *src, int width, int height, int32_t *dst, double scale);
// The scale that fits a width x height image into the Image window, in thousandths, >= 0.01.
[[nodiscard]] float fitted_scale(int width, int height);
// A picture side at scale s: rint(side * s) in single precision, at least 1.
[[nodiscard]] int picture_side(int side, float s);
// Zoom in: output pixel (x, y) is source pixel (floor(x / s), floor(y / s)) of bytes_per_pixel
// bytes. 1, or -1 for an empty picture.
int zoom_in(const unsigned char *src, int width, int height, unsigned char *dst, int out_w,
            int out_h, float s);
// The picture of mar at scale s (new_width x new_height set by the caller) from its full-size
// pixels data: data itself, or mar.cdata_scaled made by the zoom-in map, a reduction filter
// or a subsampler. Null when the scaled buffer cannot be had.
const unsigned char *compose_picture(const unsigned char *data, int width, int height, float s);
// Read-only visuals: maps the whole image (scale >= 1) or reduces its values into
// mar.idata_reduced for compose_picture to map.
void scale_image_truecolor();

// ---- show_values.cpp (showing an image: the steps before the picture) ----------------------

inline int inside_bgsub_Callback = 0; // a Background window operation is running

// The two status lines: mean, sigma (0: not computed; NaN counts as computed) or maximum, and
// the overload count with its groups ("3 Overflows (1 Spot)").
[[nodiscard]] std::string overload_status_line(double mean, float sigma, int imax, int overloads,
                                               int groups);
// ryzo_zero for the current image: -1 for negative values, values or an overload threshold
// above 65535, or HDF5 data; else 0; unless fixed by the user.
[[nodiscard]] int gap_level();
// Pixel mask, log scale (unless a background operation runs), statistics, gap level, overload
// count with the status line, header text, automatic contrast, image_up.
void show_image_values(image_record &rec, int force);

// ---- tiff_writer.cpp (TIFF writers) --------------------------------------------------------

// Owner of an open libtiff file (TIFFClose); the TIFF reader holds its file by it too.
struct tiff; // libtiff's TIFF
struct tiff_closer {
    void operator()(tiff *t) const;
};
using tiff_handle = std::unique_ptr<tiff, tiff_closer>;

// The writers report their own failures and return 1, or -1 when the file is incomplete.
int tiffout_standalone(const unsigned char *indices, int width, int height, const char *path);
// With fd >= 0 into that descriptor's file (a copy of it is closed), else into path.
int tiffout_standalone32(const int32_t *values, int width, int height, const char *path,
                         int fd = -1);
// A window picture through the pixel-to-RGB table: 8-bit palette on one byte per pixel with
// read/write cells, else RGB with a filler sample. Into fd (a new file the caller made; the
// writer closes a copy) when fd >= 0, else into path. 1, or -1 after a message.
int tiffout(const window_picture &pic, const color_cell *table, const char *path, int fd = -1);

// ---- jpeg_writer.cpp (JPEG writer) ---------------------------------------------------------

// Writes a colour-index picture as JPEG through the colour table; path "stdout" writes to
// standard output; into out when given (the caller closes it; path names it in messages).
// Library errors are reported and end the write, never the program: 1 or -1.
int write_jpeg_data_standalone(const unsigned char *indices, int width, int height,
                               const char *path, FILE *out = nullptr);
// A window picture, each row turned into RGB by fill_image_buffer; into out when given (the
// caller closes it), else into path ("stdout": standard output). 1 or -1.
int write_jpeg_data(const window_picture &pic, const color_cell *table, const char *path,
                    FILE *out = nullptr);
void fill_image_buffer(const window_picture &pic, const color_cell *table, unsigned char *row,
                       int width, int y);

// ---- pixel_rgb_table.cpp (pixel-to-RGB table) ----------------------------------------------

inline constexpr int PIXEL_RGB_ENTRIES = 65536;
inline std::vector<color_cell> pixel_rgb_table; // one entry per pixel value, for one save
// The five constant colours in this order: black, white, red, green, yellow; their pixels
// are set when the colour cells are allocated.
inline color_cell const_colors[5] = {{0, 0, 0, 0, 7, 0},
                                     {0, 65535, 65535, 65535, 7, 0},
                                     {0, 65535, 0, 0, 7, 0},
                                     {0, 0, 65535, 0, 7, 0},
                                     {0, 65535, 65535, 0, 7, 0}};

// Enters the constant colours and the colour table into table (65536 entries).
void setup_ps_colors(color_cell *table);

// Channel masks and shifts of the visual, used by make_rgb.
inline unsigned long red_mask = 0;
inline unsigned long green_mask = 0;
inline unsigned long blue_mask = 0;
// The colour of a StaticGray, StaticColor or TrueColor pixel from the visual's masks into
// rgb[0..2], rgb[3] = 255. rescale: each channel stretched to 0..255; swap: the pixel's bytes
// first put in our order when the server's differs.
void make_rgb(uint32_t pixel, unsigned char *rgb, int rescale, int swap);

// The colour of pixel value p through the pixel-to-RGB table (high bytes of its channels) or,
// on StaticGray, StaticColor and TrueColor visuals, from the pixel itself (make_rgb); rgb[3] is
// the filler: 255 from make_rgb, else 0. Pixels beyond the table are black.
void picture_rgb(uint32_t p, const color_cell *table, unsigned char *rgb);
// The picture is written in colour indices with a 256-entry colour map (one byte per pixel,
// read/write cells of a GrayScale or PseudoColor visual), else in RGB.
[[nodiscard]] bool picture_indexed();

// ---- postscript.cpp (PostScript writer) ----------------------------------------------------

// One EPS page of the picture into fp (left open), level ps_level, in colour indices or RGB
// (picture_indexed). 0, or -1 after a message (wider than 8192, no memory). title is the
// image's path; control characters in it are written as '?'.
int psout(const window_picture &pic, const color_cell *table, FILE *fp, const char *title);
int psout_truecolor(const window_picture &pic, const color_cell *table, FILE *fp,
                    const char *title);
int psout_level2(const window_picture &pic, const color_cell *table, FILE *fp, const char *title);
int psout_level2_truecolor(const window_picture &pic, const color_cell *table, FILE *fp,
                           const char *title);
// RunLengthDecode data of n bytes; returns the bytes before the end byte 128 that follows them.
// out holds at least 2 n + 2 bytes.
int runlenencode(unsigned char *out, const unsigned char *in, int n);
// ASCII85Decode text of n bytes with the closing ~>; returns its length. out holds at least
// (n + 3) / 4 * 5 + 2 bytes.
int ascii85encode(unsigned char *out, const unsigned char *in, int n);

// ---- save_output.cpp (Save window without X) -------------------------------------------

inline constexpr size_t MAX_SAVE_PATH = 1023; // longest output path

// The last Line-window profile: samples along a line (start, end) or around a circle (centre,
// radius in x2), band width and over-sampling factor. The Line window fills it.
struct line_profile {
    int n = 0;                 // samples in use
    int x1 = 0, y1 = 0;        // start point or centre, whole pixels
    int x2 = 0, y2 = 0;        // end point, or radius in x2
    int width = 1;             // band width, pixels
    int interp = 1;            // over-sampling factor
    std::vector<float> data;   // the samples
};
inline line_profile line_struct;

// Directory field (trailing white space dropped, "/" added unless it ends in one; empty: the
// working directory) and File field. 1, or -1 after a message (no name, over MAX_SAVE_PATH).
[[nodiscard]] int build_save_path(const char *dir, const char *file, std::string &path);
// Window (0 Image, 1 Magnify, 2 Line) and format (0 ASCII, 1 Binary, 2 PostScript, 3 TIFF,
// 4 JPEG) checked before anything is opened; Binary is for the Image only. 1 or 0 (reported).
[[nodiscard]] int save_choice_ok(int window, int format);
// A new file at path, opened for writing; an existing name (a link too) is refused. Null after
// a message through text.
[[nodiscard]] FILE *open_new_output(const std::string &path);
// "%d " per value, a line per row from the top; flushed. 1, or -1 on a write error.
int write_ascii_values(FILE *fp, const int32_t *values, int width, int height);
int write_ascii_data(const char *path, FILE *fp, const image_record &rec);
// Profile text by rb_mode: 4 line, 0 or 1 circle, 3 Q plot; other modes: "Bad rb_mode", -1.
int write_ascii_profile(FILE *fp, int mode, const char *image_name, const line_profile &profile);
// Bins 0 up to the last non-zero one before the first -1 (65536 at most): value and count.
int write_ascii_histogram(FILE *fp, const char *image_name, const int *hist, double offset,
                          double factor);

// ---- smv_writer.cpp -------------------------------------------------------------------------

// Writes rec as SMV into file (opened by the caller at path, which the packed writer opens
// again to append) with smv_header brought up to date; always closes file. 1, or -1 after
// reporting ("%s: write error on %s\n", "Not enough memory."); what was written stays.
int write_smv_data(const char *path, FILE *file, image_record &rec);

// ---- sa_picture.cpp (the batch conversion's picture) ------------------------------------------

// The picture half of the conversion (TIFF or JPEG of the loaded image).
[[noreturn]] void sa_convert_picture(const char *input, const char *output, int is_tiff);
