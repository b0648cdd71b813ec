// Byte order and orientation: in-place byte-order swaps of 16-, 32- and 64-bit elements, bit
// reversal inside bytes, quarter and half turns of an image and mirroring. Lengths of the swaps
// are in bytes; a trailing part too short for one element is left alone.
#include "core/core.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

void swapbytes(void *buffer, size_t length) {
    auto *p = static_cast<unsigned char *>(buffer);
    for (size_t i = 0; i + 2 <= length; i += 2)
        std::swap(p[i], p[i + 1]);
}

void swabw(void *buffer, size_t length) {
    auto *p = static_cast<unsigned char *>(buffer);
    for (size_t i = 0; i + 4 <= length; i += 4) {
        std::swap(p[i], p[i + 3]);
        std::swap(p[i + 1], p[i + 2]);
    }
}

void swapwords(void *buffer, size_t length) {
    auto *p = static_cast<unsigned char *>(buffer);
    for (size_t i = 0; i + 4 <= length; i += 4) {
        std::swap(p[i], p[i + 2]);
        std::swap(p[i + 1], p[i + 3]);
    }
}

void swapdwords(void *buffer, size_t length) {
    auto *p = static_cast<unsigned char *>(buffer);
    for (size_t i = 0; i + 8 <= length; i += 8)
        std::swap_ranges(p + i, p + i + 4, p + i + 4);
}

uint32_t swaw(uint32_t *word) {
    swapwords(word, 4);
    return *word;
}

void swapbits(void *buffer, size_t length) {
    auto *p = static_cast<unsigned char *>(buffer);
    for (size_t i = 0; i < length; ++i) {
        unsigned b = p[i];
        b = ((b & 0xF0u) >> 4) | ((b & 0x0Fu) << 4);
        b = ((b & 0xCCu) >> 2) | ((b & 0x33u) << 2);
        b = ((b & 0xAAu) >> 1) | ((b & 0x55u) << 1);
        p[i] = static_cast<unsigned char>(b);
    }
}

namespace {

enum class turn { ccw, cw, half };

// Source index of result position (x, y) for a W x H source; the quarter turns' result is
// H wide and W high.
size_t turn_source(turn t, size_t w, size_t h, size_t x, size_t y) {
    switch (t) {
    case turn::ccw:
        return x * w + (w - 1 - y);
    case turn::cw:
        return (h - 1 - x) * w + y;
    default:
        return (h - 1 - y) * w + (w - 1 - x);
    }
}

template <class T> void turn_image(T *img, int width, int height, turn t) {
    if (!img || width <= 0 || height <= 0) return;
    const size_t w = size_t(width), h = size_t(height);
    if (t == turn::half) { // the whole array in reverse order, any shape
        std::reverse(img, img + w * h);
        return;
    }
    if (w == h) {
        // Every pixel of the upper-left quarter starts a cycle of four; the centre stays.
        for (size_t y = 0; y < w / 2; ++y)
            for (size_t x = 0; x < (w + 1) / 2; ++x) {
                size_t p = y * w + x;
                const T first = img[p];
                for (int k = 0; k < 3; ++k) {
                    size_t q = turn_source(t, w, w, p % w, p / w);
                    img[p] = img[q];
                    p = q;
                }
                img[p] = first;
            }
        return;
    }
    std::vector<T> out;
    try {
        out.resize(w * h);
    } catch (const std::bad_alloc &) {
        say("%s: not enough memory (tried to allocate %zu bytes).\n", progname, w * h * sizeof(T));
        end_run(255);
    }
    for (size_t y = 0; y < w; ++y) // result rows: W of them, H wide
        for (size_t x = 0; x < h; ++x)
            out[y * h + x] = img[turn_source(t, w, h, x, y)];
    std::copy(out.begin(), out.end(), img);
}

} // namespace

void rotate2(int16_t *image, int width, int height, int angle) {
    turn_image(image, width, height, angle == -90 ? turn::ccw : turn::cw);
}

void rotate4(int32_t *image, int width, int height, int angle) {
    turn t = angle == -90 ? turn::ccw : angle == 90 ? turn::cw : turn::half;
    turn_image(image, width, height, t);
}

void flip(int32_t *image, int width, int height, int axis) {
    if (!image || width <= 0 || height <= 0) return;
    const size_t w = size_t(width), h = size_t(height);
    if (axis == 2) {
        for (size_t y = 0; y < h; ++y)
            std::reverse(image + y * w, image + y * w + w);
        return;
    }
    for (size_t y = 0; y < h / 2; ++y)
        std::swap_ranges(image + y * w, image + y * w + w, image + (h - 1 - y) * w);
}
