// Image statistics: minimum, maximum, mean and sigma of the image (also fused with the
// widening of 16-bit input), overload counts, I/sigma estimates at a pixel and the centre of
// mass of a box. Standard deviations count only values above the gap level ryzo_zero.
#include "core/core.hpp"
#include "render/render.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

double now_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Gap-level sigma: over the values above ryzo_zero, sqrt((S2 - S1^2/n) / (n - 1)); 0 for n < 2.
float gap_sigma(const int32_t *v, int64_t n, int *count = nullptr) {
    int32_t cnt = 0;
    int64_t s1 = 0;
    double s2 = 0;
    for (int64_t i = 0; i < n; i++)
        if (v[i] > ryzo_zero) {
            cnt++;
            s1 += v[i];
            s2 += static_cast<double>(static_cast<int64_t>(v[i]) * v[i]);
        }
    if (count) *count = cnt;
    if (cnt < 2) return 0;
    double s1d = static_cast<double>(s1);
    double var = (s2 - s1d * s1d / cnt) / (cnt - 1);
    return static_cast<float>(std::sqrt(std::max(var, 0.0)));
}

} // namespace

namespace {

int count_window_plain(const int32_t *values, int len, int32_t start, uint32_t *window) {
    uint32_t c[WINDOW_BINS] = {};
    uint32_t outside = 0;
    for (int i = 0; i < len; i++) {
        const uint32_t d = (uint32_t)values[i] - (uint32_t)start;
        for (int k = 0; k < WINDOW_BINS; k++)
            c[k] += d == (uint32_t)k;
        outside += d >= WINDOW_BINS;
    }
    for (int k = 0; k < WINDOW_BINS; k++)
        window[k] += c[k];
    return (int)outside;
}

#if defined(__x86_64__)
// Sixteen values per step: each value's distance from start, capped at 8 (outside), packed
// into 16-bit lanes (the lane order does not matter to a count) and compared with 0..7; the
// 16-bit lane counters take at most one per step, summed out every 2^14 steps at most.
__attribute__((target("avx2"))) int count_window_avx2(const int32_t *values, int len, int32_t start,
                                                      uint32_t *window) {
    const __m256i base = _mm256_set1_epi32(start), cap = _mm256_set1_epi32(WINDOW_BINS);
    const __m256i ones = _mm256_set1_epi16(1);
    uint32_t inside = 0;
    int i = 0;
    while (len - i >= 16) {
        const int steps = std::min((len - i) / 16, 1 << 14);
        __m256i c[WINDOW_BINS];
        for (int k = 0; k < WINDOW_BINS; k++)
            c[k] = _mm256_setzero_si256();
        for (int s = 0; s < steps; s++, i += 16) {
            __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(values + i));
            __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(values + i + 8));
            a = _mm256_min_epu32(_mm256_sub_epi32(a, base), cap);
            b = _mm256_min_epu32(_mm256_sub_epi32(b, base), cap);
            const __m256i d = _mm256_packus_epi32(a, b);
            for (int k = 0; k < WINDOW_BINS; k++)
                c[k] = _mm256_sub_epi16(c[k], _mm256_cmpeq_epi16(d, _mm256_set1_epi16((short)k)));
        }
        for (int k = 0; k < WINDOW_BINS; k++) {
            alignas(32) int32_t pairs[8];
            _mm256_store_si256(reinterpret_cast<__m256i *>(pairs), _mm256_madd_epi16(c[k], ones));
            uint32_t total = 0;
            for (int32_t p : pairs)
                total += (uint32_t)p;
            window[k] += total;
            inside += total;
        }
    }
    const int tail = len - i;
    return (int)((uint32_t)(len - tail) - inside) +
           count_window_plain(values + i, tail, start, window);
}
#endif

} // namespace

int count_window_block(const int32_t *values, int len, int32_t start, uint32_t *window) {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2"); // asked once
    if (avx2) return count_window_avx2(values, len, start, window);
#endif
    return count_window_plain(values, len, start, window);
}

