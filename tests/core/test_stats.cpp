// Image statistics, overload groups, I/sigma, centre of mass; the loader's value transforms.
#include "core/core.hpp"
#include "render/render.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <sys/mman.h>
#include <vector>

namespace {

// Plain statements of the statistics, written here from their definitions.
double gap_sigma(const std::vector<int32_t> &v, int zero) {
    int64_t n = 0, s1 = 0;
    double s2 = 0;
    for (int32_t x : v)
        if (x > zero) {
            n++;
            s1 += x;
            s2 += double(int64_t(x) * x);
        }
    return n < 2 ? 0 : std::sqrt((s2 - double(s1) * double(s1) / double(n)) / double(n - 1));
}

int32_t px(const std::vector<int32_t> &v, int w, int h, int x, int y) {
    return x < 0 || y < 0 || x >= w || y >= h ? 0 : v[size_t(y) * w + x];
}

double plain_isigma2(const std::vector<int32_t> &v, int w, int h, int x, int y) {
    double si = 0, sb = 0;
    int ni = 0, nb = 0;
    for (int j = y - 4; j <= y + 4; j++)
        for (int i = x - 4; i <= x + 4; i++)
            if (i >= 0 && j >= 0 && i < w && j < h && v[size_t(j) * w + i] != 0) {
                ni++;
                si += v[size_t(j) * w + i];
            }
    for (int j = y - 5; j <= y + 5; j++)
        for (int i = x - 5; i <= x + 5; i++) {
            const bool ring = j == y - 5 || j == y + 5 || i == x - 5 || i == x + 5;
            if (ring && i >= 0 && j >= 0 && i < w && j < h && v[size_t(j) * w + i] != 0) {
                nb++;
                sb += v[size_t(j) * w + i];
            }
        }
    if (ni <= 0 || nb <= 1) return 0;
    const double b = sb * ni / nb;
    if (si - b <= 0 || si + b <= 0) return 0;
    return (si - b) / std::sqrt(si + b);
}

// isigma3 (fixed_rank 0) and isigma4 (1) from their definitions; gap level 0.
double plain_isigma34(const std::vector<int32_t> &v, int w, int h, int x, int y, int keep_small,
                      bool fixed_rank) {
    std::vector<int32_t> box, sorted;
    for (int j = y - 9; j <= y + 9; j++)
        for (int i = x - 9; i <= x + 9; i++)
            box.push_back(px(v, w, h, i, j));
    sorted = box;
    std::sort(sorted.begin(), sorted.end());
    auto sigma_of = [&](int from, int to) { // inclusive positions, values above 0
        return float(
            gap_sigma(std::vector<int32_t>(sorted.begin() + from, sorted.begin() + to + 1), 0));
    };
    float threshold;
    if (!fixed_rank) {
        const int k =
            int(std::count_if(sorted.begin(), sorted.end(), [](int32_t a) { return a <= 0; }));
        if (k == 361) return 0;
        double add = 0;
        if (k < 269 && 270 - k >= 2) {
            const float sg = sigma_of(k, 269);
            add = sg > 50 && sorted[0] == 0 ? 100 : 2.0 * sg;
        }
        const int start = k <= 179 ? k + 90 : k;
        if (start <= 269) {
            const int64_t c = 270 - start;
            int64_t sum = 0;
            for (int i = start; i <= 269; i++)
                sum += sorted[size_t(i)];
            const int64_t mean = (sum + c / 2) / c;
            threshold = std::trunc(float(mean) + float(add));
        } else {
            threshold = 0;
        }
    } else {
        const float add = 2 * sigma_of(1, 359);
        int32_t sum = 0;
        for (int i = 90; i <= 269; i++)
            sum += sorted[size_t(i)];
        threshold = std::trunc(float((sum + 90) / 180) + add);
    }
    const int T = int(threshold);
    int r = 0;
    for (; r < 9; r++) {
        bool low = false;
        for (int j = 9 - r; j <= 9 + r; j++)
            for (int i = 9 - r; i <= 9 + r; i++) {
                const int32_t a = box[size_t(j) * 19 + i];
                if (a > 0 && a <= T) low = true;
            }
        if (low) break;
    }
    float sp = 0, sb = 0;
    int np = 0;
    for (int j = 0; j < 19; j++)
        for (int i = 0; i < 19; i++) {
            const int32_t a = box[size_t(j) * 19 + i];
            const bool inside = std::abs(j - 9) <= r && std::abs(i - 9) <= r;
            if (inside && a > T) {
                np++;
                sp += float(a);
            }
            if (!inside) sb += float(a);
        }
    if (keep_small == 0 && r < 2) return 0;
    const int nb = 361 - (2 * r + 1) * (2 * r + 1);
    if (!(sp + sb >= 1) || sp == 0 || np < 1 || nb < 2) return 0;
    const double b = double(sb) * np / nb, d = sp - b;
    if (d <= 0 || sp + b <= 0) return 0;
    const float sq = float(std::sqrt(sp + b));
    return sq <= 0 ? 0 : d / sq;
}

} // namespace

