// The option parser: stores the default of every setting, reads the environment, parses the
// options in order, takes the file names, prints the banner and reads the pixel-mask file.
// Numbers read as atoi and atof read them; values outside an int are clamped, never wrapped,
// and a geometry value outside its quantity's range (core.hpp, header_numbers.cpp) ends the run.
#include "core/core.hpp"
#include "formats/formats.hpp"
#include "render/render.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <strings.h>

// ---- defaults ----------------------------------------------------------------------------

namespace {

constexpr setting_default<int> int_defaults[] = {
    // Run mode, diagnostics and output.
    {&find_peaks, 0},
    {&printheader, 0},
    {&debug, 0},
    {&verbose, 0},
    {&ryzo_timing, 0},
    {&benchmark_ryzo, 0},
    {&ryzo_exit, 0},
    {&tiff32, 0},
    {&smv32bits, 0},
    {&jpeg_quality, default_jpeg_quality},
    {&ps_level, default_ps_level},
    // Display, windows and interaction.
    {&myclass, default_myclass},
    {&use_colormap, 0},
    {&invert_colors, 0},
    {&ncolors, default_ncolors},
    {&colorflag, default_colorflag},
    {&use_gl, 0},
    {&gl_lines, 0},
    {&gl_quad_strip_bug, 0},
    {&nopixmap, 0},
    {&new_pixmap, 0},
    {&nodisplay, 0},
    {&nobs, 0},
    {&small_cursor, 0},
    {&global_use_i_pixmap, default_global_use_i_pixmap},
    {&uselabelPixmap, default_uselabelPixmap},
    {&show_border, default_show_border},
    {&q_mode, 0},
    {&autoload, 0},
    {&use_socket, 0},
    {&socket_no_list_files, 0},
    {&delay_us, 0},
    // Resolution rings.
    {&show_rings, 0},
    {&rings_only, 0},
    {&nrshells, 0},
    {&rings_set, 0},
    // Raw input.
    {&int_data, 0},
    {&long_data, 0},
    {&uint_data, 0},
    {&ushort_data, 0},
    {&sshort_data, 0},
    {&uchar_data, 0},
    {&char_data, 0},
    {&float_data, 0},
    {&double_data, 0},
    {&swap_bytes, 0},
    {&swap_words, 0},
    {&swap_dwords, 0},
    {&fuji10bit, 0},
    // Detector formats, masks and frames.
    {&marccd, 0},
    {&bruker_format, 0},
    {&edf_format, 0},
    {&npy_format, 0},
    {&mrc_format, 0},
    {&tiff_format, 0},
    {&force_minicbf, 0},
    {&no_minicbf, 0},
    {&slow_cbf, 0},
    {&no_ryzo_cbf, 0},
    {&pilatus12m, 0},
    {&rotate_image, default_rotate_image},
    {&always_dectris_kludge, 0},
    {&dectris_kludge2, 0},
    {&no_dectris_kludge, 0},
    {&swap_array_order, 0},
    {&ngroups, default_ngroups},
    {&current_slab, 0},
    {&slab_thickness, default_slab_thickness},
    {&sum_slabs, default_sum_slabs},
    {&stride_length, default_stride_length},
    {&use_pixel_mask, 0},
    {&data_format, FMT_UNKNOWN},
    // Geometry and coordinates.
    {&distance_set, 0},
    {&wavelength_set, 0},
    {&pixelsize_set, 0},
    {&twotheta_set, 0},
    {&beam_center_set, 0},
    {&swap_beam_center, 0},
    {&ryzo_beam_center, default_ryzo_beam_center},
    {&flip_axis, 0},
    {&flip_beam_center, 0},
    {&rotation_angle, 0},
    {&scan_origin_px, default_scan_origin_px},
    {&scan_origin_mm, default_scan_origin_mm},
    {&coord_mm_modified, 0},
    {&fast_scan_px, default_fast_scan_px},
    {&fast_scan_mm, default_fast_scan_mm},
    // Values, contrast and smoothing.
    {&ovf_value, default_ovf_value},
    {&ovf_value_set, 0},
    {&unf_value, default_unf_value},
    {&show_unf, 0},
    {&contrast_set, 0},
    {&contrast_min_set, 0},
    {&contrast_max_set, 0},
    {&use_old_contrast, 0},
    {&ryzo_zero, 0},
    {&ryzo_zero_set, 0},
    {&ioffset, 0},
    {&logscale, 0},
    {&hist32bits, 0},
    {&smooth_image, default_smooth_image},
    {&smooth_image_set, 0},
    {&padsmooth, 0},
    {&weak_data_set, 0},
    {&no_padsmooth, 0},
    {&auto_sigma, 0},
    {&oldgen, 0},
    {&weak_data_fast, default_weak_data_fast},
    // Settings that no option changes.
    {&image_up, 0},
    {&autoscale, default_autoscale},
    {&magnify_display, default_magnify_display},
    {&auto_magnify, default_auto_magnify},
    {&magnification, default_magnification},
    {&ls_mode, default_ls_mode},
    {&linewidth, default_linewidth},
    {&linewindowstatus, default_linewindowstatus},
    {&linesample, default_linesample},
    {&lineinterp, 0},
    {&plotmode[0], default_plotmode}, // plotmode[1] is not reset
    {&beam_center_mode, default_beam_center_mode},
    {&hkl_pixel_mode, 0},
    {&hkl_spot_mode, default_hkl_spot_mode},
    {&show_ovf, default_show_ovf},
    {&show_spots, default_show_spots},
    {&gl_lighting, 0},
    {&gl_smoothlines, 0},
    {&save_format, default_save_format},
    {&save_window, 0},
    {&rb_mode, default_rb_mode},
    {&show_predictions, 0},
    {&predictions_loaded, 0},
    {&marpck, 0},
    {&smvpck, 0},
    {&imageWindow_iconic, 0},
    {&show_all_slabs, 0},
    {&skip_redraw_hdf5_header, 0},
    {&hdf5_doubleclick, 0},
};

constexpr setting_default<unsigned char> uchar_defaults[] = {
    // Geometry and coordinates.
    {&spindle_hor, default_spindle_hor},
    {&spindle_rot_clock, default_spindle_rot_clock},
};

constexpr setting_default<float> float_defaults[] = {
    // Run mode, diagnostics and output.
    {&jpeg_scale, default_jpeg_scale},
    // Geometry and coordinates.
    {&argv_beam_x_pixels, static_cast<float>(NOT_GIVEN)},
    {&argv_beam_y_pixels, static_cast<float>(NOT_GIVEN)},
    // Settings that no option changes.
    {&igamma, default_igamma},
    {&alpha, default_alpha},
};

constexpr setting_default<double> double_defaults[] = {
    // Geometry and coordinates.
    {&argv_beam_x, NOT_GIVEN},
    {&argv_beam_y, NOT_GIVEN},
    // Values, contrast and smoothing.
    {&fscale, default_fscale},
    // Settings that no option changes.
    {&hist_factor, default_hist_factor},
    {&hist_offset, 0.0},
    {&scale_factor, default_scale_factor},
};

template <class T> void store_list(std::span<const setting_default<T>> list) {
    for (const setting_default<T> &d : list)
        *d.setting = d.value;
}

} // namespace