namespace {

// Minimum, maximum and exact sum of n >= 1 values. A 64-bit running sum makes the compiler
// widen every value, which costs more than the memory read; instead each block sums the low
// 16 bits (unsigned) and the high 16 bits (signed) of its values in 32-bit lanes, where a block
// of 32768 values cannot overflow either (32768 * 65535 < 2^32, 32768 * 32768 = 2^30), and the
// 64-bit total is rebuilt once per block as low + 65536 * high. The portable baseline has no
// packed 32-bit min/max, so an AVX2 clone is chosen at load time where the CPU has it; both
// clones compute the same exact integers.
__attribute__((target_clones("avx2", "default"))) void
plain_min_max_sum(const int32_t *values, int64_t n, int32_t *min, int32_t *max, int64_t *sum) {
    constexpr int64_t BLOCK = 32768;
    int32_t lo = values[0], hi = values[0];
    int64_t total = 0;
    for (int64_t start = 0; start < n; start += BLOCK) {
        const int len = static_cast<int>(std::min(BLOCK, n - start));
        const int32_t *v = values + start;
        uint32_t low = 0, high = 0; // high wraps as unsigned, read back as signed
        int32_t blo = lo, bhi = hi;
        for (int i = 0; i < len; i++) {
            const int32_t x = v[i];
            blo = x < blo ? x : blo;
            bhi = x > bhi ? x : bhi;
            low += static_cast<uint32_t>(x) & 0xFFFFu;
            high += static_cast<uint32_t>(x >> 16); // arithmetic shift: floor(v / 65536)
        }
        lo = blo;
        hi = bhi;
        total +=
            static_cast<int64_t>(low) + static_cast<int64_t>(static_cast<int32_t>(high)) * 65536;
    }
    *min = lo;
    *max = hi;
    *sum = total;
}

// Counts each value of a block into the reader's figures: the run of faint values at the
// block's minimum by count_window_block, eight values wide, the rest one by one; a sub-block
// with many values outside the window gives the rest of the block to the plain count.
void count_figures(value_figures &f, const int32_t *v, int len, int32_t lo, int32_t hi) {
    if (hi < FIGURES_LOW || lo > FIGURES_HIGH) {
        f.outside += len;
        return;
    }
    int *counts = f.counts.data() - FIGURES_LOW; // counts[v] for FIGURES_LOW <= v <= FIGURES_HIGH
    auto count_one = [&](int32_t x) {
        if ((uint32_t)x - (uint32_t)FIGURES_LOW <= (uint32_t)(FIGURES_HIGH - FIGURES_LOW))
            counts[x]++;
        else
            f.outside++;
    };
    const int32_t start = std::clamp(lo, FIGURES_LOW, FIGURES_HIGH - (WINDOW_BINS - 1));
    constexpr int SUB = 1024;
    uint32_t window[WINDOW_BINS] = {};
    int done = 0;
    while (done < len) {
        const int part = std::min(SUB, len - done);
        const int32_t *b = v + done;
        const int outside = count_window_block(b, part, start, window);
        if (outside > 0)
            for (int i = 0; i < part; i++)
                if ((uint32_t)b[i] - (uint32_t)start >= WINDOW_BINS) count_one(b[i]);
        done += part;
        if (outside > part / 16) break;
    }
    for (int i = done; i < len; i++)
        count_one(v[i]);
    for (int k = 0; k < WINDOW_BINS; k++)
        counts[start + k] += (int)window[k];
}

constexpr int BOX = 19;         // isigma3/isigma4 box side
constexpr int BOXN = BOX * BOX; // 361 values

// Steps shared by isigma3 and isigma4 once the threshold T is known.
double isigma_from_threshold(const int32_t *box, int T, int keep_small) {
    int r = 0;
    for (; r < 9; r++) {
        bool found = false;
        for (int j = 9 - r; j <= 9 + r && !found; j++)
            for (int i = 9 - r; i <= 9 + r; i++) {
                int v = box[j * BOX + i];
                if (v > 0 && v <= T) {
                    found = true;
                    break;
                }
            }
        if (found) break;
    }
    int nP = 0;
    float SP = 0, SB = 0;
    for (int j = 0; j < BOX; j++)
        for (int i = 0; i < BOX; i++) {
            int v = box[j * BOX + i];
            bool inside = std::abs(j - 9) <= r && std::abs(i - 9) <= r;
            if (inside) {
                if (v > T) {
                    nP++;
                    SP += static_cast<float>(v);
                }
            } else {
                SB += static_cast<float>(v);
            }
        }
    if (keep_small == 0 && r < 2) return 0;
    int nB = BOXN - (2 * r + 1) * (2 * r + 1);
    if (!(SP + SB >= 1) || SP == 0 || nP < 1 || nB < 2) return 0;
    double B = static_cast<double>(SB) * nP / nB;
    double D = SP - B;
    if (D <= 0 || SP + B <= 0) return 0;
    float s = static_cast<float>(std::sqrt(SP + B));
    if (s <= 0) return 0;
    return D / s;
}

} // namespace

