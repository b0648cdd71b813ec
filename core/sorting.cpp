// Sorting: the Bentley-McIlroy quicksort (1993) behind qsort's interface, its form for 32-bit
// ints, and a counting sort for int lists of narrow range. Equal keys are set aside during
// partitioning, so image data with many equal values does not degrade them. None is stable.
#include "core/core.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

using cmp_fn = int (*)(const void *, const void *);

// Exchanges are done in 64-bit words when base and element size allow, else byte by byte.
struct swapper {
    size_t es;
    bool words;

    void swap(char *a, char *b) const { swap_n(a, b, es); }

    void swap_n(char *a, char *b, size_t n) const {
        if (words) {
            for (size_t k = 0; k < n; k += 8) {
                uint64_t t, u;
                memcpy(&t, a + k, 8);
                memcpy(&u, b + k, 8);
                memcpy(a + k, &u, 8);
                memcpy(b + k, &t, 8);
            }
        } else {
            for (size_t k = 0; k < n; ++k)
                std::swap(a[k], b[k]);
        }
    }
};

char *med3(char *a, char *b, char *c, cmp_fn cmp) {
    return cmp(a, b) < 0 ? (cmp(b, c) < 0 ? b : (cmp(a, c) < 0 ? c : a))
                         : (cmp(b, c) > 0 ? b : (cmp(a, c) > 0 ? c : a));
}

void quicksort(char *a, size_t n, size_t es, cmp_fn cmp) {
    const swapper sw{es, (reinterpret_cast<uintptr_t>(a) % 8 == 0) && es % 8 == 0};
    if (n < 7) {
        for (char *pm = a + es; pm < a + n * es; pm += es)
            for (char *pl = pm; pl > a && cmp(pl - es, pl) > 0; pl -= es)
                sw.swap(pl, pl - es);
        return;
    }
    char *pm = a + (n / 2) * es;
    if (n > 7) {
        char *pl = a, *pn = a + (n - 1) * es;
        if (n > 40) {
            size_t s = (n / 8) * es;
            pl = med3(pl, pl + s, pl + 2 * s, cmp);
            pm = med3(pm - s, pm, pm + s, cmp);
            pn = med3(pn - 2 * s, pn - s, pn, cmp);
        }
        pm = med3(pl, pm, pn, cmp);
    }
    // The pivot lives in a local when it is one aligned word, else at position 0.
    uint64_t pivot_word = 0;
    const char *pv;
    if (sw.words && es == 8) {
        memcpy(&pivot_word, pm, 8);
        pv = reinterpret_cast<const char *>(&pivot_word);
    } else {
        sw.swap(a, pm);
        pv = a;
    }
    char *pa = a, *pb = a, *pc = a + (n - 1) * es, *pd = pc;
    if (pv == a) pa = pb = a + es;
    for (;;) {
        int r;
        while (pb <= pc && (r = cmp(pb, pv)) <= 0) {
            if (r == 0) {
                sw.swap(pa, pb);
                pa += es;
            }
            pb += es;
        }
        while (pb <= pc && (r = cmp(pc, pv)) >= 0) {
            if (r == 0) {
                sw.swap(pc, pd);
                pd -= es;
            }
            pc -= es;
        }
        if (pb > pc) break;
        sw.swap(pb, pc);
        pb += es;
        pc -= es;
    }
    char *pn = a + n * es;
    size_t r = std::min(size_t(pa - a), size_t(pb - pa));
    if (r > 0) sw.swap_n(a, pb - r, r);
    r = std::min(size_t(pd - pc), size_t(pn - pd) - es);
    if (r > 0) sw.swap_n(pb, pn - r, r);
    if ((r = size_t(pb - pa)) > es) quicksort(a, r / es, es, cmp);
    if ((r = size_t(pd - pc)) > es) quicksort(pn - r, r / es, es, cmp);
}