TEST(Stats, IstatsfastWidensAndCounts) {
    std::vector<int32_t> buffer(3, 0x5A5A5A5A);
    const uint16_t in[3] = {0, 65535, 7};
    memcpy(buffer.data(), in, sizeof in);
    std::vector<int> hist(65537, 99);
    int lo, hi;
    double mean;
    istatsfast(buffer.data(), 3, &lo, &hi, &mean, hist.data());
    EXPECT_EQ(buffer, (std::vector<int32_t>{0, 65535, 7}));
    EXPECT_EQ(hist[0], 1);
    EXPECT_EQ(hist[7], 1);
    EXPECT_EQ(hist[65535], 1);
    EXPECT_EQ(hist[1], 0);
    EXPECT_EQ(hist[65536], -1);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 65535);
    EXPECT_FLOAT_EQ(static_cast<float>(mean), 65542.0f / 3);
}

// An empty image, in place and from a stream: figures 0, the histogram cleared, nothing read.
TEST(Stats, IstatsfastOfAnEmptyImage) {
    for (bool in_place : {true, false}) {
        std::vector<int> hist(65537, 99);
        int32_t value = 0x5A5A5A5A;
        int lo = 5, hi = 5;
        double mean = 5;
        const uint16_t in[1] = {9};
        input_stream s;
        s.fp = fmemopen(const_cast<uint16_t *>(in), sizeof in, "rb");
        s.kind = 1;
        if (in_place)
            istatsfast(&value, 0, &lo, &hi, &mean, hist.data());
        else
            EXPECT_EQ(istatsfast_stream(s, &value, 0, nullptr, &lo, &hi, &mean, hist.data()), 1);
        EXPECT_EQ(value, 0x5A5A5A5A) << in_place;
        EXPECT_EQ(std::count(hist.begin(), hist.begin() + 65536, 0), 65536) << in_place;
        EXPECT_EQ(hist[65536], -1);
        EXPECT_EQ(lo, 0);
        EXPECT_EQ(hi, 0);
        EXPECT_EQ(mean, 0.0);
        EXPECT_EQ(ftell(s.fp), 0) << in_place;
    }
}

