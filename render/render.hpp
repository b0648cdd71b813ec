// Rendering and image output: histogram and automatic contrast, colour maps, value-to-pixel
// mapping, display buffers, zoom-out filter choice and the picture and image writers.
#pragma once

#include "core/core.hpp"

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
inline double hist_factor = 1.0;
inline int magnify_imin = 0, magnify_imax = 0; // range of the last ihist2 rectangle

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
// weak-data switch changed, so the windows can show them; none in batch runs.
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
inline constexpr int MAX_COLORS = 1024;
inline color_cell colors[MAX_COLORS] = {};   // colour index i is entry i
inline unsigned long pixels[MAX_COLORS] = {}; // pixel values of the allocated cells
inline double c_red[MAX_COLORS] = {};         // channels of the finished ramp (colour-bar drag)
inline double c_green[MAX_COLORS] = {};
inline double c_blue[MAX_COLORS] = {};

// Fills colors[0..n-1] with the Gray (colorflag 1), Heat (0) or Rainbow (2) ramp. The
// read-only visual form comes with the windows, which compose pixels from the channels.
void init_colors(color_cell *cells, int n, const unsigned long *cell_pixels, int flag,
                 double curve_alpha, double gamma);
[[nodiscard]] double stretch(int n, double from, double to, double x);
[[nodiscard]] double interp_index(const double *table, int n, double x);
[[nodiscard]] int scurve_red2(int i);
[[nodiscard]] int scurve_green2(int i);
[[nodiscard]] int scurve_blue2(int i);

// ---- pixel_mapping.cpp (value-to-pixel mapping) --------------------------------------------

// Visual state used by the mapping and the writers; the visual choice sets it.
inline int bytes_per_pixel = 1;          // 1, 2 or 4 bytes per display pixel
inline int readonly_visual = 0;          // 1: StaticGray, StaticColor or TrueColor cells
inline int swap_pixel_bytes = 0;         // 1: the X server's byte order differs from ours
inline unsigned long ovf_pixel = 0;      // pixel of overloaded values
inline unsigned long unf_pixel = 0;      // pixel of underloaded values
inline double scale_factor = 1.0;        // scale of the picture (weak-data values below 1)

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

// ---- zoom_filter.cpp (zoom-out filter choice) ----------------------------------------------

// Reduced size of one side at a scale: rint(side * scale) in single precision, at least 1.
[[nodiscard]] int reduced_size(int side, float scale);
// Odd box width for a scale: z_filter2 rounds 1 / scale, z_filter3 rounds it up one more.
[[nodiscard]] int zoom_box_width(double scale, int for_z_filter3);
// Box-filters values and maps them to display pixels in out (out_w x out_h x bytes_per_pixel).
void z_filter2(const int32_t *values, int width, int height, unsigned char *out, double scale);
// Reduces values into out (out_w x out_h 32-bit values; 1/32 units in weak-data mode).
void z_filter3(const int32_t *values, int width, int height, int32_t *out, double scale);

// ---- tiff_writer.cpp (TIFF writers) --------------------------------------------------------

// The writers report their own failures and return 1, or -1 when the file is incomplete.
int tiffout_standalone(const unsigned char *indices, int width, int height, const char *path);
int tiffout_standalone32(const int32_t *values, int width, int height, const char *path);

// ---- jpeg_writer.cpp (JPEG writer) ---------------------------------------------------------

// Writes a colour-index picture as JPEG through the colour table; path "stdout" writes to
// standard output. Library errors are reported and end the write, never the program: 1 or -1.
int write_jpeg_data_standalone(const unsigned char *indices, int width, int height,
                                const char *path);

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
inline unsigned long red_mask = 0, green_mask = 0, blue_mask = 0;
void make_rgb(uint32_t pixel, unsigned char *rgb, int rescale, int swap);

// ---- smv_writer.cpp -------------------------------------------------------------------------

// Writes rec as SMV into file (opened by the caller at path, which the packed writer opens
// again to append) with smv_header brought up to date; always closes file. 1, or -1 after
// reporting ("%s: write error on %s\n", "Not enough memory."); what was written stays.
int write_smv_data(const char *path, FILE *file, image_record &rec);