// The same algorithm on ints compared by value; the given comparison only orders the short
// runs left to the insertion sort. The upper part is sorted by the loop, not by recursion.
void quicksort_int(int32_t *a, size_t n, cmp_fn cmp) {
    auto med3i = [](int32_t *x, int32_t *y, int32_t *z) {
        return *x < *y ? (*y < *z ? y : (*x < *z ? z : x)) : (*y > *z ? y : (*x > *z ? z : x));
    };
    for (;;) {
        if (n < 7) {
            for (int32_t *pm = a + 1; pm < a + n; ++pm)
                for (int32_t *pl = pm; pl > a && (cmp ? cmp(pl - 1, pl) > 0 : pl[-1] > pl[0]); --pl)
                    std::swap(pl[0], pl[-1]);
            return;
        }
        int32_t *pm = a + n / 2;
        if (n > 7) {
            int32_t *pl = a, *pn = a + n - 1;
            if (n > 40) {
                size_t s = n / 8;
                pl = med3i(pl, pl + s, pl + 2 * s);
                pm = med3i(pm - s, pm, pm + s);
                pn = med3i(pn - 2 * s, pn - s, pn);
            }
            pm = med3i(pl, pm, pn);
        }
        const int32_t pivot = *pm;
        int32_t *pa = a, *pb = a, *pc = a + n - 1, *pd = pc;
        for (;;) {
            while (pb <= pc && *pb <= pivot) {
                if (*pb == pivot) std::swap(*pa++, *pb);
                ++pb;
            }
            while (pb <= pc && *pc >= pivot) {
                if (*pc == pivot) std::swap(*pc, *pd--);
                --pc;
            }
            if (pb > pc) break;
            std::swap(*pb++, *pc--);
        }
        int32_t *pn = a + n;
        size_t r = std::min(size_t(pa - a), size_t(pb - pa));
        std::swap_ranges(a, a + r, pb - r);
        r = std::min(size_t(pd - pc), size_t(pn - pd) - 1);
        std::swap_ranges(pb, pb + r, pn - r);
        if ((r = size_t(pb - pa)) > 1) quicksort_int(a, r, cmp);
        if ((r = size_t(pd - pc)) <= 1) return;
        a = pn - r;
        n = r;
    }
}

} // namespace

void qsort_fast(void *base, size_t n, size_t es, int (*cmp)(const void *, const void *)) {
    if (!base || n < 2 || es == 0) return;
    quicksort(static_cast<char *>(base), n, es, cmp);
}

void qsort_fast_int(int32_t *base, size_t n, size_t, int (*cmp)(const void *, const void *)) {
    if (!base || n < 2) return;
    quicksort_int(base, n, cmp);
}

void psort_fast_int(int32_t *base, size_t n, size_t es, int (*cmp)(const void *, const void *)) {
    if (!base || n < 2) return;
    // Cache: one table of 65536 counts for the life of the program, all zero between calls.
    static std::vector<uint32_t> counts;
    static int init = 0;
    if (init == 0) {
        try {
            counts.assign(65536, 0);
            init = 1;
        } catch (const std::bad_alloc &) {
            init = -1;
        }
    }
    if (init < 0) return qsort_fast_int(base, n, es, cmp);
    int32_t lo = base[0], hi = base[0];
    for (size_t i = 1; i < n; ++i) {
        lo = std::min(lo, base[i]);
        hi = std::max(hi, base[i]);
    }
    const int64_t range = int64_t(hi) - lo;
    // Below this line of n against range the quicksort is cheaper than counting.
    if (range > 65535 || double(range) > double(n) * 20.7 - 2482) {
        return qsort_fast_int(base, n, es, cmp);
    }
    const int64_t shift = (lo >= 0 && hi <= 65535) ? 0 : lo;
    for (size_t i = 0; i < n; ++i)
        ++counts[size_t(base[i] - shift)];
    size_t out = 0;
    for (int64_t k = lo - shift; k <= hi - shift; ++k) {
        for (uint32_t c = counts[size_t(k)]; c > 0; --c)
            base[out++] = int32_t(k + shift);
        counts[size_t(k)] = 0;
    }
}