// Memory for n + 1 values that no one has touched yet, as a fresh image buffer is.
struct fresh_pages {
    size_t bytes;
    void *p;
    explicit fresh_pages(int64_t n)
        : bytes(size_t(n + 1) * 4),
          p(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {}
    fresh_pages(const fresh_pages &) = delete;
    fresh_pages &operator=(const fresh_pages &) = delete;
    ~fresh_pages() {
        if (p != MAP_FAILED) munmap(p, bytes);
    }
};

// Small images and large ones (written with streaming stores where the memory is fresh), over
// many blocks, starting off the 16-byte grid, with lengths that are no multiple of eight, into
// fresh and into touched memory, in place and from a stream: every value widened and counted
// once, nothing before the image written.
TEST(Stats, IstatsfastWidensLongUnalignedImages) {
    std::mt19937 rng(17);
    for (bool fresh : {false, true})
        for (bool in_place : {true, false})
            for (int offset : {0, 1, 3})
                for (int64_t n : {int64_t(7), int64_t(32768 * 3 + 5), int64_t(1 << 22) + 5}) {
                    const std::string where = std::string(fresh ? "fresh " : "touched ") +
                                              (in_place ? "in place " : "stream ") +
                                              std::to_string(offset) + " " + std::to_string(n);
                    std::vector<uint16_t> in(static_cast<size_t>(n));
                    for (auto &v : in)
                        v = rng() % 5 == 0 ? uint16_t(rng()) : uint16_t(20 + rng() % 9);
                    in[size_t(n / 2)] = 65535;
                    fresh_pages pages(n + offset);
                    ASSERT_NE(pages.p, MAP_FAILED);
                    std::vector<int32_t> touched;
                    if (!fresh) touched.assign(size_t(n + offset), 0x5A5A5A5A);
                    int32_t *storage = fresh ? static_cast<int32_t *>(pages.p) : touched.data();
                    storage[0] = 0x5A5A5A5A;
                    int32_t *buffer = storage + offset;
                    std::vector<int> hist(65537, 99), want_hist(65536, 0);
                    int64_t sum = 0;
                    for (uint16_t v : in) {
                        want_hist[v]++;
                        sum += v;
                    }
                    int lo, hi;
                    double mean;
                    if (in_place) {
                        memcpy(buffer, in.data(), size_t(n) * 2);
                        istatsfast(buffer, n, &lo, &hi, &mean, hist.data());
                    } else {
                        input_stream s;
                        s.fp = fmemopen(in.data(), size_t(n) * 2, "rb");
                        s.kind = 1;
                        ASSERT_EQ(
                            istatsfast_stream(s, buffer, n, nullptr, &lo, &hi, &mean, hist.data()),
                            1);
                    }
                    EXPECT_TRUE(std::equal(in.begin(), in.end(), buffer)) << where;
                    EXPECT_TRUE(std::equal(want_hist.begin(), want_hist.end(), hist.begin()))
                        << where;
                    EXPECT_EQ(storage[0], offset ? 0x5A5A5A5A : int32_t(in[0])) << where;
                    EXPECT_EQ(lo, *std::min_element(in.begin(), in.end()));
                    EXPECT_EQ(hi, 65535);
                    EXPECT_EQ(mean, double(float(double(sum) / double(n))));
                }
}

TEST(Stats, IstatsCodesAndSigma) {
    padsmooth = 0;
    ryzo_zero = -1;
    const int32_t v[6] = {-2, -1, 0, 10, 20, 30};
    int lo, hi;
    double mean;
    float sigma = 1; // asked for
    istats(v, 6, &lo, &hi, &mean, &sigma);
    EXPECT_EQ(lo, -2);
    EXPECT_EQ(hi, 30);
    EXPECT_FLOAT_EQ(static_cast<float>(mean), 57.0f / 6);
    EXPECT_NEAR(sigma, 12.9099, 1e-4); // over 0, 10, 20, 30 only
    sigma = 0;                         // not asked for
    istats(v, 6, &lo, &hi, &mean, &sigma);
    EXPECT_EQ(sigma, 0);
    sigma = 1;
    istats(v + 3, 1, &lo, &hi, &mean, &sigma); // one pixel
    EXPECT_EQ(lo, 10);
    EXPECT_EQ(hi, 10);
    EXPECT_EQ(sigma, 0);
    ryzo_zero = 0;
}

TEST(Stats, IstatsOnALargeRandomImageEqualsAPlainLoop) {
    // Long enough for the block path, an odd length for its tail, values over the whole
    // int32 range with the pixel codes in between.
    std::mt19937 rng(1121);
    std::vector<int32_t> v(1000003);
    for (auto &x : v)
        x = int32_t(rng());
    for (size_t i = 0; i < v.size(); i += 997)
        v[i] = rng() % 2 ? -1 : -2;
    v[777777] = INT32_MIN;
    v[v.size() - 1] = INT32_MAX;
    int64_t sum = 0;
    for (int32_t x : v)
        sum += x;
    padsmooth = 0;
    for (int zero : {0, -1, 1000000}) {
        ryzo_zero = zero;
        int lo, hi;
        double mean;
        float sigma = 1;
        istats(v.data(), int64_t(v.size()), &lo, &hi, &mean, &sigma);
        EXPECT_EQ(lo, INT32_MIN);
        EXPECT_EQ(hi, INT32_MAX);
        EXPECT_FLOAT_EQ(float(mean), float(double(sum) / double(v.size())));
        EXPECT_FLOAT_EQ(sigma, float(gap_sigma(v, zero))) << zero;
    }
    ryzo_zero = 0;
}

// The figures a reader takes part by part: minimum, maximum, exact sum, the count of each value
// from -1000 to 65536 and how many lie outside, against a plain loop, for faint images (the
// window count), values at and beyond both ends of the counted range, wide values, and parts
// of odd sizes and longer than one block. Only a whole image is published.
TEST(Stats, ReaderFiguresEqualAPlainCount) {
    std::mt19937 rng(7);
    struct {
        const char *name;
        std::function<int32_t()> value;
    } images[] = {
        {"faint", [&] { return int32_t(rng() % 100 < 97 ? rng() % 4 : rng() % 300); }},
        {"codes", [&] { return int32_t(rng() % 10 == 0 ? -1 - int(rng() % 2) : rng() % 9); }},
        {"ends",
         [&] {
             const int32_t e[] = {-1001, -1000, -999, 65535, 65536, 65537, 0, 3};
             return e[rng() % 8];
         }},
        {"wide", [&] { return int32_t(rng()); }},
        {"high", [&] { return int32_t(65530 + rng() % 12); }},
        {"low", [&] { return int32_t(-1005 + int(rng() % 9)); }},
    };
    for (auto &im : images) {
        std::vector<int32_t> v(70001);
        for (auto &x : v)
            x = im.value();
        int64_t sum = 0, outside = 0;
        std::vector<int> counts(66537, 0);
        for (int32_t x : v) {
            sum += x;
            if (x < -1000 || x > 65536)
                outside++;
            else
                counts[size_t(x + 1000)]++;
        }
        for (int part : {70001, 40000, 16384, 999}) {
            value_figures f;
            figures_begin(f);
            for (size_t at = 0; at < v.size(); at += size_t(part))
                figures_add(f, v.data() + at, int(std::min(v.size() - at, size_t(part))));
            figures_publish(f, v.data(), int64_t(v.size()));
            EXPECT_EQ(f.values, v.data()) << im.name;
            EXPECT_EQ(f.min, *std::min_element(v.begin(), v.end())) << im.name;
            EXPECT_EQ(f.max, *std::max_element(v.begin(), v.end())) << im.name;
            EXPECT_EQ(f.sum, sum) << im.name;
            EXPECT_EQ(f.outside, outside) << im.name;
            EXPECT_TRUE(f.counts == counts) << im.name << " part " << part;
            figures_publish(f, v.data(), int64_t(v.size()) + 1); // not all values taken
            EXPECT_EQ(f.values, nullptr);
        }
    }
}

TEST(Stats, IsigmaEstimatorsAgreeWithTheirDefinitions) {
    // Spots of several strengths and widths on a noisy background with gaps and codes; every
    // pixel of a band through them, borders included.
    const int w = 60, h = 40;
    std::mt19937 rng(2024);
    std::poisson_distribution<int> noise(20);
    std::vector<int32_t> v(size_t(w) * h);
    for (auto &x : v)
        x = noise(rng);
    for (int i = 0; i < w; i++)
        v[size_t(30) * w + i] = 0; // a gap row
    v[5 * w + 5] = -1;
    v[6 * w + 7] = -2;
    const struct {
        int x, y, peak, radius;
    } spots[] = {{10, 10, 3000, 2}, {30, 15, 200, 1}, {50, 20, 60000, 4}, {2, 35, 900, 3}};
    for (auto s : spots)
        for (int j = -s.radius; j <= s.radius; j++)
            for (int i = -s.radius; i <= s.radius; i++)
                if (s.x + i >= 0 && s.x + i < w && s.y + j >= 0 && s.y + j < h)
                    v[size_t(s.y + j) * w + s.x + i] += s.peak / (1 + i * i + j * j);
    ryzo_zero = 0;
    auto_sigma = 0;
    int nonzero = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const double a2 = isigma2(v.data(), w, h, x, y);
            EXPECT_NEAR(a2, plain_isigma2(v, w, h, x, y), 1e-9 * (1 + std::fabs(a2)));
            for (int keep : {0, 1}) {
                const double a3 = isigma3(v.data(), w, h, x, y, keep);
                const double a4 = isigma4(v.data(), w, h, x, y, keep);
                EXPECT_NEAR(a3, plain_isigma34(v, w, h, x, y, keep, false),
                            1e-4 * (1 + std::fabs(a3)))
                    << x << "," << y << " keep " << keep;
                EXPECT_NEAR(a4, plain_isigma34(v, w, h, x, y, keep, true),
                            1e-4 * (1 + std::fabs(a4)))
                    << x << "," << y << " keep " << keep;
                nonzero += a3 != 0;
            }
        }
    EXPECT_GT(nonzero, 50); // the estimates are not all the degenerate 0
}

