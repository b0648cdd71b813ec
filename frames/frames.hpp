// Frame combination: converts HDF5 image values of any numeric element type into the 32-bit
// image and sums or averages consecutive frames, with optional scale and offset.
#pragma once

#include "core/core.hpp"

// ---- sumslab.cpp ----
// Every member writes the first npix values of dst from a block of nslabs frames of its element
// type: frame-major (frame after frame) while swap_array_order is 0, else pixel-major (each
// pixel's frames side by side); sum while sum_slabs is not 0, else average. With fscale 1.0 and
// ioffset 0 no value is scaled; otherwise every value becomes value * fscale + ioffset. The
// block holds nslabs * npix elements (npix when nslabs is 1 or less). Nothing is checked or
// reported; NaN and out-of-range conversions give INT32_MIN.

// Nearest integer, ties to even; NaN or outside the int32 range gives INT32_MIN.
[[nodiscard]] int32_t round_to_int32(double a);
// Truncation toward zero; NaN or outside the int32 range gives INT32_MIN.
[[nodiscard]] int32_t trunc_to_int32(double a);

void sumslab_char(int32_t *dst, const int8_t *src, int npix, int nslabs, int ioffset,
                  double fscale);
void sumslab_uchar(int32_t *dst, const uint8_t *src, int npix, int nslabs, int ioffset,
                   double fscale);
// Unsigned 8-bit data in which 255 stands for -1 (-dectris_kludge2).
void sumslab_uchar_dectris_kludge2(int32_t *dst, const uint8_t *src, int npix, int nslabs,
                                   int ioffset, double fscale);
void sumslab_short(int32_t *dst, const int16_t *src, int npix, int nslabs, int ioffset,
                   double fscale);
void sumslab_ushort(int32_t *dst, const uint16_t *src, int npix, int nslabs, int ioffset,
                    double fscale);
void sumslab_int(int32_t *dst, const int32_t *src, int npix, int nslabs, int ioffset,
                 double fscale);
void sumslab_long(int32_t *dst, const int64_t *src, int npix, int nslabs, int ioffset,
                  double fscale);
void sumslab_float(int32_t *dst, const float *src, int npix, int nslabs, int ioffset,
                   double fscale);
void sumslab_double(int32_t *dst, const double *src, int npix, int nslabs, int ioffset,
                    double fscale);