void istats(const int32_t *values, int64_t n, int *min, int *max, double *mean, float *sigma) {
    static double time_total = 0; // -time: seconds in istats since start-up
    if (debug) {
        say("Called istats\n");
    }
    if (n < 1) {
        *min = *max = 0;
        *mean = 0;
        if (sigma) *sigma = 0;
        return;
    }
    double t0 = ryzo_timing ? now_seconds() : 0;
    int32_t lo = values[0], hi = values[0];
    int64_t sum = 0;
    if (verbose) {
        int64_t ilo = 0, ihi = 0, n1 = 0, n2 = 0;
        for (int64_t i = 0; i < n; i++) {
            int32_t v = values[i];
            if (v < lo) lo = v, ilo = i;
            if (v > hi) hi = v, ihi = i;
            n1 += v == -1;
            n2 += v == -2;
            sum += v;
        }
        int w = image_width > 0 ? image_width : 1;
        snprintf(buf, sizeof buf, "MinI: %d at %d,%d\nMaxI: %d at %d,%d", lo,
                 static_cast<int>(ilo % w), static_cast<int>(ilo / w), hi,
                 static_cast<int>(ihi % w), static_cast<int>(ihi / w));
        text(buf);
        snprintf(buf, sizeof buf, "# of -1 pixels: %d\n# of -2 pixels: %d", static_cast<int>(n1),
                 static_cast<int>(n2));
        text(buf);
    } else {
        plain_min_max_sum(values, n, &lo, &hi, &sum);
    }
    *min = lo;
    *max = hi;
    *mean = static_cast<float>(static_cast<double>(sum) / static_cast<double>(n));
    if (sigma && *sigma != 0) *sigma = padsmooth ? image_isigma : gap_sigma(values, n);
    if (ryzo_timing) {
        time_total += now_seconds() - t0;
        say("Time istats: %f\n", time_total);
    }
}

void figures_begin(value_figures &f) {
    f.values = nullptr;
    f.n = 0;
    f.min = INT32_MAX;
    f.max = INT32_MIN;
    f.sum = 0;
    f.counts.assign((size_t)(FIGURES_HIGH - FIGURES_LOW + 1), 0);
    f.outside = 0;
    f.in_use = false;
}

void figures_add(value_figures &f, const int32_t *values, int len) {
    constexpr int BLOCK = 32768; // plain_min_max_sum's exact block
    for (int start = 0; start < len; start += BLOCK) {
        const int part = std::min(BLOCK, len - start);
        int32_t lo, hi;
        int64_t sum;
        plain_min_max_sum(values + start, part, &lo, &hi, &sum);
        f.min = std::min(f.min, lo);
        f.max = std::max(f.max, hi);
        f.sum += sum;
        count_figures(f, values + start, part, lo, hi);
        f.n += part;
    }
}

void figures_publish(value_figures &f, const int32_t *values, int64_t n) {
    if (f.n == n && n > 0 && (int64_t)f.counts.size() == FIGURES_HIGH - FIGURES_LOW + 1)
        f.values = values;
    else
        f.values = nullptr;
    f.in_use = false;
}

void forget_reader_figures() {
    reader_figures.values = nullptr;
    reader_figures.in_use = false;
}

