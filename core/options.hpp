// Settings of ryzo: every setting of a run, with its default and meaning, and the option
// parser that fills them. Part of core.hpp, which includes it where the settings come among its
// sections; include core.hpp, not this file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Sentinels.
// A value not set yet: contrast limits, HDF5 values not found, the Line window's drag rows, a
// removed spot's place, a ring label's place, the last values a callback committed.
inline constexpr int NOT_SET = -9999;
inline constexpr double NOT_GIVEN = -1000.0; // command-line beam centre not given

// ---- options.cpp (settings) ----------------------------------------------------------------
// Every setting of a run. init_argc_argv stores these defaults again (store_defaults), reads
// the environment and the options; a comment "start" marks a value that is only the
// program-start value. A default that is not zero is named (default_<setting>) for both.
// Text settings are bounded char arrays; an over-long value is refused by the option parser.

// Pre-scan of the command line (entry.cpp); zero at program start.
inline int standalone = 0;             // batch mode: -sa or -find_peaks
inline int find_peaks = 0;             // peak-search batch mode (-find_peaks)
inline int printheader = 0;            // -printheader: header batch mode with -sa, else per image
inline int no_default_win_pos = 0;     // the Image shell gets no default position
inline int win_pos_delta_x = 0;        // added to the default window positions, pixels
inline int win_pos_delta_y = 0;
inline char ryzo_fontpath[256] = {};   // -fp directory for the font-path step
inline int nofp_given = 0;             // -nofp: the viewer skips the font-path step
inline int display_given = 0;          // -display: the viewer skips the font-path step

// Text settings (capacity includes the terminating zero).
inline constexpr int HDF5_GROUPS = 12;        // data-set paths tried by the HDF5 reader
inline constexpr int HDF5_GROUP_SIZE = 80;    // bytes of one path slot
inline char progname[1024] = {};              // argv[0]
inline char image_filename[1024] = {};        // image named on the command line, then shown
inline char pred_filename[1024] = {};         // prediction or spot file
inline char pixel_mask_file[1024] = {};       // -pixel_mask_file; "NULL": per HDF5 master
inline constexpr char default_pixel_mask_dataset[] =
    "/entry/instrument/detector/detectorSpecific/pixel_mask";
// The same text as default_pixel_mask_dataset: an array takes its first value only from a literal.
inline char pixel_mask_dataset[1024] = "/entry/instrument/detector/detectorSpecific/pixel_mask";
inline char socket_sun_path[1024] = {};       // -usocket path of the Unix-domain socket
inline char hdf5_geometryname[256] = {};      // -pixelmap file
inline char rfont_string[128] = {};           // -rfont: X font of the ring labels
inline char ifont_string[128] = {};           // -ifont: X font of the Image window texts
// Slot 0 unused (the Info window's pick is hdf5_picked_dataset); slot 1: -hdf5dataset; then
// the usual paths.
inline std::string hdf5_picked_dataset; // data set double-clicked in the Info window, tried first
inline char hdf5_groups_to_try[HDF5_GROUPS][HDF5_GROUP_SIZE] = {
    "", "", "/data", "/data/data", "/intensities", "/real", "/entry/data", "/entry/data/data",
    "/entry_1/data_1/data", "/entry_1/image_1/data", "/entry_1/instrument_1/detector_1/data",
    "/entry/instrument/detector/data"};

// Resolution rings.
inline constexpr int MAX_RINGS = 32;
inline double res_shells[MAX_RINGS] = {}; // ring resolutions, Angstrom, largest first
inline int nrshells = 0;                  // rings in use in res_shells
inline int rings_set = 0;                 // rings given with -rings (else automatic choice)
inline int show_rings = 0;                // rings shown
inline int rings_only = 0;                // -rings_only

// Run mode, diagnostics and output.
inline int debug = 0;                     // -debug: "Called ..." lines
inline int verbose = 0;                   // -verbose
inline int ryzo_timing = 0;               // -time: "Time ..." lines
inline int benchmark_ryzo = 0;            // -benchmark: repeated loads
inline unsigned char benchmark_ryzo2 = 0; // -benchmark2: load, save file.jpg, exit (start)
inline int ryzo_exit = 0;                 // -exit: end after the first load
inline int sa_width = 0;                  // -sa_crop WxH+X+Y; width 0: no crop (start)
inline int sa_height = 0;
inline int sa_xpos = 0;
inline int sa_ypos = 0;
inline int tiff32 = 0;                    // TIFF output holds the 32-bit values
inline constexpr int default_jpeg_quality = 75;
inline int jpeg_quality = default_jpeg_quality; // JPEG quality 0..100
inline constexpr float default_jpeg_scale = 100.0f;
inline float jpeg_scale = default_jpeg_scale; // batch picture size, percent (0..100)
inline int smv32bits = 0;                 // SMV output as signed 32-bit values
inline constexpr int default_ps_level = 2;
inline int ps_level = default_ps_level;   // PostScript level, 1 or 2
inline int peaks_ryz = 0;                 // the peak search also writes peaks.ryz (start)
inline int o_direct = 0;                  // -o_direct: input-stream close behaviour (start)

