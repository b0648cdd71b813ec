// The sumslab_ family: one member per HDF5 element type, each converting a block of frames into
// the 32-bit image by one of ten paths (single frame, sum or average; frame-major or pixel-major;
// unscaled or scaled). Rounding is part of the contract: single frames and averages round to
// nearest (ties to even), every step of a scaled sum truncates, and the unscaled pixel-major
// average truncates. Built with -ffp-contract=off so that v * fscale + ioffset rounds twice.
#include "frames/frames.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

// A rule of their own, not saturate_to_int32's: HDF5 frames have always turned NaN and values
// outside the int32 range into INT32_MIN (what the processor's own conversion gives), never
// into the nearest end, and a running sum goes on from there with the next frame.
int32_t round_to_int32(double a) {
    double r = std::nearbyint(a); // the default rounding mode: nearest, ties to even
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}

int32_t trunc_to_int32(double a) {
    double r = std::trunc(a);
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}

namespace {

// How a member reads one element. `exact` marks readings whose integer value is also the
// nearest integer of the reading as double, so single frames need no floating-point pass.
enum class sum_rule { wrap32, single_trunc, double_trunc };

template <class E> struct narrow_int { // int8 ... int32, uint8, uint16
    using elem = E;
    static constexpr sum_rule rule = sum_rule::wrap32;
    static constexpr bool exact = true;
    static int32_t as_int(E x) { return static_cast<int32_t>(x); }
    static double as_double(E x) { return static_cast<double>(x); }
};

struct wide_int { // 64-bit: sums take the low 32 bits, everything else the double reading
    using elem = int64_t;
    static constexpr sum_rule rule = sum_rule::wrap32;
    static constexpr bool exact = false;
    static int32_t as_int(int64_t x) {
        return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(x)));
    }
    static double as_double(int64_t x) { return static_cast<double>(x); }
};

struct kludge_uchar { // 255 stands for -1
    using elem = uint8_t;
    static constexpr sum_rule rule = sum_rule::wrap32;
    static constexpr bool exact = true;
    static int32_t as_int(uint8_t x) { return x == 255 ? -1 : static_cast<int32_t>(x); }
    static double as_double(uint8_t x) { return static_cast<double>(as_int(x)); }
};

struct single_fp {
    using elem = float;
    static constexpr sum_rule rule = sum_rule::single_trunc;
    static constexpr bool exact = false;
    static int32_t as_int(float) { return 0; } // unused: float sums have their own rule
    static double as_double(float x) { return static_cast<double>(x); }
};

struct double_fp {
    using elem = double;
    static constexpr sum_rule rule = sum_rule::double_trunc;
    static constexpr bool exact = false;
    static int32_t as_int(double) { return 0; }
    static double as_double(double x) { return x; }
};

// Pixels per block: frame-major passes run over one block of pixels for every frame before the
// next block, so the running values stay in cache. Each pixel still sees its frames in order.
constexpr int block_px = 2048;

template <class R> inline double scaled(typename R::elem x, double fscale, double off) {
    double p = R::as_double(x) * fscale;
    return p + off;
}

// First frame and further frame of the unscaled sums.
template <class R> inline int32_t sum_first(typename R::elem x) {
    if constexpr (R::rule == sum_rule::wrap32)
        return R::as_int(x);
    else
        return trunc_to_int32(R::as_double(x));
}
template <class R> inline int32_t sum_step(int32_t acc, typename R::elem x) {
    if constexpr (R::rule == sum_rule::wrap32) {
        return static_cast<int32_t>(static_cast<uint32_t>(acc) +
                                    static_cast<uint32_t>(R::as_int(x)));
    } else if constexpr (R::rule == sum_rule::single_trunc) {
        float running = static_cast<float>(acc);
        float total = running + x; // single precision, as the float member's sums require
        return trunc_to_int32(static_cast<double>(total));
    } else {
        return trunc_to_int32(static_cast<double>(acc) + x);
    }
}