namespace {

// Running figures of the fused 16-bit pass. Four histograms take turns, so repeated values
// (the common case) do not wait on each other's increments; they are merged at the end.
struct fast_stats {
    int *hist = nullptr;
    int *h1 = nullptr, *h2 = nullptr, *h3 = nullptr;
    int64_t stream_from = 0; // blocks from this value index on are written with streaming stores
    double t0 = 0;           // -time: when the call began, seconds
};

// Images from this many values (16 MiB as 32-bit values) on may be written with streaming stores.
constexpr int64_t STREAM_STORES_MIN = int64_t{1} << 22;

// Whether the page holding p has been touched (is resident). A fresh allocation's pages are not:
// each first store faults in a page the kernel has just zeroed.
bool page_touched(const void *p) {
    const long size = sysconf(_SC_PAGESIZE);
    if (size <= 0) return true;
    const uintptr_t page = reinterpret_cast<uintptr_t>(p) & ~(static_cast<uintptr_t>(size) - 1);
    unsigned char resident = 1;
    if (mincore(reinterpret_cast<void *>(page), 1, &resident) != 0) return true;
    return (resident & 1) != 0;
}

// Where the streaming stores start. Timed on 16 to 150 MB images, they gain a little on fresh
// memory, which is faulted in block by block anyway, and lose on memory that a former image or
// the caller's read has touched (the viewer's next frame of a series), where plain stores win.
// The values below touched may have been written by the caller; the image's last page tells
// whether the rest is fresh.
int64_t stream_stores_from(const int32_t *out, int64_t n, int64_t touched) {
#if defined(__SSE2__)
    if (n >= STREAM_STORES_MIN && !page_touched(out + n - 1)) return touched;
#else
    (void)out;
    (void)touched;
#endif
    return n;
}

constexpr int64_t FAST_BLOCK = 32768; // values per block: 64 KiB in, stays in cache

// The start both forms share: the clock for -time, the histograms cleared. An empty image gets
// minimum, maximum and mean 0, and false: nothing more to do.
[[nodiscard]] bool fast_begin(fast_stats &st, int *hist, int64_t n, int *min, int *max,
                              double *mean) {
    st.t0 = ryzo_timing ? now_seconds() : 0;
    if (debug) {
        say("Called istatsfast\n");
    }
    static std::vector<int> extra(3 * 65536); // cache: the three further histograms
    std::fill(extra.begin(), extra.end(), 0);
    memset(hist, 0, 65536 * sizeof(int));
    hist[65536] = -1;
    hist_offset = 0.0;
    hist_factor = 1.0;
    st.hist = hist;
    st.h1 = extra.data();
    st.h2 = st.h1 + 65536;
    st.h3 = st.h2 + 65536;
    if (n >= 1) return true;
    *min = *max = 0;
    *mean = 0;
    return false;
}

// The first values of a block widened with streaming stores (SSE2) and counted; returns how
// many. They skip reading each line of out into the cache before writing it: for an image far
// larger than the caches the next pass finds its first rows long gone from the cache anyway.
int64_t fast_block_streamed(const uint16_t *part, int64_t len, int32_t *out, fast_stats &st) {
    int64_t i = 0;
#if defined(__SSE2__)
    for (; i < len && (reinterpret_cast<uintptr_t>(out + i) & 15) != 0; i++) {
        out[i] = part[i];
        st.hist[part[i]]++;
    }
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= len; i += 8) {
        __m128i w;
        memcpy(&w, part + i, sizeof w);
        _mm_stream_si128(reinterpret_cast<__m128i *>(out + i), _mm_unpacklo_epi16(w, zero));
        _mm_stream_si128(reinterpret_cast<__m128i *>(out + i + 4), _mm_unpackhi_epi16(w, zero));
        st.hist[part[i]]++;
        st.h1[part[i + 1]]++;
        st.h2[part[i + 2]]++;
        st.h3[part[i + 3]]++;
        st.hist[part[i + 4]]++;
        st.h1[part[i + 5]]++;
        st.h2[part[i + 6]]++;
        st.h3[part[i + 7]]++;
    }
    _mm_sfence();
#else
    (void)part, (void)len, (void)out, (void)st;
#endif
    return i;
}