TEST(Stats, OverloadGroups) {
    int pixels, groups;
    const int32_t a[9] = {9, 0, 9, 0, 9, 0, 0, 0, 0}; // (1,1) touches both from below
    count_overloads(a, 3, 3, 9, &pixels, &groups);
    EXPECT_EQ(pixels, 3);
    EXPECT_EQ(groups, 2);
    const int32_t column[4] = {9, 9, 0, 9}; // one pixel wide
    count_overloads(column, 1, 4, 9, &pixels, &groups);
    EXPECT_EQ(pixels, 3);
    EXPECT_EQ(groups, 2);
    // Random images of many widths against the rule stated neighbour by neighbour: over pixels
    // at the edges (no upper-right in the last column, no left in the first) and long rows.
    // Sparse images leave most rows without an over pixel, next to rows that have one.
    std::mt19937 rng(5);
    for (unsigned every : {3u, 97u})
        for (int w : {1, 2, 3, 5, 8, 9, 17, 64, 77})
            for (int h : {1, 2, 7, 40}) {
                std::vector<int32_t> img(size_t(w * h));
                for (auto &v : img)
                    v = rng() % every == 0 ? 1000 + int32_t(rng() % 3) : int32_t(rng() % 1001);
                auto over = [&](int x, int y) {
                    return x >= 0 && x < w && y >= 0 && img[size_t(y * w + x)] >= 1001;
                };
                int want_pixels = 0, want_groups = 0;
                for (int y = 0; y < h; y++)
                    for (int x = 0; x < w; x++) {
                        if (!over(x, y)) continue;
                        want_pixels++;
                        if (!over(x - 1, y) && !over(x - 1, y - 1) && !over(x, y - 1) &&
                            !over(x + 1, y - 1))
                            want_groups++;
                    }
                count_overloads(img.data(), w, h, 1001, &pixels, &groups);
                EXPECT_EQ(pixels, want_pixels) << w << " x " << h;
                EXPECT_EQ(groups, want_groups) << w << " x " << h << " every " << every;
            }
}