// Display, windows and interaction.
inline unsigned long myvisualid = 0;      // X visual id asked for; 0 none
inline constexpr int default_myclass = -1;
inline int myclass = default_myclass;     // X visual class asked for; -1 none
inline int use_colormap = 0;              // private colormap
inline constexpr int default_ncolors = 64;
inline int ncolors = default_ncolors; // colours of the ramp (1024 on TrueColor)
inline constexpr int default_colorflag = 1;
inline int colorflag = default_colorflag; // colour map, a COLOR_MAP_* code of render/render.hpp: 0 Heat, 1 Gray, 2 Rainbow
inline int invert_colors = 0;             // inverted colour ramp
inline int use_gl = 0;                    // OpenGL 3-D surface
inline int gl_lines = 0;                  // OpenGL surface drawn as lines
inline int gl_quad_strip_bug = 0;         // OpenGL quads instead of quad strips
inline int nopixmap = 0;                  // no backing pixmap for the Image window
inline int new_pixmap = 0;                // a new pixmap for every image
inline int nodisplay = 0;                 // load but do not show images
inline int nobs = 0;                      // ignore the screen's backing store
inline int small_cursor = 0;              // small cross-hair cursor
inline constexpr int default_global_use_i_pixmap = 1;
inline int global_use_i_pixmap =
    default_global_use_i_pixmap; // outlined text through pixmaps (-itext: 0)
inline constexpr int default_uselabelPixmap = 1;
inline int uselabelPixmap = default_uselabelPixmap; // caption bitmaps on buttons
inline constexpr int default_show_border = 1;
inline int show_border = default_show_border; // bit 1: border shown, bit 2: -border given
inline unsigned char showpredwindow = 0;  // -ps: show the Predictions window (start)
inline int q_mode = 0;                    // -q: Line window plots against Q
inline int use_scandir = 0;               // list directories with scandir (start)
inline int autoload = 0;                  // poll the XFORMSTATUSFILE status file
inline int use_socket = 0;                // open the command socket
inline int port_no = -1;                  // -socket port; -1: environment or 8100 (start)
inline int socket_no_list_files = 0;      // socket loads do not refresh the file list
inline int delay_us = 0;                  // movie delay, microseconds

// Raw input.
inline int int_data = 0;                  // raw signed 32-bit
inline int long_data = 0;                 // raw signed 64-bit
inline int uint_data = 0;                 // raw unsigned 32-bit
inline int ushort_data = 0;               // raw unsigned 16-bit
inline int sshort_data = 0;               // raw signed 16-bit
inline int uchar_data = 0;                // raw unsigned 8-bit
inline int char_data = 0;                 // raw signed 8-bit
inline int float_data = 0;                // raw 32-bit floating point
inline int double_data = 0;               // raw 64-bit floating point
inline int nskip = 0;                     // bytes skipped before raw values (start)
inline int swap_bytes = 0;                // swap bytes of 16-bit units
inline int swap_words = 0;                // swap 16-bit words of 32-bit units
inline int swap_dwords = 0;               // swap 32-bit halves of 64-bit units
inline int fuji10bit = 0;                 // Fuji image-plate preset

// Detector formats, masks and frames.
inline int marccd = 0;                    // -marccd: read as MarCCD
inline int bruker_format = 0;             // -bruker
inline int edf_format = 0;                // -edf
inline int npy_format = 0;                // -numpy
inline int mrc_format = 0;                // -mrc
inline int tiff_format = 0;               // -tiff
inline int force_minicbf = 0;             // -minicbf
inline int no_minicbf = 0;                // -cbf: full CBF reader only
inline int slow_cbf = 0;                  // -slowcbf
inline int no_ryzo_cbf = 0;               // -noryzocbf
inline int pilatus12m = 0;                // -pilatus12m
inline constexpr int default_rotate_image = 1;
inline int rotate_image = default_rotate_image; // turn old Mar images by 90 degrees
inline int always_dectris_kludge = 0;     // unsigned 16-bit data read as signed
inline int dectris_kludge2 = 0;           // unsigned 8-bit 255 read as -1
inline int no_dectris_kludge = 0;         // never read unsigned 16-bit as signed
inline int swap_array_order = 0;          // exchange the two array dimensions
inline constexpr int default_ngroups = 1;
inline int ngroups = default_ngroups;     // files summed per load, at least 1
inline int current_slab = 0;              // first frame of a multi-frame data set, from 0
inline constexpr int default_slab_thickness = 1;
inline int slab_thickness = default_slab_thickness; // frames combined per image
inline constexpr int default_sum_slabs = 1;
inline int sum_slabs = default_sum_slabs; // frames are summed (1) or averaged (0)
inline constexpr int default_stride_length = 1;
inline int stride_length = default_stride_length; // frames or files stepped by Next and Previous
inline int geometry_format = 0;           // 20 when the -pixelmap file is HDF5
inline void *hdf5_det = nullptr;          // detector geometry of a text geometry file; none
inline int use_pixel_mask = 0;            // 0 no mask, 2 while reading one, 1 mask loaded
inline int pixel_mask_nx = 0;             // size of the loaded pixel mask
inline int pixel_mask_ny = 0;
inline std::vector<unsigned char> pixel_mask_ucdata; // mask, one byte a pixel; empty: none