// One block, values start to start + len of the image: widened into image + start and counted.
// Minimum, maximum and sum come from the merged histogram at the end, which keeps this loop to a
// plain widening and the increments. Both in one loop: the increments, which run in the cache,
// then overlap the stores into the image, which wait on memory.
void fast_block(const uint16_t *part, int64_t start, int64_t len, int32_t *image, fast_stats &st) {
    int32_t *out = image + start;
    int64_t i = start >= st.stream_from ? fast_block_streamed(part, len, out, st) : 0;
    for (; i + 4 <= len; i += 4) {
        const uint16_t a = part[i], b = part[i + 1], c = part[i + 2], d = part[i + 3];
        out[i] = a;
        out[i + 1] = b;
        out[i + 2] = c;
        out[i + 3] = d;
        st.hist[a]++;
        st.h1[b]++;
        st.h2[c]++;
        st.h3[d]++;
    }
    for (; i < len; i++) {
        out[i] = part[i];
        st.hist[part[i]]++;
    }
}

void fast_end(fast_stats &st, int64_t n, int *min, int *max, double *mean) {
    uint64_t sum = 0;
    int lo = -1, hi = 0;
    for (int k = 0; k < 65536; k++) {
        int c = st.hist[k] + st.h1[k] + st.h2[k] + st.h3[k];
        st.hist[k] = c;
        if (c == 0) continue;
        if (lo < 0) lo = k;
        hi = k;
        sum += static_cast<uint64_t>(k) * static_cast<uint64_t>(c);
    }
    *min = lo < 0 ? 0 : lo;
    *max = hi;
    *mean = static_cast<float>(static_cast<double>(sum) / static_cast<double>(n));
}

void report_fast_time(const fast_stats &st) {
    static double time_total = 0; // -time: seconds in istatsfast since start-up
    if (!ryzo_timing) return;
    time_total += now_seconds() - st.t0;
    say("Time istatsfast: %f\n", time_total);
}

} // namespace

void istatsfast(int32_t *buffer, int64_t n, int *min, int *max, double *mean, int *hist) {
    fast_stats st;
    if (!fast_begin(st, hist, n, min, max, mean)) return;
    // The caller's read has written the 16-bit values: the first half of the 32-bit image.
    st.stream_from = stream_stores_from(buffer, n, (n + 1) / 2);
    // Blocks from the last to the first, each copied out before its 32-bit values are written,
    // so no 16-bit value is overwritten before it is read.
    const auto *raw = reinterpret_cast<const unsigned char *>(buffer);
    std::vector<uint16_t> part(FAST_BLOCK);
    for (int64_t end = n; end > 0;) {
        const int64_t start = end > FAST_BLOCK ? end - FAST_BLOCK : 0;
        memcpy(part.data(), raw + 2 * start, static_cast<size_t>(2 * (end - start)));
        fast_block(part.data(), start, end - start, buffer, st);
        end = start;
    }
    fast_end(st, n, min, max, mean);
    report_fast_time(st);
}

int istatsfast_stream(input_stream &s, int32_t *out, int64_t n,
                      void (*fix)(unsigned char *bytes, size_t length), int *min, int *max,
                      double *mean, int *hist) {
    fast_stats st;
    if (!fast_begin(st, hist, n, min, max, mean)) return 1;
    st.stream_from = stream_stores_from(out, n, 0);
    std::vector<uint16_t> part(FAST_BLOCK);
    for (int64_t start = 0; start < n; start += FAST_BLOCK) {
        const int64_t len = std::min(FAST_BLOCK, n - start);
        const size_t bytes = static_cast<size_t>(2 * len);
        if (stream_read(s, part.data(), bytes) < bytes) return -1;
        if (fix) fix(reinterpret_cast<unsigned char *>(part.data()), bytes);
        fast_block(part.data(), start, len, out, st);
    }
    fast_end(st, n, min, max, mean);
    report_fast_time(st);
    return 1;
}