TEST(Stats, IsigmaAndCentreOfMass) {
    std::vector<int32_t> img(40 * 40, -1);
    EXPECT_EQ(isigma3(img.data(), 40, 40, 20, 20, 1), 0); // all values <= 0
    EXPECT_EQ(isigma2(img.data(), 40, 40, 0, 0), 0);      // all-negative ring: no peak above it

    std::vector<int32_t> spot(40 * 40, 10);
    for (int j = 18; j <= 22; j++)
        for (int i = 18; i <= 22; i++)
            spot[j * 40 + i] = 200;
    EXPECT_GT(isigma2(spot.data(), 40, 40, 20, 20), 10);
    EXPECT_GT(isigma3(spot.data(), 40, 40, 20, 20, 0), 10);

    std::vector<int32_t> zeros(10 * 10, 0);
    double cx, cy;
    cmass(zeros.data(), 10, 10, 3, 4, &cx, &cy, 4, 4);
    EXPECT_EQ(cx, 3);
    EXPECT_EQ(cy, 4);
    // Box size 4 spans 5 x 5: a value two pixels right of the start point counts.
    zeros[4 * 10 + 5] = 100;
    cmass(zeros.data(), 10, 10, 3, 4, &cx, &cy, 4, 4);
    EXPECT_EQ(cx, 5);
    EXPECT_EQ(cy, 4);
}