// Geometry and coordinates.
inline double distance = 0;               // crystal to detector, mm
inline int distance_set = 0;              // distance fixed against file headers
inline double wavelength = 0;             // Angstrom
inline int wavelength_set = 0;
inline double pixelsize = 0;              // mm
inline int pixelsize_set = 0;
inline double twotheta = 0;               // detector two-theta, degrees
inline int twotheta_set = 0;
inline double argv_beam_x = NOT_GIVEN;    // command-line beam centre, mm; -1000: not given
inline double argv_beam_y = NOT_GIVEN;
inline float argv_beam_x_pixels = NOT_GIVEN; // command-line beam centre, pixels
inline float argv_beam_y_pixels = NOT_GIVEN;
inline int beam_center_set = 0;           // beam centre fixed
inline double beam_x_pixels = -1;         // beam centre, internal pixel frame; -1, -1: unknown
inline double beam_y_pixels = -1;
inline double beam_x_mm = 0;              // beam centre, mm in the user frame
inline double beam_y_mm = 0;
inline int swap_beam_center = 0;          // exchange x and y of the header's beam centre
inline constexpr int default_ryzo_beam_center = 1;
inline int ryzo_beam_center = default_ryzo_beam_center; // read and write .ryzo_beam_center
inline int flip_axis = 0;                 // image flip: bit 1 horizontal, bit 2 vertical
inline int flip_beam_center = 0;          // beam-centre flip: same bits
inline int rotation_angle = 0;            // 0, 90, 180 or -90 degrees
inline constexpr int default_scan_origin_px = 1;
inline int scan_origin_px = default_scan_origin_px; // pixel origin: 1 UL, 2 UR, 3 LL, 4 LR
inline constexpr int default_scan_origin_mm = 3;
inline int scan_origin_mm = default_scan_origin_mm; // mm origin: same codes
inline int coord_mm_modified = 0;         // the mm convention was changed by an option
inline constexpr int default_fast_scan_px = 1;
inline int fast_scan_px = default_fast_scan_px; // pixel fast direction: 1 horizontal, 0 vertical
inline constexpr int default_fast_scan_mm = 1;
inline int fast_scan_mm = default_fast_scan_mm; // mm fast direction: same codes
inline constexpr unsigned char default_spindle_hor = 1;
inline unsigned char spindle_hor = default_spindle_hor; // spindle horizontal (peak search)
inline constexpr unsigned char default_spindle_rot_clock = 1;
inline unsigned char spindle_rot_clock =
    default_spindle_rot_clock; // spindle turns clockwise (peak search)

// Values, contrast and smoothing.
inline constexpr int default_ovf_value = 65000;
inline int ovf_value = default_ovf_value; // overload threshold, raw counts
inline int ovf_value_set = 0;             // overload threshold fixed against file headers
inline int ccd_image_saturation = 65000;  // saturation written to SMV headers (start)
inline constexpr int default_unf_value = -1;
inline int unf_value = default_unf_value; // underload threshold
inline int show_unf = 0;                  // show underloaded pixels
inline int hist_begin = NOT_SET;          // contrast window, raw values; NOT_SET: not set
inline int hist_end = NOT_SET;
inline int contrast_set = 0;              // contrast fixed
inline int contrast_min_set = 0;          // lower contrast limit fixed
inline int contrast_max_set = 0;          // upper contrast limit fixed
inline int use_old_contrast = 0;          // older automatic contrast
inline int ryzo_zero = 0;                 // values at or below are no data (gaps)
inline int ryzo_zero_set = 0;
inline constexpr double default_fscale = 1.0;
inline double fscale = default_fscale;    // scale applied to every value read
inline int ioffset = 0;                   // offset added to every value read
inline int logscale = 0;                  // show log-scaled values
inline int hist32bits = 0;                // 32-bit histogram range
inline constexpr int default_smooth_image = 50;
inline int smooth_image = default_smooth_image; // smoothing: 0 none, 25, 50, 100 Small Spots
inline int smooth_image_set = 0;          // smoothing fixed by an option or control
inline int padsmooth = 0;                 // weak-data reduction
inline int weak_data_set = 0;             // weak-data mode fixed by an option
inline constexpr int default_weak_data_fast = 1;
inline int weak_data_fast = default_weak_data_fast; // fast weak-data statistics
inline int no_padsmooth = 0;              // never switch weak-data mode on
inline int auto_sigma = 0;                // automatic sigma contrast
inline int oldgen = 0;                    // generate-file layout: 0 detect, 1 old, 2 new

