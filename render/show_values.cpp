// The X-free half of showing an image: pixel mask, log scale, statistics, gap level, overload
// count and status line, header text and automatic contrast, in the order the display needs.
#include "render/render.hpp"

#include <cmath>
#include <sys/time.h>

std::string overload_status_line(double mean, float sigma, int imax, int overloads, int groups) {
    char line[256];
    const char *tail_fmt = overloads ? "%d Overflow%s (%d Spot%s)" : "0 Overflows";
    char tail[96];
    snprintf(tail, sizeof tail, tail_fmt, overloads, overloads == 1 ? "" : "s", groups,
             groups == 1 ? "" : "s");
    // A sigma that is not a number counts as known: only an exact 0 means "not computed".
    const bool have_sigma = sigma != 0;
    if (mean < 100) {
        if (have_sigma)
            snprintf(line, sizeof line, "AvgI: %1.1f, Sigma: %1.1f\n%s", mean, (double)sigma, tail);
        else
            snprintf(line, sizeof line, "MaxI: %d, AvgI: %1.1f\n%s", imax, mean, tail);
    } else {
        const int avg = saturate_to_int32(mean);
        if (have_sigma)
            snprintf(line, sizeof line, "AvgI: %d, Sigma: %1.1f\n%s", avg, (double)sigma, tail);
        else
            snprintf(line, sizeof line, "MaxI: %d, AvgI: %d\n%s", imax, avg, tail);
    }
    return line;
}

int gap_level() {
    if (ryzo_zero_set) return ryzo_zero;
    return image_imin < 0 || image_imax > 65535 || data_format == FMT_HDF5 || ovf_value > 65535 ? -1
                                                                                                : 0;
}

void show_image_values(image_record &rec, int force) {
    const int width = rec.total_pixels_x, height = rec.total_pixels_y;
    const int64_t n = (int64_t)width * height;
    if (width < 1 || height < 1 || (int64_t)rec.idata.size() < n) return;
    int32_t *values = rec.idata.data();
    float sigma = verbose ? 1.0f : 0.0f; // non-zero asks istats for the sigma

    if (use_pixel_mask) {
        if (pixel_mask_nx == width && pixel_mask_ny == height &&
            (int64_t)pixel_mask_ucdata.size() >= n) {
            apply_pixel_mask(values, pixel_mask_ucdata.data(), n);
        } else {
            say("Warning: Image size: %d x %d, Mask size: %d x %d\n", width, height, pixel_mask_nx,
                pixel_mask_ny);
            say("Warning: Not applying pixel mask.\n");
        }
    }
    // The first picture of a load takes the figures the reader took while it wrote the values
    // (reader_figures), where istats and ihist would give the same numbers and no message.
    const value_figures &figures = reader_figures;
    const bool take_figures = figures.values == values && figures.n == n && !logscale && !verbose &&
                              !debug && !ryzo_timing && force != 1 && ioffset == 0 && fscale == 1 &&
                              fastsmv == 0;
    if (take_figures) {
        image_imin = figures.min;
        image_imax = figures.max;
        image_iavg = static_cast<float>(static_cast<double>(figures.sum) / static_cast<double>(n));
    } else if (!logscale && (ioffset != 0 || fscale != 1 || force == 1 || fastsmv == 0))
        istats(values, n, &image_imin, &image_imax, &image_iavg, &sigma);
    else if (!logscale)
        sigma = 0; // the reader's statistics stand; they hold no sigma
    if (logscale) {
        if (!inside_bgsub_Callback) lin_to_log(values, n);
        istats(values, n, &image_imin, &image_imax, &image_iavg, &sigma);
    }
    ryzo_zero = gap_level();

    n_ov_spots = 0;
    rec.overflow_pixels = 0;
    if (ovf_value >= 1 && image_imax >= ovf_value)
        count_overloads(values, width, height, ovf_value, &rec.overflow_pixels, &n_ov_spots);
    text(overload_status_line(image_iavg, sigma, image_imax, rec.overflow_pixels, n_ov_spots)
             .c_str());

    header_info = header_info_tmp.substr(0, HEADER_INFO_SIZE - 1);
    if (printheader) print_header(image_filename);
    reader_figures.in_use = take_figures;
    calculate_hist(rec, image_imax, force, image_iavg);
    forget_reader_figures(); // one picture only: later changes of the values go unseen here
    if (!nodisplay) image_up = 1;
}
