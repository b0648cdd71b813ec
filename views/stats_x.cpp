// The Statistics window: the centre of mass near a point (user pixels and millimetres) and the
// box statistics, refreshed by the Magnify window and the button-3 handlers.
#include "views/views_x.hpp"
#include "windows/windows.hpp"

#include <cmath>

namespace {

// Larger than any detector: a Box Size beyond it is brought back to it, and the field shows so.
constexpr int MAX_BOX_SIZE = 100000;

int box_field(Widget field) {
    if (!field) return 0;
    const int v = TextFieldGetInt(field);
    if (v <= MAX_BOX_SIZE) return v;
    TextFieldSetInt(field, MAX_BOX_SIZE);
    return MAX_BOX_SIZE;
}

void box_fields(int *bw, int *bh) {
    *bw = box_field(cmass_box_x);
    *bh = box_field(cmass_box_y);
}

// The current image's values when its buffer holds the whole image; else none (0 x 0).
const int32_t *image_values(int *w, int *h) {
    if (image_width > 0 && image_height > 0 &&
        mar.idata.size() >= static_cast<size_t>(image_width) * image_height) {
        *w = image_width;
        *h = image_height;
        return mar.idata.data();
    }
    *w = *h = 0;
    return nullptr;
}

void show_mean(Widget field, double v) {
    if (std::fabs(v) > 1000000)
        TextFieldSetFloatg(field, v);
    else
        TextFieldSetFloat3(field, v);
}

void show_extreme(Widget field, double v) {
    if (std::fabs(v) > 1000000000)
        TextFieldSetFloatg(field, v);
    else
        TextFieldSetInt(field, static_cast<int>(std::trunc(v)));
}

} // namespace

void ryzo_stats(const int32_t *values, int x, int y, double *average, double *sdev, double *minimum,
                double *maximum, int positive_only) {
    int bw = 0, bh = 0;
    box_fields(&bw, &bh);
    int x0 = 0, y0 = 0;
    if (bw >= 1 && bh >= 1) {
        x0 = x - bw / 2;
        y0 = y - bh / 2;
    } else {
        x0 = magnification_x;
        y0 = magnification_y;
        bw = magnification_width;
        bh = magnification_height;
    }
    // Another buffer of the image's size is taken as given; the image's own is checked whole.
    int w = image_width, h = image_height;
    if (values && values == mar.idata.data()) values = image_values(&w, &h);
    const box_statistics s = box_stats(values, w, h, x0, y0, bw, bh, positive_only);
    *average = s.average;
    *sdev = s.sdev;
    *minimum = s.minimum;
    *maximum = s.maximum;
}

void show_stats(int x, int y, int print) {
    // The last point asked for and the centre of mass of the last printed report.
    static int prev_x = STATS_LAST_POINT, prev_y = STATS_LAST_POINT;
    static double prev_d_x1_print = NOT_SET, prev_d_y1_print = 0;
    static double prev_mx_print = 0, prev_my_print = 0;

    if (x == STATS_LAST_POINT)
        x = prev_x;
    else
        prev_x = x;
    if (y == STATS_LAST_POINT)
        y = prev_y;
    else
        prev_y = y;
    cmass_box_hook = box_fields;
    int w = 0, h = 0;
    const int32_t *values = image_values(&w, &h);
    double cx = x, cy = y;
    if (values) cmass(values, w, h, x, y, &cx, &cy, -1, -1);
    double xmm = 0, ymm = 0, xpx = 0, ypx = 0;
    ryzo_to_mm(&xmm, &ymm, cx, cy);
    ryzo_to_px(&xpx, &ypx, cx, cy);
    TextFieldSetFloat(cmass_x_pixels, xpx);
    TextFieldSetFloat(cmass_y_pixels, ypx);
    TextFieldSetFloat(cmass_x_mm, xmm);
    TextFieldSetFloat(cmass_y_mm, ymm);
    if (print) {
        if (prev_d_x1_print != NOT_SET) {
            printf("Delta = %.1f (px), %.2f (mm) Cmass = %.1f %.1f (px)\n",
                   std::hypot(xpx - prev_d_x1_print, ypx - prev_d_y1_print),
                   std::hypot(xmm - prev_mx_print, ymm - prev_my_print), xpx, ypx);
            fflush(stdout);
        }
        prev_d_x1_print = xpx;
        prev_d_y1_print = ypx;
        prev_mx_print = xmm;
        prev_my_print = ymm;
    }
    double average = 0, sdev = 0, minimum = 0, maximum = 0;
    ryzo_stats(values, x, y, &average, &sdev, &minimum, &maximum, 0);
    show_mean(stat_avg, average);
    show_mean(stat_sdev, sdev);
    show_extreme(stat_min, minimum);
    show_extreme(stat_max, maximum);
}