TEST(Stats, CmassDefaultBoxIsTheMagnifyRegion) {
    // Values 100 at (5, 4) and 300 at (3, 6) around the start (3, 4). A 5 x 3 region reaches
    // the first only: (5, 4). A 1 x 5 region the second only: (3, 6). Both, 5 x 5: the
    // centroid (3.5, 5.5) rounds to (4, 6) (ties to even), and the box around (4, 6) holds
    // both again: (3.5, 5.5). A width given without a height takes the whole region.
    std::vector<int32_t> v(10 * 10, 0);
    v[4 * 10 + 5] = 100;
    v[6 * 10 + 3] = 300;
    const struct {
        int mw, mh, bw, bh;
        double cx, cy;
    } cases[] = {{5, 3, 0, 0, 5, 4},
                 {1, 5, 0, 0, 3, 6},
                 {5, 5, -1, -1, 3.5, 5.5},
                 {1, 5, 7, 0, 3, 6},
                 {0, 0, 0, 0, 3, 4}};
    for (const auto &c : cases) {
        magnification_width = c.mw;
        magnification_height = c.mh;
        double cx = 0, cy = 0;
        cmass(v.data(), 10, 10, 3, 4, &cx, &cy, c.bw, c.bh);
        EXPECT_DOUBLE_EQ(cx, c.cx) << c.mw << "x" << c.mh;
        EXPECT_DOUBLE_EQ(cy, c.cy) << c.mw << "x" << c.mh;
    }
    magnification_width = magnification_height = 0;
}

TEST(Stats, CmassBoxFarLargerThanTheImage) {
    // A box of any size only sees the image: values 100 at (5, 4) and 300 at (3, 6) give the
    // centroid (3.5, 5.5) however far the box reaches, at once and without overflow.
    std::vector<int32_t> v(10 * 10, 0);
    v[4 * 10 + 5] = 100;
    v[6 * 10 + 3] = 300;
    for (int size : {11, 100000, 2147483647}) {
        double cx = 0, cy = 0;
        cmass(v.data(), 10, 10, 3, 4, &cx, &cy, size, size);
        EXPECT_DOUBLE_EQ(cx, 3.5) << size;
        EXPECT_DOUBLE_EQ(cy, 5.5) << size;
    }
}

TEST(LoaderTransforms, LogAndMask) {
    int32_t v[5] = {-1, 0, 1, 1024, 1025};
    lin_to_log(v, 5);
    EXPECT_EQ(std::vector<int32_t>(v, v + 5), (std::vector<int32_t>{-3855, 0, 3855, 42405, 42410}));
    int32_t m[4] = {5, 6, 7, 8};
    const unsigned char mask[4] = {0, 1, 2, 255};
    apply_pixel_mask(m, mask, 4);
    EXPECT_EQ(std::vector<int32_t>(m, m + 4), (std::vector<int32_t>{5, -1, -2, -2}));
}