constinit const std::span<const setting_default<int>> int_setting_defaults = int_defaults;
constinit const std::span<const setting_default<unsigned char>> uchar_setting_defaults =
    uchar_defaults;
constinit const std::span<const setting_default<float>> float_setting_defaults = float_defaults;
constinit const std::span<const setting_default<double>> double_setting_defaults = double_defaults;

void store_defaults(const char *argv0) {
    store_list(int_setting_defaults);
    store_list(uchar_setting_defaults);
    store_list(float_setting_defaults);
    store_list(double_setting_defaults);
    myvisualid = 0;
    hdf5_det = nullptr;
    pixel_mask_ucdata.clear();
    snprintf(progname, sizeof progname, "%s", argv0 ? argv0 : "ryzo");
    image_filename[0] = 0;
    pixel_mask_file[0] = 0;
    snprintf(pixel_mask_dataset, sizeof pixel_mask_dataset, "%s", default_pixel_mask_dataset);
    hdf5_groups_to_try[1][0] = 0; // -hdf5dataset
}

void store_start_settings() {
    store_defaults(nullptr);
    // The pre-scan's settings.
    standalone = find_peaks = printheader = 0;
    no_default_win_pos = win_pos_delta_x = win_pos_delta_y = 0;
    ryzo_fontpath[0] = 0;
    nofp_given = display_given = 0;
    // Those the parser leaves to their program-start value.
    pred_filename[0] = socket_sun_path[0] = hdf5_geometryname[0] = 0;
    hdf5_picked_dataset.clear();
    rfont_string[0] = ifont_string[0] = 0;
    std::fill(std::begin(res_shells), std::end(res_shells), 0.0);
    benchmark_ryzo2 = showpredwindow = 0;
    sa_width = sa_height = sa_xpos = sa_ypos = 0;
    peaks_ryz = o_direct = use_scandir = 0;
    port_no = -1;
    image_width = image_height = nskip = 0;
    geometry_format = pixel_mask_nx = pixel_mask_ny = 0;
    distance = wavelength = pixelsize = twotheta = 0;
    // Unknown until a header, the beam-centre file or the command line gives one: whichever
    // way the file is set, an image without a centre then gets its middle.
    beam_x_pixels = beam_y_pixels = -1;
    beam_x_mm = beam_y_mm = 0;
    ccd_image_saturation = 65000;
    hist_begin = hist_end = NOT_SET;
    plotmode[1] = default_plotmode;
}

