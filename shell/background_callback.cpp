// The Background window's Apply ("Original" and "Displayed"): shows, subtracts or divides by the
// computed or file background, from the kept copy of the image or from the values shown, and
// refreshes what shows them. The LAPACK solver of the spline fits is opened on first use.
#include "features/features.hpp"
#include "reduce/reduce.hpp"
#include "shell/shell.hpp"

#include <Xm/ToggleB.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

// ---- LAPACK --------------------------------------------------------------------------------

namespace {

using dgesv_fn = void (*)(const int *n, const int *nrhs, double *a, const int *lda, int *ipiv,
                          double *b, const int *ldb, int *info);

// dgesv of OpenBLAS, else of whatever LAPACK the system names liblapack.so.3; null when
// neither can be opened (said once). The library stays loaded until exit.
// OpenBLAS runs on one thread unless OPENBLAS_NUM_THREADS says otherwise: its worker threads
// spin while they wait, and on a busy machine a parallel solve of the spline's size takes
// seconds where one thread takes a few hundred milliseconds (bench_background).
dgesv_fn lapack_dgesv_entry() {
    static int tried = 0;            // cache: the libraries were looked for
    static dgesv_fn entry = nullptr; // cache: the solver found
    if (tried) return entry;
    tried = 1;
    setenv("OPENBLAS_NUM_THREADS", "1", 0);
    for (const char *name : {"libopenblas.so.0", "liblapack.so.3"}) {
        void *handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (!handle) continue;
        entry = reinterpret_cast<dgesv_fn>(dlsym(handle, "dgesv_"));
        if (entry) return entry;
        dlclose(handle);
    }
    say("ryzo: no LAPACK library (libopenblas.so.0 or liblapack.so.3) with dgesv_\n");
    return nullptr;
}

} // namespace

int lapack_dgesv(int n, double *a, int *ipiv, double *b) {
    const dgesv_fn dgesv = lapack_dgesv_entry();
    if (!dgesv) return -1;
    const int nrhs = 1;
    int info = 0;
    dgesv(&n, &nrhs, a, &n, ipiv, b, &n, &info);
    return info;
}

// ---- Apply ---------------------------------------------------------------------------------

namespace {

// What reading a file sets for the current image: a background file must not change them.
struct current_image_settings {
    int width = image_width, height = image_height, format = data_format, slabs = total_slabs;
    int slab = current_slab, p12m = pilatus12m, beam_known = init_beam_pos, ovf = ovf_value;
    double bx = beam_x_pixels, by = beam_y_pixels, bxmm = beam_x_mm, bymm = beam_y_mm;
    double dist = distance, lambda = wavelength, px = pixelsize, theta = twotheta;
    std::string header = header_info_tmp;
    void restore() const {
        image_width = width, image_height = height, data_format = format, total_slabs = slabs;
        current_slab = slab, pilatus12m = p12m, init_beam_pos = beam_known, ovf_value = ovf;
        beam_x_pixels = bx, beam_y_pixels = by, beam_x_mm = bxmm, beam_y_mm = bymm;
        distance = dist, wavelength = lambda, pixelsize = px, twotheta = theta;
        header_info_tmp = header;
    }
};

bool toggle_set(Widget w) { return w && XmToggleButtonGetState(w); }

std::string field_string(Widget w) {
    std::string s;
    if (w) field_get_text(w, s);
    return s;
}

// The background file: directory (empty: "."), "/" unless it ends in one, file. Empty text
// when the path would not fit the 1023 characters a path may have here.
std::string background_path() {
    std::string path = field_string(bgdir_textField);
    if (path.empty()) path.push_back('.');
    if (path.back() != '/') path.push_back('/');
    path.append(field_string(bgfile_textField));
    if (path.size() > 1023) {
        text("Background file name too long.");
        return "";
    }
    return path;
}

bool free_values(image_record &rec) {
    rec.idata.clear();
    rec.idata.shrink_to_fit();
    return true;
}

// The background values of one Apply, width x height, or false after the message.
bool background_buffer(size_t n) {
    free_values(mar2);
    return grow_values(mar2.idata, static_cast<int64_t>(n)) > 0;
}

// Reads the background file into mar2 and applies it to idata. 1, or -1 (image unchanged).
int apply_background_file(const int32_t *source, int width, int height, int op, double fraction) {
    const std::string path = background_path();
    if (path.empty()) return -1;
    const current_image_settings kept;
    mar2.total_pixels_x = mar2.total_pixels_y = 0;
    const int rc = load_data(path.c_str(), mar2);
    kept.restore();
    // The readers refuse another size before storing a value; the record keeps the file's size.
    const bool other_size = mar2.total_pixels_x > 0 && mar2.total_pixels_y > 0 &&
                            (mar2.total_pixels_x != width || mar2.total_pixels_y != height);
    if (rc < 0 && !other_size) return -1;
    if (other_size) {
        snprintf(buf, sizeof buf, "\nError:\n%s: %d x %d pixels\n%s: %d x %d pixels.\n",
                 image_filename, width, height, path.c_str(), mar2.total_pixels_x,
                 mar2.total_pixels_y);
        text(buf);
        free_values(mar2);
        return -1;
    }
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (logscale) lin_to_log(mar2.idata.data(), static_cast<int64_t>(n));
    subtract(mar.idata.data(), source, mar2.idata.data(), width, height, op, fraction);
    return 1;
}

// The gap level of the image when its copy raw_idata was taken (the first Apply after a read).
// An Apply on "Original" computes with it: the picture of an earlier result may have another
// gap level (a subtraction that goes negative makes it -1), and the same source must give
// the same result.
int raw_gap_level = 0;

// The Magnify, histogram and Statistics views after the values changed.
void refresh_views() {
    if (!image_up) return;
    draw_magnify(MAGNIFY_AT_LAST, MAGNIFY_AT_LAST, 0, 0, 1);
    if (lineWindow && XtIsManaged(lineWindow) && linewindowstatus == 0) {
        draw_histogram(hist_data, image_histogram_points(), HIST_NO_LIMIT, HIST_NO_LIMIT,
                       HIST_REDRAW);
    }
    if (statWindow && XtIsManaged(statWindow)) show_stats(STATS_LAST_POINT, STATS_LAST_POINT, 0);
}

} // namespace