namespace {

// One row of the overload count, branch-free so that it vectorises: an over pixel (value at
// least limit) starts a group unless its left, upper-left, upper or upper-right neighbour
// inside the image is over. up is the row above, or null for the first row. Adds to *pixels
// and *groups.
template <bool HAS_UP>
inline void overload_row(const int32_t *row, const int32_t *up, int width, int limit,
                         int *pixels, int *groups) {
    auto over = [limit](int32_t v) { return static_cast<int>(v >= limit); };
    int np = over(row[0]);
    int ng = over(row[0]);
    if constexpr (HAS_UP) ng &= ~(over(up[0]) | (width > 1 ? over(up[1]) : 0));
    if (width > 1) {
        for (int x = 1; x + 1 < width; x++) {
            int o = over(row[x]);
            int joined = over(row[x - 1]);
            if constexpr (HAS_UP) joined |= over(up[x - 1]) | over(up[x]) | over(up[x + 1]);
            np += o;
            ng += o & ~joined;
        }
        const int x = width - 1;
        int o = over(row[x]);
        int joined = over(row[x - 1]);
        if constexpr (HAS_UP) joined |= over(up[x - 1]) | over(up[x]);
        np += o;
        ng += o & ~joined;
    }
    *pixels += np;
    *groups += ng;
}

// Whether any value of the row reaches limit; branch-free so that it vectorises.
inline bool row_has_over(const int32_t *row, int width, int limit) {
    int any = 0;
    for (int x = 0; x < width; x++)
        any |= static_cast<int>(row[x] >= limit);
    return any != 0;
}

// The counts of the whole image; an AVX2 clone is chosen at load time where the CPU has it.
// Overloads are rare: a row without one adds neither pixels nor groups (groups start only at
// over pixels), so most rows cost just the quick test.
__attribute__((target_clones("avx2", "default"))) void
overload_counts(const int32_t *v, int width, int height, int limit, int *pixels, int *groups) {
    int np = 0, ng = 0;
    if (row_has_over(v, width, limit)) overload_row<false>(v, nullptr, width, limit, &np, &ng);
    for (int y = 1; y < height; y++) {
        const int32_t *row = v + static_cast<int64_t>(y) * width;
        if (row_has_over(row, width, limit))
            overload_row<true>(row, row - width, width, limit, &np, &ng);
    }
    *pixels = np;
    *groups = ng;
}

} // namespace

void count_overloads(const int32_t *v, int width, int height, int limit, int *pixels, int *groups) {
    static double time_total = 0; // -time: seconds in count_overloads since start-up
    double t0 = ryzo_timing ? now_seconds() : 0;
    int np = 0, ng = 0;
    if (width > 0 && height > 0) overload_counts(v, width, height, limit, &np, &ng);
    if (ryzo_timing) {
        time_total += now_seconds() - t0;
        say("Time count_overloads: %f\n", time_total);
    }
    *pixels = np;
    *groups = ng;
}

void find_sigma(const int32_t *values, int64_t n, float *sigma) {
    *sigma = n < 2 ? 0.0f : gap_sigma(values, n);
}

double isigma2(const int32_t *v, int width, int height, int x, int y) {
    if (auto_sigma) return isigma3(v, width, height, x, y, 1);
    auto inside = [&](int i, int j) { return i >= 0 && j >= 0 && i < width && j < height; };
    auto at = [&](int i, int j) { return v[static_cast<int64_t>(j) * width + i]; };
    int nI = 0, nB = 0;
    double SI = 0, SB = 0;
    for (int j = y - 4; j <= y + 4; j++)
        for (int i = x - 4; i <= x + 4; i++)
            if (inside(i, j) && at(i, j) != 0) nI++, SI += at(i, j);
    auto ring = [&](int i, int j) {
        if (inside(i, j) && at(i, j) != 0) nB++, SB += at(i, j);
    };
    for (int i = x - 5; i <= x + 5; i++)
        ring(i, y - 5), ring(i, y + 5);
    for (int j = y - 4; j <= y + 4; j++)
        ring(x - 5, j), ring(x + 5, j);
    if (nI <= 0 || nB <= 1) return 0;
    double B = SB * nI / nB;
    if (SI - B <= 0 || SI + B <= 0) return 0;
    return (SI - B) / std::sqrt(SI + B);
}