namespace {

// ---- number and text values --------------------------------------------------------------

// atoi without its overflow: leading blanks, a sign, as many digits as there are.
int read_int(const char *s) { return clamped_int(s); }

// Copies a value into a text setting of cap bytes. A value that would not fit is refused:
// a clear message and the run ends with status 255 (a cut file name would name another file).
void copy_setting(char *dst, size_t cap, const char *option, const char *value) {
    if (strlen(value) >= cap) {
        say("ryzo: the value of %s is too long (at most %zu characters)\n", option, cap - 1);
        end_run(255);
    }
    snprintf(dst, cap, "%s", value);
}

void copy_file_name(char *dst, size_t cap, const char *name) {
    copy_setting(dst, cap, "a file name", name);
}

// The argument parser's cursor: argv[i] is the argument being looked at.
struct arg_cursor {
    int argc;
    char **argv;
    int i;
    const char *option = nullptr; // the option whose values are being read
    bool has_next() const { return i + 1 < argc; }
    const char *next_or_usage() { // an option's value; missing: the short help
        if (!has_next()) usage_error("%s needs a value", option ? option : argv[i]);
        return argv[++i];
    }
    const char *next_or_usage2() { // the same, with the long help
        if (!has_next()) {
            if (!standalone) usage2();
            usage_error("%s needs a value", option ? option : argv[i]);
        }
        return argv[++i];
    }
    // A number value: in batch runs it must be a number, whole, or the run would go on with
    // 0 in its place; interactive starts read it as atof does.
    const char *number_text(const char *value, const char *option) const {
        if (standalone) {
            char *end = nullptr;
            errno = 0;
            double v = strtod(value, &end);
            while (end && isspace(static_cast<unsigned char>(*end)))
                end++;
            if (end == value || !end || *end || !std::isfinite(v))
                usage_error("%s needs a number, not \"%s\"", option, value);
        }
        return value;
    }
    double number() {
        const char *option = argv[i];
        return atof(number_text(next_or_usage(), option));
    }
    int integer() {
        const char *option = argv[i];
        return read_int(number_text(next_or_usage(), option));
    }
    int integer2() { // missing value: the long help
        const char *option = argv[i];
        return read_int(number_text(next_or_usage2(), option));
    }
};

// ---- options of rules with checks ----------------------------------------------------------

void set_rotation(const char *value) {
    int r = read_int(value) % 360;
    if (r > 180) r -= 360;
    if (r <= -180) r += 360;
    rotation_angle = r;
    if (r != 0 && r != 90 && r != 180 && r != -90) {
        say("for -rotate, angle must be 0, 90, 180 or 270\n");
        end_run(255);
    }
}

void add_ring_list(const char *list) {
    char words[256];
    copy_setting(words, sizeof words, "-rings", list);
    char *save = nullptr;
    for (char *piece = strtok_r(words, " ,\"", &save); piece;
         piece = strtok_r(nullptr, " ,\"", &save)) {
        rings_set = 1;
        if (nrshells < MAX_RINGS) res_shells[nrshells++] = atof(piece);
    }
}

void set_visual(const char *value) {
    if (strncmp(value, "0x", 2) == 0) {
        myvisualid = strtoul(value + 2, nullptr, 16);
        return;
    }
    if (isdigit(static_cast<unsigned char>(value[0]))) {
        myvisualid = static_cast<unsigned long>(read_int(value));
        return;
    }
    static constexpr const char *classes[] = {"staticgray",  "grayscale", "staticcolor",
                                              "pseudocolor", "truecolor", "directcolor"};
    for (int c = 0; c < 6; c++)
        if (strcasecmp(value, classes[c]) == 0) {
            myclass = c;
            return;
        }
    usage_error("-visual takes a visual class or id, not \"%s\"", value);
}

// UL 1, UR 2, LL 3, LR 4 from the first two characters, both lower or both upper case;
// anything else leaves the code as it was.
void set_scan_origin(int &origin, const char *value) {
    static constexpr const char *codes[] = {"ul", "ur", "ll", "lr"};
    if (!value[0] || !value[1]) return;
    char two[3] = {value[0], value[1], 0};
    bool lower =
        islower(static_cast<unsigned char>(two[0])) && islower(static_cast<unsigned char>(two[1]));
    bool upper =
        isupper(static_cast<unsigned char>(two[0])) && isupper(static_cast<unsigned char>(two[1]));
    if (!lower && !upper) return;
    for (int c = 0; c < 4; c++)
        if (strcasecmp(two, codes[c]) == 0) origin = c + 1;
}

// h adds bit 1, v bit 2; any other first letter: the short help.
void add_flip(int &axis, const char *value, const char *option) {
    int c = tolower(static_cast<unsigned char>(value[0]));
    if (c == 'h')
        axis |= 1;
    else if (c == 'v')
        axis |= 2;
    else
        usage_error("%s takes H or V, not \"%s\"", option, value);
}

int first_letter_is(const char *value, char letter) {
    return tolower(static_cast<unsigned char>(value[0])) == letter ? 1 : 0;
}

void read_pixelmap(const char *name) {
    std::unique_ptr<FILE, int (*)(FILE *)> file(fopen(name, "rb"), fclose);
    if (!file) {
        say("Can not open geometry file: %s\n", name);
        return;
    }
    unsigned char signature[8];
    if (fread(signature, 1, sizeof signature, file.get()) < sizeof signature) {
        say("Read error on geometry file: %s\n", name);
        return;
    }
    copy_setting(hdf5_geometryname, sizeof hdf5_geometryname, "-pixelmap", name);
    if (ishdf5(signature, sizeof signature)) {
        geometry_format = 20;
        read_geometry_file(name);
    } else {
        say("CrystFEL format no longer supported.\n");
        hdf5_det = nullptr;
    }
}

void set_jpeg_scale(const char *value) {
    float x = static_cast<float>(atof(value));
    if (x < 1) x *= 100;
    if (!(x >= 0 && x <= 100)) x = 100; // NaN too
    jpeg_scale = x;
}

// The flag options: each sets its int to the given value.
struct flag_option {
    const char *name;
    int *setting;
    int value;
};

const flag_option flag_options[] = {
    {"-debug", &debug, 1},
    {"-verbose", &verbose, 1},
    {"-time", &ryzo_timing, 1},
    {"-benchmark", &benchmark_ryzo, 1},
    {"-exit", &ryzo_exit, 1},
    {"-sa", &standalone, 1},
    {"-find_peaks", &find_peaks, 1},
    {"-printheader", &printheader, 1},
    {"-tiff32", &tiff32, 1},
    {"-smv32bits", &smv32bits, 1},
    {"-level1", &ps_level, 1},
    {"-peaks_ryz", &peaks_ryz, 1},
    {"-peaksryz", &peaks_ryz, 1},
    {"-colormap", &use_colormap, 1},
    {"-invert_colors", &invert_colors, 1},
    {"-gl", &use_gl, 1},
    {"-use_gl", &use_gl, 1},
    {"-gl_quad_strip_bug", &gl_quad_strip_bug, 1},
    {"-nopixmap", &nopixmap, 1},
    {"-newpixmap", &new_pixmap, 1},
    {"-nodisplay", &nodisplay, 1},
    {"-nobs", &nobs, 1},
    {"-small_cursor", &small_cursor, 1},
    {"-itext", &global_use_i_pixmap, 0},
    {"-q", &q_mode, 1},
    {"-scandir", &use_scandir, 1},
    {"-autoload", &autoload, 1},
    {"-socket_no_list_files", &socket_no_list_files, 1},
    {"-raw", &int_data, 1},
    {"-int", &int_data, 1},
    {"-long", &long_data, 1},
    {"-uint", &uint_data, 1},
    {"-ushort", &ushort_data, 1},
    {"-sshort", &sshort_data, 1},
    {"-short", &sshort_data, 1},
    {"-uchar", &uchar_data, 1},
    {"-char", &char_data, 1},
    {"-float", &float_data, 1},
    {"-double", &double_data, 1},
    {"-swap", &swap_bytes, 1},
    {"-swab", &swap_bytes, 1},
    {"-swapbytes", &swap_bytes, 1},
    {"-swaw", &swap_words, 1},
    {"-swadw", &swap_dwords, 1},
    {"-marccd", &marccd, 1},
    {"-bruker", &bruker_format, 1},
    {"-edf", &edf_format, 1},
    {"-numpy", &npy_format, 1},
    {"-mrc", &mrc_format, 1},
    {"-tiff", &tiff_format, 1},
    {"-minicbf", &force_minicbf, 1},
    {"-cbf", &no_minicbf, 1},
    {"-slowcbf", &slow_cbf, 1},
    {"-slow_cbf", &slow_cbf, 1},
    {"-noryzocbf", &no_ryzo_cbf, 1},
    {"-no_ryzo_cbf", &no_ryzo_cbf, 1},
    {"-norotate", &rotate_image, 0},
    {"-dectris_kludge", &always_dectris_kludge, 1},
    {"-dectris_kludge2", &dectris_kludge2, 1},
    {"-no_dectris_kludge", &no_dectris_kludge, 1},
    {"-swap_array_order", &swap_array_order, 1},
    {"-swap_beam_center", &swap_beam_center, 1},
    {"-no_ryzo_beam_center", &ryzo_beam_center, 0},
    {"-show_underload", &show_unf, 1},
    {"-fix_contrast", &contrast_set, 1},
    {"-oldcontrast", &use_old_contrast, 1},
    {"-log", &logscale, 1},
    {"-hist32bits", &hist32bits, 1},
    {"-nopadsmooth", &no_padsmooth, 1},
    {"-no_weak_data", &no_padsmooth, 1},
    {"-auto_sigma", &auto_sigma, 1},
    {"-oldgen", &oldgen, 1},
    {"-newgen", &oldgen, 2},
    // Options of the pre-scan or the toolkit, and accepted old ones: nothing to set here.
    {"-noshm", nullptr, 0},
    {"-nofp", nullptr, 0},
    {"-thin_cursor", nullptr, 0},
    {"-no_default_win_pos", nullptr, 0},
};

// Options compared without regard to case.
const flag_option nocase_flag_options[] = {
    {"-pilatus12m", &pilatus12m, 1},
    {"-o_direct", &o_direct, 1},
    {"-uselabelPixmap", &uselabelPixmap, 1},
    {"-nolabelPixmap", &uselabelPixmap, 0},
};

bool set_flag_option(const char *a) {
    for (const flag_option &f : flag_options)
        if (strcmp(a, f.name) == 0) {
            if (f.setting) *f.setting = f.value;
            return true;
        }
    for (const flag_option &f : nocase_flag_options)
        if (strcasecmp(a, f.name) == 0) {
            *f.setting = f.value;
            return true;
        }
    return false;
}

// Options that take one whole number into an int setting.
struct int_option {
    const char *name;
    int *setting;
};

const int_option int_options[] = {
    {"-jpeg_quality", &jpeg_quality}, {"-ncolors", &ncolors}, {"-nx", &image_width},
    {"-ny", &image_height},           {"-skip", &nskip},      {"-slabs", &slab_thickness},
    {"-stride", &stride_length},
};

// Options that take one number; those of the geometry fix it against file headers, and a value
// outside the quantity's range ends the run (status 255) before anything is read or written.
struct number_option {
    const char *name;
    double *setting;
    int *fixed;        // set to 1, or null
    int quantity = -1; // the geometry_setting whose range the value must lie in; -1 none
};

const number_option number_options[] = {
    {"-distance", &distance, &distance_set, SETTING_DISTANCE},
    {"-wavelength", &wavelength, &wavelength_set, SETTING_WAVELENGTH},
    {"-pixelsize", &pixelsize, &pixelsize_set, SETTING_PIXEL_SIZE},
    {"-twotheta", &twotheta, &twotheta_set, SETTING_TWOTHETA},
    {"-iscale", &fscale, nullptr},
};

// Options that take a text into a text setting of cap bytes.
struct text_option {
    const char *name;
    char *setting;
    size_t cap;
};

const text_option text_options[] = {
    {"-rfont", rfont_string, sizeof rfont_string},
    {"-ifont", ifont_string, sizeof ifont_string},
    {"-hdf5dataset", hdf5_groups_to_try[1], HDF5_GROUP_SIZE},
    {"-pixel_mask_dataset", pixel_mask_dataset, sizeof pixel_mask_dataset},
};

// An option of the three tables above takes its value; false when a is none of them.
bool set_value_option(arg_cursor &args, const char *a) {
    for (const int_option &o : int_options)
        if (strcmp(a, o.name) == 0) {
            *o.setting = args.integer();
            return true;
        }
    for (const number_option &o : number_options)
        if (strcmp(a, o.name) == 0) {
            double v = args.number();
            if (o.quantity >= 0) {
                const auto q = static_cast<geometry_setting>(o.quantity);
                if (geometry_setting_value(q, v, &v) < 0) {
                    say_setting_refused(q, a, args.argv[args.i], 0);
                    end_run(255);
                }
            }
            *o.setting = v;
            if (o.fixed) *o.fixed = 1;
            return true;
        }
    for (const text_option &o : text_options)
        if (strcmp(a, o.name) == 0) {
            copy_setting(o.setting, o.cap, a, args.next_or_usage());
            return true;
        }
    return false;
}

// ---- options with their own rules ----------------------------------------------------------

void option_sa_crop(arg_cursor &args) {
    const char *v = args.next_or_usage();
    sscanf(v, "%d%*[^0-9]%d%*[^0-9]%d%*[^0-9]%d", &sa_width, &sa_height, &sa_xpos, &sa_ypos);
    if (verbose) say("crop %dx%d+%d+%d\n", sa_width, sa_height, sa_xpos, sa_ypos);
}

void option_colors(arg_cursor &args) {
    const char *v = args.next_or_usage();
    if (const color_map_entry *m = color_map_named(v))
        colorflag = m->code;
    else
        usage_error("-colors takes Gray, Heat or Rainbow, not \"%s\"", v);
}

// The port is taken only when the next argument is all digits: else it is the image.
void option_socket(arg_cursor &args) {
    use_socket = 1;
    if (!args.has_next()) return;
    const char *v = args.argv[args.i + 1];
    bool digits = v[0] != 0;
    for (const char *p = v; *p; p++)
        if (!isdigit(static_cast<unsigned char>(*p))) digits = false;
    if (digits) {
        port_no = read_int(v);
        args.i++;
    }
}

void option_usocket(arg_cursor &args) {
    use_socket = 1;
    copy_setting(socket_sun_path, sizeof socket_sun_path, args.option, args.next_or_usage());
    say("DEBUG: Socket path is %s\n", socket_sun_path);
}

// Milliseconds to microseconds, kept within an int.
void option_delay(arg_cursor &args) {
    long long us = static_cast<long long>(args.integer2()) * 1000;
    delay_us = us > INT_MAX ? INT_MAX : us < INT_MIN ? INT_MIN : static_cast<int>(us);
}

// Every following number text is a list of rings; kept from the largest to the smallest.
void option_rings(arg_cursor &args) {
    show_rings = 1;
    while (args.has_next() && ryzo_isnumber(args.argv[args.i + 1]))
        add_ring_list(args.argv[++args.i]);
    if (nrshells >= 2) qsort_fast(res_shells, nrshells, sizeof(double), res_shells_sort);
}

void option_fuji(arg_cursor &) {
    fuji10bit = ushort_data = 1;
    image_width = 2048;
    image_height = 2560;
    pixelsize = 0.1;
}

void option_h5(arg_cursor &) {
    nskip = 2144;
    image_width = image_height = 2399;
    float_data = 1;
}

void option_slab(arg_cursor &args) {
    int n = args.integer();
    if (n < 1) {
        say("Slab must be greater than 0\n");
        end_run(255);
    }
    current_slab = n - 1;
}

void option_slab_combine(arg_cursor &args) {
    const char *v = args.next_or_usage();
    if (strncasecmp(v, "sum", 3) == 0)
        sum_slabs = 1;
    else if (strncasecmp(v, "av", 2) == 0)
        sum_slabs = 0;
    else
        usage_error("-slab_combine takes Sum or Avg, not \"%s\"", v);
}

void option_beam_center(arg_cursor &args) {
    const char *option = args.option;
    const char *x = args.number_text(args.next_or_usage(), option);
    const char *y = args.number_text(args.next_or_usage(), option);
    const float bx = static_cast<float>(atof(x)), by = static_cast<float>(atof(y));
    if (!std::isfinite(bx) || !std::isfinite(by)) { // not caught above when the viewer runs
        say("ryzo: %s %s %s: not a beam centre; ignored\n", option, x, y);
    } else if (!beam_centre_usable(bx, by)) { // as a header's centre that far off
        say_unusable_centre(option, bx, by, 0);
    } else {
        argv_beam_x_pixels = bx;
        argv_beam_y_pixels = by;
        beam_center_set = 1;
    }
}

void option_mosflm(arg_cursor &) {
    flip_axis |= 2;
    rotation_angle = 90;
    scan_origin_px = scan_origin_mm = 1;
    coord_mm_modified = 1;
}

void option_contrast(arg_cursor &args) {
    const char *lo = args.number_text(args.next_or_usage(), args.option);
    const char *hi = args.number_text(args.next_or_usage(), args.option);
    hist_begin = saturate_to_int32(atof(lo));
    hist_end = saturate_to_int32(atof(hi));
    contrast_set = 1;
}

void option_offset(arg_cursor &args) {
    const char *v = args.next_or_usage();
    if (!ryzo_isnumber(v)) usage_error("-offset needs a number, not \"%s\"", v);
    ioffset = read_int(v);
}

// A window offset is read by the pre-scan; as the last argument it has none.
void skip_win_pos_value(arg_cursor &args) {
    if (args.has_next()) args.i++;
}

void set_zero(arg_cursor &args) {
    ryzo_zero = args.integer2();
    ryzo_zero_set = 1;
}

void set_weak_data(arg_cursor &) { padsmooth = weak_data_set = 1; }

void set_smoothing(int percent) {
    smooth_image = percent;
    smooth_image_set = 1;
}

// Options with their own rules, each read by its action from the cursor.
struct option_action {
    const char *name;
    void (*run)(arg_cursor &args);
    bool nocase = false; // the name is compared without regard to case
};

const option_action option_actions[] = {
    // Run mode, diagnostics and output.
    {"-benchmark2", [](arg_cursor &) { benchmark_ryzo2 = 1; }},
    {"-sa_crop", option_sa_crop},
    {"-jpeg_scale",
     [](arg_cursor &args) { set_jpeg_scale(args.number_text(args.next_or_usage(), args.option)); }},
    {"-parallel", [](arg_cursor &) { say("Ryzo not compiled to use OpenMP\n"); }, true},
    {"-shm", [](arg_cursor &) { say("shared memory not supported.\n"); }},
    // The value belongs to the toolkit or the pre-scan.
    {"-display", [](arg_cursor &args) { args.i++; }},
    {"-fp", [](arg_cursor &args) { args.i++; }},
    {"-win_pos_delta_x", skip_win_pos_value},
    {"-win_pos_delta_y", skip_win_pos_value},
    // Display, windows and interaction.
    {"-visual", [](arg_cursor &args) { set_visual(args.next_or_usage()); }},
    {"-colors", option_colors},
    {"-gl_lines", [](arg_cursor &) { use_gl = gl_lines = 1; }},
    {"-border", [](arg_cursor &) { show_border |= 2; }},
    {"-noborder", [](arg_cursor &) { show_border &= ~1; }},
    {"-ps", [](arg_cursor &) { showpredwindow = 1; }},
    {"-socket", option_socket},
    {"-usocket", option_usocket},
    {"-delay", option_delay},
    {"-rings", option_rings},
    {"-rings_only", [](arg_cursor &) { show_rings = rings_only = 1; }},
    // Raw input.
    {"-fuji", option_fuji},
    {"-fuji10bit", option_fuji},
    {"-h5", option_h5},
    // Detector formats, masks and frames.
    {"-pixel_mask_file",
     [](arg_cursor &args) {
         copy_setting(pixel_mask_file, sizeof pixel_mask_file, args.option, args.next_or_usage());
         no_dectris_kludge = 1;
     }},
    {"-pixelmap", [](arg_cursor &args) { read_pixelmap(args.next_or_usage()); }},
    {"-group", [](arg_cursor &args) { ngroups = group_size(args.integer()); }},
    {"-slab", option_slab},
    {"-slab_combine", option_slab_combine},
    // Geometry and coordinates.
    {"-beam_center", option_beam_center},
    {"-beam_center_pixels", option_beam_center},
    {"-flip", [](arg_cursor &args) { add_flip(flip_axis, args.next_or_usage(), args.option); }},
    {"-flip_beam",
     [](arg_cursor &args) { add_flip(flip_beam_center, args.next_or_usage(), args.option); }},
    {"-rotate",
     [](arg_cursor &args) { set_rotation(args.number_text(args.next_or_usage(), args.option)); }},
    {"-mosflm", option_mosflm},
    {"-scan_origin_px",
     [](arg_cursor &args) { set_scan_origin(scan_origin_px, args.next_or_usage()); }},
    {"-scan_origin_mm",
     [](arg_cursor &args) {
         set_scan_origin(scan_origin_mm, args.next_or_usage());
         coord_mm_modified = 1;
     }},
    {"-fast_scan_px",
     [](arg_cursor &args) { fast_scan_px = first_letter_is(args.next_or_usage(), 'h'); }},
    {"-fast_scan_mm",
     [](arg_cursor &args) {
         fast_scan_mm = first_letter_is(args.next_or_usage(), 'h');
         coord_mm_modified = 1;
     }},
    {"-spindle_orient",
     [](arg_cursor &args) {
         spindle_hor = static_cast<unsigned char>(first_letter_is(args.next_or_usage(), 'h'));
     }},
    {"-spindle_rot",
     [](arg_cursor &args) {
         spindle_rot_clock = static_cast<unsigned char>(first_letter_is(args.next_or_usage(), 'c'));
     }},
    // Values, contrast and smoothing.
    {"-overload",
     [](arg_cursor &args) {
         ovf_value = ccd_image_saturation = saturate_to_int32(args.number());
         ovf_value_set = 1;
     }},
    {"-underload", [](arg_cursor &args) { unf_value = saturate_to_int32(args.number()); }},
    {"-contrast", option_contrast},
    {"-contrast_min",
     [](arg_cursor &args) {
         hist_begin = saturate_to_int32(args.number());
         contrast_min_set = 1;
     }},
    {"-contrast_max",
     [](arg_cursor &args) {
         hist_end = saturate_to_int32(args.number());
         contrast_max_set = 1;
     }},
    {"-zero", set_zero},
    {"-minval", set_zero},
    {"-offset", option_offset},
    {"-nosmooth", [](arg_cursor &) { set_smoothing(0); }},
    {"-small_spots", [](arg_cursor &) { set_smoothing(100); }},
    {"-no_small_spots", [](arg_cursor &) { set_smoothing(25); }},
    {"-padsmooth", set_weak_data},
    {"-weak_data", set_weak_data},
    {"-weak_data_slow",
     [](arg_cursor &) {
         padsmooth = weak_data_set = 1;
         weak_data_fast = 0;
     }},
};

// One option at args.i with its values; args.i is left on the last argument read.
void parse_option(arg_cursor &args) {
    const char *a = args.argv[args.i];
    args.option = a;
    if (set_flag_option(a) || set_value_option(args, a)) return;
    for (const option_action &o : option_actions)
        if (o.nocase ? strcasecmp(a, o.name) == 0 : strcmp(a, o.name) == 0) {
            o.run(args);
            return;
        }
    if (strncmp(a, "-ps", 3) == 0) { // -psn_...: a process serial number some desktops add
        say("OSX Process Serial Number : %s\n", a);
        return;
    }
    say("Unknown option: %s\n", a);
    usage_error("unknown option %s", a);
}

// ---- file names, stand-alone check, banner, pixel mask ----------------------------------

void take_file_names(const arg_cursor &args) {
    int f = args.i;
    if (f >= args.argc) return;
    auto take_first = [](const char *name) {
        if (strlen(name) >= 5 && spot_list_suffix(name) > 0) {
            copy_file_name(pred_filename, sizeof pred_filename, name);
            if (!image_filename[0]) copy_file_name(image_filename, sizeof image_filename, name);
        } else {
            copy_file_name(image_filename, sizeof image_filename, name);
        }
    };
    take_first(args.argv[f]);
    if (f + 1 >= args.argc) return;
    const char *g = args.argv[f + 1];
    // Names the run will not read are said, not dropped in silence (stand-alone runs take the
    // last names as input and output and check them themselves).
    if (!standalone)
        for (int i = f + 2; i < args.argc; i++) {
            say("ryzo: %s not used: only an image and a prediction file are read from the "
                "command line\n",
                args.argv[i]);
        }
    if (image_filename[0]) {
        if (ispredfilename(g)) {
            copy_file_name(pred_filename, sizeof pred_filename, g);
        } else if (!standalone) {
            say("ryzo: %s not used: a prediction file named after the image must end in "
                ".ryz (also compressed) or .x\n",
                g);
        }
    } else if (pred_filename[0]) {
        copy_file_name(image_filename, sizeof image_filename, g);
    } else {
        take_first(g);
    }
}

void check_standalone_arguments(const arg_cursor &args) {
    if (!standalone || printheader || find_peaks) return;
    if (args.i < args.argc && args.argc - args.i - 1 == 1) return;
    say("\nError. When running ryzo in standalone (-sa) mode\n");
    say("the last two file names on the command line must be\n");
    say("the image to read and write, respectively. For example:\n\n");
    say("    ryzo -sa test_1_001.img test_1_001.tif\n\n");
    say("This reads test_1_001.img and writes test_1_001.tif.\n\n");
    end_run(255);
}

void print_banner() {
    func1();
    if (!verbose) return;
    say(big_endian() ? "Machine is big-endian\n" : "Machine is little-endian\n");
    if (!standalone)
        say(big_endian_display() ? "Display is big-endian\n" : "Display is little-endian\n");
    unsigned major = 0, minor = 0, release = 0;
    hdf5_library_version(&major, &minor, &release);
    say("HDF5 library version: %u.%u.%u\n", major, minor, release);
}

void read_pixel_mask() {
    if (!pixel_mask_file[0] || strcmp(pixel_mask_file, "NULL") == 0) return;
    int saved_standalone = standalone;
    standalone = 1;
    use_pixel_mask = 2;
    if (load_data(pixel_mask_file, mar) != 1) {
        use_pixel_mask = 0;
        say("Error reading pixel mask file %s\n", pixel_mask_file);
        standalone = saved_standalone;
        return;
    }
    use_pixel_mask = 1;
    pixel_mask_nx = mar.total_pixels_x;
    pixel_mask_ny = mar.total_pixels_y;
    if (verbose) say("pixel_mask file %d x %d pixels\n", pixel_mask_nx, pixel_mask_ny);
    // The mask keeps the lowest byte of each value; the reader's buffer must cover it.
    size_t n = 0;
    if (pixel_mask_nx > 0 && pixel_mask_ny > 0)
        n = static_cast<size_t>(pixel_mask_nx) * static_cast<size_t>(pixel_mask_ny);
    bool ok = n > 0 && n <= mar.idata.size();
    if (ok) {
        try {
            pixel_mask_ucdata.resize(n);
        } catch (const std::bad_alloc &) {
            ok = false;
        }
    }
    if (!ok) {
        pixel_mask_ucdata.clear();
        say("Error allocating memory for pixel mask\n");
        use_pixel_mask = 0;
    } else {
        for (size_t k = 0; k < n; k++)
            pixel_mask_ucdata[k] = static_cast<unsigned char>(mar.idata[k] & 0xff);
    }
    standalone = saved_standalone;
}

} // namespace

void init_argc_argv(int argc, char **argv) {
    store_defaults(argc > 0 ? argv[0] : nullptr);

    if (const char *v = getenv("RYZO_SHOW_PIXELS")) {
        ovf_value = saturate_to_int32(atof(v));
        ovf_value_set = 1;
    }
    if (getenv("NO_RYZO_BEAM_CENTER")) ryzo_beam_center = 0;
    hist_begin = hist_end = NOT_SET;

    arg_cursor args{argc, argv, 1};
    for (; args.i < argc; args.i++) {
        const char *a = args.argv[args.i];
        if (a[0] != '-') break; // the first file name
        parse_option(args);
    }
    // -display and -fp skip their value unchecked, so the cursor may pass the end.
    if (args.i > argc) args.i = argc;

    take_file_names(args);
    check_standalone_arguments(args);
    print_banner();
    read_pixel_mask();
    if (!image_filename[0]) load_image_file(nullptr, nullptr);
}