// Other settings stored on every run.
inline constexpr float default_igamma = 1.0f;
inline float igamma = default_igamma; // gamma of the colour curves
inline constexpr float default_alpha = 1.3f;
inline float alpha = default_alpha; // contrast curve of the colour ramp
inline constexpr int default_autoscale = 1;
inline int autoscale = default_autoscale; // fit the picture to the window
inline constexpr int default_magnify_display = 3;
inline int magnify_display = default_magnify_display; // Magnify mode (4: 3-D surface)
inline constexpr int default_auto_magnify = 1;
inline int auto_magnify = default_auto_magnify; // Magnify follows the pointer
inline constexpr int default_magnification = 8;
inline int magnification = default_magnification; // Magnify zoom, power of two 1..128
inline constexpr int default_ls_mode = 1;
inline int ls_mode = default_ls_mode; // Load window listing mode
inline constexpr int default_linewidth = 1;
inline int linewidth = default_linewidth; // Line window profile width, pixels
inline constexpr int default_linewindowstatus = 2;
inline int linewindowstatus = default_linewindowstatus; // 0/1 histograms, 2/3 profiles
inline constexpr int default_linesample = 1;
inline int linesample = default_linesample; // profile sampling step
inline int lineinterp = 0;                // profile interpolation
inline constexpr int default_plotmode = 2;
inline int plotmode[2] = {default_plotmode,
                          default_plotmode}; // element 0: 0 line, 1 dots, 2 pixel steps
inline constexpr int default_beam_center_mode = 1;
inline int beam_center_mode = default_beam_center_mode; // beam-centre units shown
inline int hkl_pixel_mode = 0;            // index display on pixels
inline constexpr int default_hkl_spot_mode = 3;
inline int hkl_spot_mode = default_hkl_spot_mode; // index display on spots
inline constexpr int default_show_ovf = 1;
inline int show_ovf = default_show_ovf; // show overloaded pixels
inline constexpr int default_show_spots = 1;
inline int show_spots =
    default_show_spots;                   // Background operation: 0 display, 9 subtract, 10 divide
inline int gl_lighting = 0;               // OpenGL lighting
inline int gl_smoothlines = 0;            // OpenGL line smoothing
inline constexpr int default_save_format = 4;
inline int save_format = default_save_format; // 0 Ascii, 1 Binary, 2 PostScript, 3 Tiff, 4 Jpeg
inline int save_window = 0;               // 0 Image, 1 Magnify, 2 Line
inline constexpr int default_rb_mode = 4;
inline int rb_mode = default_rb_mode;     // profile tool: 4 line, 0/1 circle, 3 radial
inline int show_predictions = 0;          // spots shown
inline int predictions_loaded = 0;        // a spot list is loaded
inline int marpck = 0;                    // current file is packed mar345
inline int smvpck = 0;                    // current file is packed SMV
inline int imageWindow_iconic = 0;        // Image window iconified
inline int show_all_slabs = 0;            // Load window shows all frames
inline int skip_redraw_hdf5_header = 0;   // HDF5 reload keeps the listing
inline int hdf5_doubleclick = 0;          // HDF5 reload from the Info window

// A setting and the value store_defaults stores in it: its initial value above.
template <class T> struct setting_default {
    T *setting;
    T value;
};
// The settings of each type that store_defaults stores from a list (the others it names itself:
// myvisualid, hdf5_det, the pixel mask, the text settings).
extern const std::span<const setting_default<int>> int_setting_defaults;
extern const std::span<const setting_default<unsigned char>> uchar_setting_defaults;
extern const std::span<const setting_default<float>> float_setting_defaults;
extern const std::span<const setting_default<double>> double_setting_defaults;

// Puts the settings of those lists and the ones named back to their initial values, progname to
// argv0 (null: "ryzo"): the reset init_argc_argv starts with. The others (those marked "start",
// the pre-scan's, the geometry values, fonts, socket path, prediction file) keep what they hold.
void store_defaults(const char *argv0);
// Every setting back to its program-start value: the reset of store_defaults, then those it
// keeps (the pre-scan's, the geometry values, fonts, socket path, prediction file, the data set
// picked in the Info window). Where a second parse in one process starts from.
void store_start_settings();
// Parses the command line and the environment into the settings above; may end the run.
void init_argc_argv(int argc, char **argv);
