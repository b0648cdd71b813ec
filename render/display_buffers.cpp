// Display buffers of the current image record: full-size display pixels, reduced values and
// the scaled picture. They only grow, so a series of equal frames allocates nothing.
#include "render/render.hpp"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

int64_t odd_side(int side) { return side < 2 ? 3 : (side | 1); }

// Sizes remembered between calls; prev_size 0 makes the next call allocate afresh.
int64_t prev_size = 0;
double prev_fscale_factor = 0;

template <class V> bool grow(V &buffer, int64_t count) {
    try {
        if ((int64_t)buffer.size() < count) {
            buffer.resize((size_t)count);
            advise_huge_pages(buffer.data(), buffer.size() * sizeof(buffer[0]));
        }
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

int alloc_cdata(int width, int height, int fit) {
    if (image_width <= 0 || image_height <= 0) return 1;
    const int64_t n = odd_side(width) * odd_side(height);
    double f;
    if (fit == 1) {
        double r = std::min((double)imageWindow_width / image_width,
                            (double)imageWindow_height / image_height);
        f = std::max(0.51, std::rint(1000 * r) / 1000 + 0.1);
    } else {
        f = scale_factor + 0.1;
    }
    const bool larger = n > prev_size;
    if (larger) {
        if (!grow(mar.idata_reduced, n) || !grow(mar.cdata, n * bytes_per_pixel)) {
            fflush(stderr);
            prev_size = 0;
            return -1;
        }
    }
    if (!larger &&
        std::floor(n * f * f) <= std::floor(prev_size * prev_fscale_factor * prev_fscale_factor))
        return 1;
    if (!grow(mar.cdata_scaled, (int64_t)std::floor(bytes_per_pixel * (double)n * f * f))) {
        say("Error: not enough memory, size=%d\n", (int)std::min<int64_t>(n, INT32_MAX));
        prev_size = 0;
        return -1;
    }
    prev_size = n;
    prev_fscale_factor = f;
    return 1;
}

void release_display_buffers() {
    display_vector().swap(mar.cdata);
    display_vector().swap(mar.cdata_scaled);
    pixel_vector().swap(mar.idata_reduced);
    prev_size = 0;
    prev_fscale_factor = 0;
}
