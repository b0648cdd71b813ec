// Sorting: the three sorts against std::sort over sizes that take each pivot path, element
// sizes that take each exchange path, and the counting sort's choice of road.
#include "core/core.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace {

int calls = 0;

int int_cmp(const void *a, const void *b) {
    ++calls;
    int32_t x, y;
    memcpy(&x, a, 4);
    memcpy(&y, b, 4);
    return (x > y) - (x < y);
}

// A 12-byte record ordered by its first int: element size not a multiple of 8.
struct rec12 {
    int32_t key, a, b;
};
int rec12_cmp(const void *p, const void *q) {
    ++calls;
    return int_cmp(p, q);
}

int double_cmp(const void *a, const void *b) {
    double x, y;
    memcpy(&x, a, 8);
    memcpy(&y, b, 8);
    return (x > y) - (x < y);
}

struct rec24 {
    double key, a, b;
}; // 8-byte aligned, larger than one word

std::vector<int32_t> random_ints(size_t n, int lo, int hi, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(lo, hi);
    std::vector<int32_t> v(n);
    for (auto &e : v)
        e = d(rng);
    return v;
}

} // namespace

TEST(Sorting, AgreeWithStdSort) {
    // 6: insertion sort; 7: middle pivot; 8..40: median of three; 41 and more: ninther.
    const size_t sizes[] = {2, 3, 6, 7, 8, 40, 41, 100, 1000, 20000};
    struct range {
        int lo, hi;
    };
    const range ranges[] = {{0, 0}, {0, 3}, {-1000, 1000}, {INT32_MIN, INT32_MAX}};
    unsigned seed = 1;
    for (size_t n : sizes)
        for (const range &r : ranges) {
            std::vector<int32_t> v = random_ints(n, r.lo, r.hi, seed++), want = v;
            std::sort(want.begin(), want.end());
            std::vector<int32_t> a = v, b = v, c = v;
            qsort_fast(a.data(), n, 4, int_cmp);
            qsort_fast_int(b.data(), n, 4, int_cmp);
            psort_fast_int(c.data(), n, 4, int_cmp);
            EXPECT_EQ(a, want) << n << " " << r.hi;
            EXPECT_EQ(b, want) << n << " " << r.hi;
            EXPECT_EQ(c, want) << n << " " << r.hi;

            // Word exchanges (aligned 8 and 24 bytes) and byte exchanges (12 bytes).
            std::vector<double> d(v.begin(), v.end());
            std::vector<rec24> e(n);
            std::vector<rec12> f(n);
            for (size_t k = 0; k < n; ++k) {
                e[k] = {double(v[k]), double(k), -1};
                f[k] = {v[k], int32_t(k), -1};
            }
            qsort_fast(d.data(), n, 8, double_cmp);
            qsort_fast(e.data(), n, sizeof(rec24), double_cmp);
            qsort_fast(f.data(), n, sizeof(rec12), rec12_cmp);
            for (size_t k = 0; k < n; ++k) {
                ASSERT_EQ(d[k], want[k]);
                ASSERT_EQ(e[k].key, want[k]);
                ASSERT_EQ(f[k].key, want[k]);
                ASSERT_EQ(v[size_t(f[k].a)], f[k].key); // records moved whole
                ASSERT_EQ(e[k].b, -1);
            }
        }
}

TEST(Sorting, ShortListsAndComparisonUse) {
    int32_t one = 5;
    calls = 0;
    qsort_fast(&one, 1, 4, int_cmp);
    qsort_fast(nullptr, 0, 4, int_cmp);
    qsort_fast_int(&one, 1, 4, int_cmp);
    psort_fast_int(&one, 1, 4, int_cmp);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(one, 5);

    // qsort_fast_int compares by value itself; the comparison orders only short runs.
    std::vector<int32_t> v = random_ints(5000, 0, 1 << 30, 9);
    calls = 0;
    qsort_fast_int(v.data(), v.size(), 4, int_cmp);
    const int int_calls = calls;
    std::vector<int32_t> w = random_ints(5000, 0, 1 << 30, 9);
    calls = 0;
    qsort_fast(w.data(), w.size(), 4, int_cmp);
    EXPECT_LT(int_calls, calls / 4);
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));

    // All equal: one partition pass, n - 1 comparisons plus the pivot choice.
    std::vector<int32_t> same(1000, 7);
    calls = 0;
    qsort_fast(same.data(), same.size(), 4, int_cmp);
    EXPECT_LT(calls, 1100);
}

TEST(Sorting, CountingSortRoads) {
    // 200 values over 3000 fall back to the quicksort (3000 > 200 * 20.7 - 2482); 1000 over
    // 5000 count; negatives count at value - min. The table is all zeros after each call, so
    // repeated calls with other data stay right.
    struct road {
        size_t n;
        int lo, hi;
    };
    const road roads[] = {{200, 0, 3000},       {1000, 10000, 15000}, {1000, -5, 5},
                          {1000, 60000, 65535}, {119, 0, 0},          {100000, -70000, -4466}};
    for (int pass = 0; pass < 2; ++pass)
        for (const road &r : roads) {
            std::vector<int32_t> v = random_ints(r.n, r.lo, r.hi, unsigned(r.n) + pass), want = v;
            v.front() = r.lo;
            v.back() = r.hi;
            want = v;
            std::sort(want.begin(), want.end());
            psort_fast_int(v.data(), v.size(), 4, int_cmp);
            EXPECT_EQ(v, want) << r.n << " " << r.lo << " " << r.hi;
        }
}