void bgsub_Callback(Widget w, XtPointer, XtPointer) {
    if (!image_up) return;
    inside_bgsub_Callback = 1;
    tps_solver = lapack_dgesv;
    const int width = mar.total_pixels_x, height = mar.total_pixels_y;
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (mar.raw_idata.empty()) {
        try {
            mar.raw_idata.assign(mar.idata.begin(), mar.idata.begin() + static_cast<long>(n));
        } catch (const std::bad_alloc &) {
            text("ryzo: bgsub: Not enough memory..."); // standard error too
            inside_bgsub_Callback = 0;
            return;
        }
        raw_gap_level = ryzo_zero;
    }
    busylabel(ryzoworking_text, 1);
    const double fraction = TextFieldGetFloat(bgfract_textField) / 100.0;
    show_spots = BG_SHOW;
    if (toggle_set(toggle_show_spots)) show_spots = BG_SUBTRACT;
    if (toggle_set(toggle_div_spots)) show_spots = BG_DIVIDE;
    const int op = show_spots;
    const bool from_original = widget_user_data(w) != 1;
    const int32_t *source = from_original ? mar.raw_idata.data() : mar.idata.data();
    const int shown_gap_level = ryzo_zero;
    if (from_original) ryzo_zero = raw_gap_level;

    int rc = -1;
    if (toggle_set(toggle_bg_Auto)) {
        if (background_buffer(n)) {
            rc = toggle_set(toggle_bg_Local)
                     ? bgsub_local(source, width, height, mar2.idata.data(), op, fraction)
                     : bgsub_global(source, width, height, mar2.idata.data(), op, fraction);
            if (rc > 0) std::copy_n(mar2.idata.begin(), n, mar.idata.begin());
        }
        free_values(mar2);
    } else if (background_buffer(n)) {
        // A failed read keeps the buffer until the next Apply; a refused size frees it.
        rc = apply_background_file(source, width, height, op, fraction);
        if (rc > 0) free_values(mar2);
    }
    ryzo_zero = shown_gap_level; // the redraw takes that of the new values
    if (rc > 0) {
        if (padsmooth && width > 256 && height > 256) {
            find_std_dev2_local(data_ptr, width, height, sigma2d, avg2d);
        } else {
            sigma2d[136] = 0;
            image_isigma = 0;
        }
        show_image(mar, 1);
        refresh_views();
    }
    busylabel(ryzoworking_text, 0);
    inside_bgsub_Callback = 0;
}