double isigma3(const int32_t *v, int width, int height, int x, int y, int keep_small) {
    int32_t box[BOXN], sorted[BOXN];
    icut(v, width, height, sorted, BOX, BOX, x - 9, y - 9);
    std::sort(sorted, sorted + BOXN);
    int k = static_cast<int>(std::upper_bound(sorted, sorted + BOXN, 0) - sorted);
    if (k >= BOXN) return 0;
    double add = 0;
    if (k < 269) {
        int count = 0;
        float s = gap_sigma(sorted + k, 269 - k + 1, &count);
        if (count >= 2) add = (s > 50 && sorted[0] == 0) ? 100.0 : 2.0 * s;
    }
    int start = k <= 179 ? k + 90 : k;
    int T = 0;
    if (start <= 269) {
        int c = 270 - start;
        int64_t S = 0;
        for (int i = start; i <= 269; i++)
            S += sorted[i];
        int64_t mean = (S + c / 2) / c;
        T = static_cast<int>(static_cast<float>(mean) + static_cast<float>(add));
    }
    icut(v, width, height, box, BOX, BOX, x - 9, y - 9);
    return isigma_from_threshold(box, T, keep_small);
}

double isigma4(const int32_t *v, int width, int height, int x, int y, int keep_small) {
    int32_t box[BOXN], sorted[BOXN];
    icut(v, width, height, sorted, BOX, BOX, x - 9, y - 9);
    std::sort(sorted, sorted + BOXN);
    double add = 2.0 * gap_sigma(sorted + 1, 359);
    int32_t S = 0;
    for (int i = 90; i <= 269; i++)
        S = static_cast<int32_t>(static_cast<uint32_t>(S) + static_cast<uint32_t>(sorted[i]));
    int32_t mean = static_cast<int32_t>((static_cast<int64_t>(S) + 90) / 180);
    int T = static_cast<int>(static_cast<float>(mean) + static_cast<float>(add));
    icut(v, width, height, box, BOX, BOX, x - 9, y - 9);
    return isigma_from_threshold(box, T, keep_small);
}

namespace {
// Centroid of the box around (x, y); false when its values sum to 0.
bool box_centroid(const int32_t *v, int w, int h, int x, int y, int bw, int bh, double *cx,
                  double *cy) {
    double s = 0, sx = 0, sy = 0;
    // Only the part of the box on the image counts: walk just that part, whatever the box size.
    const int i0 = static_cast<int>(std::max<int64_t>(int64_t{x} - bw / 2, 0));
    const int i1 = static_cast<int>(std::min<int64_t>(int64_t{x} + bw / 2, int64_t{w} - 1));
    const int j0 = static_cast<int>(std::max<int64_t>(int64_t{y} - bh / 2, 0));
    const int j1 = static_cast<int>(std::min<int64_t>(int64_t{y} + bh / 2, int64_t{h} - 1));
    for (int j = j0; j <= j1; j++)
        for (int i = i0; i <= i1; i++) {
            double val = v[static_cast<int64_t>(j) * w + i];
            s += val;
            sx += i * val;
            sy += j * val;
        }
    if (s == 0) return false;
    *cx = sx / s;
    *cy = sy / s;
    return true;
}
} // namespace

void cmass(const int32_t *data, int width, int height, int x, int y, double *cx, double *cy, int bw,
           int bh) {
    if (bw <= 0 || bh <= 0) { // the Box Size fields, else the Magnify region
        int fw = 0, fh = 0;
        if (cmass_box_hook) cmass_box_hook(&fw, &fh);
        if (bw <= 0) bw = fw;
        if (bh <= 0) bh = fh;
        if (bw <= 0 || bh <= 0) {
            bw = magnification_width;
            bh = magnification_height;
        }
    }
    if (!box_centroid(data, width, height, x, y, bw, bh, cx, cy)) {
        *cx = x;
        *cy = y;
    }
    int rx = static_cast<int>(std::nearbyint(*cx)), ry = static_cast<int>(std::nearbyint(*cy));
    if (rx == x && ry == y) return;
    if (!box_centroid(data, width, height, rx, ry, bw, bh, cx, cy)) {
        *cx = rx;
        *cy = ry;
    }
}
