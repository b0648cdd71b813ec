// Zoom-out filter choice: the reduced size and box width for a scale, and the reduction kernel
// by box width, value range and the weak-data switch. z_filter2 maps its reduction to display
// pixels at once; z_filter3 hands the reduced values to its caller.
#include "reduce/reduce.hpp"
#include "render/render.hpp"

#include <cmath>
#include <new>
#include <sys/time.h>

namespace {

using unrolled_kernel = void (*)(const int32_t *, int, int, int32_t *, int, int, double, int);

// Unrolled members by box width 3, 5, ... 25.
constexpr unrolled_kernel box_kernels[] = {
    fastloop_int3,  fastloop_int5,  fastloop_int7,  fastloop_int9,  fastloop_int11, fastloop_int13,
    fastloop_int15, fastloop_int17, fastloop_int19, fastloop_int21, fastloop_int23, fastloop_int25};
constexpr unrolled_kernel weak_kernels[] = {
    fastloop_padsmooth_int3,  fastloop_padsmooth_int5,  fastloop_padsmooth_int7,
    fastloop_padsmooth_int9,  fastloop_padsmooth_int11, fastloop_padsmooth_int13,
    fastloop_padsmooth_int15, fastloop_padsmooth_int17, fastloop_padsmooth_int19,
    fastloop_padsmooth_int21, fastloop_padsmooth_int23, fastloop_padsmooth_int25};

int reduced_size_double(int side, double scale) {
    int r = (int)std::nearbyint((double)side * scale);
    return r < 1 ? 1 : r;
}

// The reduced size exactly as z_filter2's caller sized its picture: the display scale is a
// single-precision value widened to double (product in single precision: 1005 columns at 0.1
// give 100, where the double product gives 101); the icon's scale is a double.
int caller_reduced_size(int side, double scale) {
    const float s = (float)scale;
    return (double)s == scale ? reduced_size(side, s) : reduced_size_double(side, scale);
}

int64_t abs_imax() { return std::llabs((int64_t)image_imax); }

// Box filters for z_filter2 and z_filter3 outside weak-data mode.
void box_filter(const int32_t *values, int width, int height, int32_t *out, int ow, int oh,
                double scale, int n) {
    if (abs_imax() >= 2147483647u / (unsigned)(n * n))
        fastloop(values, width, height, out, n, ow, scale, oh, ovf_value);
    else if (n >= 3 && n <= 25)
        box_kernels[(n - 3) / 2](values, width, height, out, ow, oh, scale, ovf_value);
    else
        fastloop_int(values, width, height, out, n, ow, scale, oh, ovf_value);
}

bool usable_scale(double scale) {
    if (scale > 0 && scale <= 1) return true;
    say("ryzo: cannot reduce an image at scale %g\n", scale);
    return false;
}

double now_s() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    return tv.tv_sec + tv.tv_usec / 1000000.0;
}

} // namespace

int reduced_size(int side, float scale) {
    int r = (int)std::nearbyint((float)side * scale);
    return r < 1 ? 1 : r;
}

int zoom_box_width(double scale, int for_z_filter3) {
    if (std::fabs(scale) == 1.0) return 3;
    int k = (int)(1 / scale + (for_z_filter3 ? 1.5 : 0.5));
    if (smooth_image == 100) k = (int)(k * 1.5 + 0.5);
    int n = k | 1;
    return n > 25 ? 25 : n;
}

void z_filter2(const int32_t *values, int width, int height, unsigned char *out, double scale) {
    static std::vector<int32_t> tmpbuf; // reduction buffer, grown to the largest reduction
    if (!usable_scale(scale)) return;
    const int ow = caller_reduced_size(width, scale), oh = caller_reduced_size(height, scale);
    const int64_t need = (int64_t)ow * oh;
    if (need > (int64_t)tmpbuf.size()) {
        try {
            tmpbuf.resize((size_t)need);
        } catch (const std::exception &) {
            std::vector<int32_t>().swap(tmpbuf);
            say("error: not enough memory. (%lld bytes).\n", (long long)need * 4);
            return;
        }
    }
    const int n = zoom_box_width(scale, 0);
    if (debug) {
        say("In z_filter2 scale=%f\n", scale);
    }
    box_filter(values, width, height, tmpbuf.data(), ow, oh, scale, n);
    data_to_pixel_magnify(tmpbuf.data(), out, ow, oh, hist_begin, hist_end, pixels, ncolors);
}

void z_filter3(const int32_t *values, int width, int height, int32_t *out, double scale) {
    static double time_taken = 0; // seconds spent here over the run, for -time
    if (!usable_scale(scale)) return;
    const int ow = reduced_size(width, (float)scale), oh = reduced_size(height, (float)scale);
    const double start = ryzo_timing ? now_s() : 0;
    const int n = zoom_box_width(scale, 1);
    if (debug) {
        say("In z_filter3 fwidth=%d\n", n);
    }
    const bool weak = padsmooth == 1;
    bool unrolled_weak = false;
    if (weak) {
        if (width < 257 || height < 257)
            fastloop_padsmooth_simple(values, width, height, out, n, ow, scale, oh);
        else if (abs_imax() >= 2147483647u / (unsigned)(n * n * 32))
            fastloop_padsmooth(values, width, height, out, n, ow, scale, oh);
        else if (n >= 3 && n <= 25) {
            weak_kernels[(n - 3) / 2](values, width, height, out, ow, oh, scale, ovf_value);
            unrolled_weak = true;
        } else
            fastloop_padsmooth_int(values, width, height, out, n, ow, scale, oh);
    } else {
        box_filter(values, width, height, out, ow, oh, scale, n);
    }
    if (ryzo_timing) {
        time_taken += now_s() - start;
        if (unrolled_weak && n == 11) say("Time fastloop_padsmooth: %f\n", time_taken);
        say(weak ? "Time z_filter3/padsmooth: %f\n" : "Time z_filter3: %f\n", time_taken);
    }
}
