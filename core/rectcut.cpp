// Rectangle cuts: copy a cw x ch rectangle whose upper-left corner is (x0, y0) in source
// coordinates out of a W x H row-major image into a compact buffer; points outside the image
// (the corner may be negative or beyond the image) get a fill value.
#include "core/core.hpp"

#include <algorithm>
#include <cstring>

template <class T>
static void cut_rect(const T *src, int w, int h, T *dst, int cw, int ch, int x0, int y0, T fill) {
    if (!src || !dst || cw <= 0 || ch <= 0) return;
    const int64_t W = w, H = h, X0 = x0, Y0 = y0, CW = cw;
    if (X0 >= 0 && X0 + CW <= W && Y0 >= 0 && Y0 + ch <= H) {
        for (int64_t r = 0; r < ch; ++r)
            memcpy(dst + r * CW, src + (Y0 + r) * W + X0, size_t(CW) * sizeof(T));
        return;
    }
    // Columns [c0, c1) of the cut fall inside the image.
    const int64_t c0 = std::clamp<int64_t>(-X0, 0, CW), c1 = std::clamp<int64_t>(W - X0, c0, CW);
    for (int64_t r = 0; r < ch; ++r) {
        T *row = dst + r * CW;
        const int64_t y = Y0 + r;
        if (y < 0 || y >= H) {
            std::fill(row, row + CW, fill);
            continue;
        }
        std::fill(row, row + c0, fill);
        if (c1 > c0) memcpy(row + c0, src + y * W + X0 + c0, size_t(c1 - c0) * sizeof(T));
        std::fill(row + c1, row + CW, fill);
    }
}

void icut(const int32_t *src, int w, int h, int32_t *dst, int cw, int ch, int x0, int y0) {
    cut_rect<int32_t>(src, w, h, dst, cw, ch, x0, y0, 0);
}

void intcut(const int32_t *src, int w, int h, int32_t *dst, int cw, int ch, int x0, int y0,
            int fill) {
    cut_rect<int32_t>(src, w, h, dst, cw, ch, x0, y0, fill);
}

void ccut(const unsigned char *src, int w, int h, unsigned char *dst, int cw, int ch, int x0,
          int y0, int fill) {
    cut_rect<unsigned char>(src, w, h, dst, cw, ch, x0, y0, static_cast<unsigned char>(fill));
}

void scut(const uint16_t *src, int w, int h, uint16_t *dst, int cw, int ch, int x0, int y0,
          int fill) {
    cut_rect<uint16_t>(src, w, h, dst, cw, ch, x0, y0, static_cast<uint16_t>(fill));
}