// single_round: the scaled single frame rounds in every member but the 255-as--1 one.
template <class R, bool single_round>
void sumslab(int32_t *dst, const typename R::elem *src, int npix, int nslabs, int ioffset,
             double fscale) {
    if (npix <= 0) return;
    const size_t np = static_cast<size_t>(npix);
    const bool unscaled = fscale == 1.0 && ioffset == 0;
    const double off = static_cast<double>(ioffset);

    if (nslabs <= 1) {
        if (unscaled) {
            for (size_t i = 0; i < np; i++) {
                if constexpr (R::exact)
                    dst[i] = R::as_int(src[i]);
                else
                    dst[i] = round_to_int32(R::as_double(src[i]));
            }
        } else {
            for (size_t i = 0; i < np; i++) {
                double v = scaled<R>(src[i], fscale, off);
                dst[i] = single_round ? round_to_int32(v) : trunc_to_int32(v);
            }
        }
        return;
    }

    const size_t n = static_cast<size_t>(nslabs);
    const bool sum = sum_slabs != 0;
    const bool pixel_major = swap_array_order != 0;

    if (sum && !pixel_major) {
        for (size_t base = 0; base < np; base += block_px) {
            size_t m = std::min<size_t>(block_px, np - base);
            int32_t *d = dst + base;
            const typename R::elem *f = src + base;
            if (unscaled) {
                for (size_t i = 0; i < m; i++)
                    d[i] = sum_first<R>(f[i]);
                for (size_t s = 1; s < n; s++) {
                    const typename R::elem *fs = f + s * np;
                    for (size_t i = 0; i < m; i++)
                        d[i] = sum_step<R>(d[i], fs[i]);
                }
            } else {
                for (size_t i = 0; i < m; i++)
                    d[i] = trunc_to_int32(scaled<R>(f[i], fscale, off));
                for (size_t s = 1; s < n; s++) {
                    const typename R::elem *fs = f + s * np;
                    for (size_t i = 0; i < m; i++)
                        d[i] = trunc_to_int32(static_cast<double>(d[i]) +
                                              scaled<R>(fs[i], fscale, off));
                }
            }
        }
        return;
    }

    if (sum) { // pixel-major
        for (size_t i = 0; i < np; i++) {
            const typename R::elem *p = src + i * n;
            int32_t acc;
            if (unscaled) {
                acc = sum_first<R>(p[0]);
                for (size_t s = 1; s < n; s++)
                    acc = sum_step<R>(acc, p[s]);
            } else {
                acc = trunc_to_int32(scaled<R>(p[0], fscale, off));
                for (size_t s = 1; s < n; s++)
                    acc = trunc_to_int32(static_cast<double>(acc) + scaled<R>(p[s], fscale, off));
            }
            dst[i] = acc;
        }
        return;
    }

    const double nd = static_cast<double>(nslabs);
    if (!pixel_major) { // averages over whole frames: one row of sums per block of pixels
        double acc[block_px];
        for (size_t base = 0; base < np; base += block_px) {
            size_t m = std::min<size_t>(block_px, np - base);
            std::fill(acc, acc + m, 0.0);
            for (size_t s = 0; s < n; s++) {
                const typename R::elem *fs = src + s * np + base;
                if (unscaled)
                    for (size_t i = 0; i < m; i++)
                        acc[i] += R::as_double(fs[i]);
                else
                    for (size_t i = 0; i < m; i++)
                        acc[i] += scaled<R>(fs[i], fscale, off);
            }
            for (size_t i = 0; i < m; i++)
                dst[base + i] = round_to_int32(acc[i] / nd);
        }
        return;
    }

    for (size_t i = 0; i < np; i++) { // averages, pixel-major
        const typename R::elem *p = src + i * n;
        double a = 0.0;
        if (unscaled) {
            for (size_t s = 0; s < n; s++)
                a += R::as_double(p[s]);
            dst[i] = trunc_to_int32(a / nd);
        } else {
            for (size_t s = 0; s < n; s++)
                a += scaled<R>(p[s], fscale, off);
            dst[i] = round_to_int32(a / nd);
        }
    }
}

} // namespace

void sumslab_char(int32_t *dst, const int8_t *src, int npix, int nslabs, int ioffset,
                  double fscale) {
    sumslab<narrow_int<int8_t>, true>(dst, src, npix, nslabs, ioffset, fscale);
}
void sumslab_uchar(int32_t *dst, const uint8_t *src, int npix, int nslabs, int ioffset,
                   double fscale) {
    sumslab<narrow_int<uint8_t>, true>(dst, src, npix, nslabs, ioffset, fscale);
}
void sumslab_uchar_dectris_kludge2(int32_t *dst, const uint8_t *src, int npix, int nslabs,
                                   int ioffset, double fscale) {
    sumslab<kludge_uchar, false>(dst, src, npix, nslabs, ioffset, fscale);
}
void sumslab_short(int32_t *dst, const int16_t *src, int npix, int nslabs, int ioffset,
                   double fscale) {
    sumslab<narrow_int<int16_t>, true>(dst, src, npix, nslabs, ioffset, fscale);
}
void sumslab_ushort(int32_t *dst, const uint16_t *src, int npix, int nslabs, int ioffset,
                    double fscale) {
    sumslab<narrow_int<uint16_t>, true>(dst, src, npix, nslabs, ioffset, fscale);
}
void sumslab_int(int32_t *dst, const int32_t *src, int npix, int nslabs, int ioffset,
                 double fscale) {
    sumslab<narrow_int<int32_t>, true>(dst, src, npix, nslabs, ioffset, fscale);
}
void sumslab_long(int32_t *dst, const int64_t *src, int npix, int nslabs, int ioffset,
                  double fscale) {
    sumslab<wide_int, true>(dst, src, npix, nslabs, ioffset, fscale);
}
void sumslab_float(int32_t *dst, const float *src, int npix, int nslabs, int ioffset,
                   double fscale) {
    sumslab<single_fp, true>(dst, src, npix, nslabs, ioffset, fscale);
}
void sumslab_double(int32_t *dst, const double *src, int npix, int nslabs, int ioffset,
                    double fscale) {
    sumslab<double_fp, true>(dst, src, npix, nslabs, ioffset, fscale);
}
