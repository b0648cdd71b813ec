// Value-to-pixel mapping: the contrast window hist_begin..hist_end spread over the colour
// cells, overloads and underloads in their own pixels, written 1, 2 or 4 bytes per pixel in
// the X server's byte order. Nine members share one rule and differ in width, arithmetic and
// evaluation path (a value table when the image's range allows, else per pixel).
#include "render/render.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sys/time.h>

namespace {

// Turns image values into display pixels. data_to_pixel and data_to_pixel_magnify choose a public
// member by pixel width, size of the limits and unit of the values; the member instantiates
// map_plain, map_double or map_weak. Those build a value_rule from the global thresholds and
// colour cells, then evaluate it either ahead of time into a table or pixel by pixel, with the
// same pixels as the outcome. The table choices rest on image_imin and image_imax, which must
// describe the current image before a call.
enum class map_path { full_table, partial_table, direct };

// Widest image range (maximum - minimum) mapped through a table of the whole rule.
constexpr int64_t SMALL_RANGE_TABLE = 65536;

// Which member runs: its name, for the debug lines, and how it labels its paths.
enum class member {
    // The enumerators index the names array in member_name, so a new or moved one needs the same
    // change there.
    t8,
    t16,
    t24,
    t8_double,
    t16_double,
    t24_double,
    t8_padsmooth,
    t16_padsmooth,
    t24_padsmooth
};

const char *member_name(member m) {
    static const char *const names[] = {
        "data_to_pixel_t8",           "data_to_pixel_t16",           "data_to_pixel_t24",
        "data_to_pixel_t8_double",    "data_to_pixel_t16_double",    "data_to_pixel_t24_double",
        "data_to_pixel_t8_padsmooth", "data_to_pixel_t16_padsmooth", "data_to_pixel_t24_padsmooth"};
    return names[(int)m];
}

// The debug label of a member's path, by overloads (o) and underloads (u) shown.
const char *path_label(member m, map_path p, bool o, bool u) {
    // Picks by what is shown: both, underloads alone, overloads alone, or neither, in the order of
    // the parameters.
    auto four = [&](const char *ou, const char *uo, const char *oo, const char *none) {
        return o && u ? ou : u ? uo : o ? oo : none;
    };
    switch (m) {
    case member::t24:
        if (p == map_path::full_table) return four("Case 1", "Case 2", "Case 3", "Case 4a");
        if (p == map_path::partial_table) return four("Case 5", "Case 6", "Case 7", "Case 8");
        return four("Case 9", "Case 10", "Case 11", "Case 12");
    case member::t16:
        if (p == map_path::full_table) return o ? "Case 0" : "Case 1";
        if (p == map_path::partial_table) return o ? "Case 2" : "Case 3";
        return o && u ? "Case 4b" : o ? "Case 4c" : "Case 5";
    case member::t8:
        if (p == map_path::full_table) return o ? "Case 0" : "Case 1";
        if (p == map_path::partial_table) return "Case 2";
        return o ? "Case 3" : u ? "Case 4d" : "Case 4e";
    case member::t24_double:
        if (p == map_path::full_table) return o ? "Case 0" : "Case 1";
        return o && u ? "Case 4f" : o ? "Case 4g" : "Case 5";
    case member::t16_double:
        if (p == map_path::full_table) return o ? "Case 0" : "Case 1";
        return o && u ? "Case 4h" : o ? "Case 4i" : "Case 5";
    case member::t8_double:
        if (p == map_path::full_table) return o ? "Case 0" : "Case 1";
        return o ? "Case 3" : u ? "Case 4j" : "Case 4k";
    case member::t24_padsmooth:
        // map_weak passes just partial_table or direct, so anything but direct means the table
        // here. The 16-bit and 8-bit cases below ignore the path because map_weak has no partial
        // table for them.
        if (p != map_path::direct) return four("Case 1", "Case 2", "Case 3", "Case 4o");
        return four("Case 5", "Case 6", "Case 7", "Case 8");
    case member::t16_padsmooth:
        return o && u ? "Case 4p" : o ? "Case 4q" : "Case 5";
    case member::t8_padsmooth:
        return four("Case 3", "Case 4r", "Case 5", "Case 6");
    }
    return "";
}

void debug_line(const char *text) {
    if (!debug) return;
    say("%s\n", text);
}

void debug_called(member m) {
    if (!debug) return;
    say("Called %s\n", member_name(m));
}

// Reverses the bytes unconditionally, 0x00FF8040 becoming 0x4080FF00; callers test
// swap_pixel_bytes first. One-byte pixels come back unchanged.
template <class P> inline P to_server_order(P p) {
    if constexpr (sizeof(P) == 2)
        return (P)__builtin_bswap16(p);
    else if constexpr (sizeof(P) == 4)
        return (P)__builtin_bswap32(p);
    else
        return p;
}

// i counts pixels, not bytes. memcpy lets out be a plain byte buffer with no alignment demand.
template <class P> inline void store(unsigned char *out, size_t i, P p) {
    memcpy(out + i * sizeof(P), &p, sizeof(P));
}

// The mapping rule for one value, in the units the member compares in. Values stand for
// value / unit: unit 1 for plain and double members, 32 for the weak-data members.
template <class P, class T> struct value_rule {
    // Set from shown(), so a flag is true when the marking is switched on and the image's range
    // reaches the threshold.
    bool ovf_shown, unf_shown;
    T ovf, unf, min, max; // thresholds and limits, already multiplied by the unit
    double f;             // colour steps per unit
    P ovf_pixel, unf_pixel;
    const color_cell *cells;
    int n;
    P colour(T v) const {
        if (v <= min) return (P)cells[0].pixel;
        if (v >= max) return (P)cells[n - 1].pixel;
        // Rounds to the nearest cell. With min 0, max 10 and n = 5, f is 0.4: value 3 gives 1.2 +
        // 0.5, cell 1, and value 4 gives 1.6 + 0.5, cell 2. The clamp below catches rounding at
        // the ends.
        int e = (int)((double)(v - min) * f + 0.5);
        return (P)cells[std::clamp(e, 0, n - 1)].pixel;
    }
    // Tests 1 to 4; returns false when the value needs its colour entry.
    bool special(T v, P &p) const {
        // The order matters: an overload usually lies above max too, and must get its own pixel
        // before the limit test claims it. The overload threshold is inclusive, the underload one
        // exclusive.
        if (ovf_shown && v >= ovf) return p = ovf_pixel, true;
        if (unf_shown && v < unf) return p = unf_pixel, true;
        if (v <= min) return p = (P)cells[0].pixel, true;
        if (v >= max) return p = (P)cells[n - 1].pixel, true;
        return false;
    }
    // colour repeats the limit tests that special has made, because the partial tables are also
    // filled by calling colour alone.
    P operator()(T v) const {
        P p;
        return special(v, p) ? p : colour(v);
    }
};

// Entry 0 of the table stands for the value offset, and lo..hi are the values it covers, both
// within 32 bits and hi not below lo. Table entries must already be in the server's byte order,
// since they are stored as found; swap applies to pixels the rule makes here.
template <class P>
void table_pass(unsigned char *out, const int32_t *values, const P *table, int64_t offset,
                size_t count, const value_rule<P, int64_t> &rule, int64_t lo, int64_t hi,
                bool swap, bool report = true) {
    if (debug && report) {
        if (sizeof(P) == 4)
            say("Called dplinux_t24 n=%d\n", (int)count);
        else
            say("Called dplinux_t%d\n", (int)sizeof(P) * 8);
    }
    // Values outside the image's range break the caller's promise; they are mapped by the rule.
    // Blocks of 16 values all inside the table go through without a test per value.
    const uint32_t span = (uint32_t)(hi - lo);
    const P *base = table + (lo - offset);
    auto one = [&](size_t i) {
        // One unsigned comparison tests both ends. With lo = -2 and hi = 5 the span is 7: value 3
        // gives index 5, while -3 wraps to 4294967295 and fails.
        const uint32_t k = (uint32_t)values[i] - (uint32_t)lo;
        if (k <= span) {
            store(out, i, base[k]);
        } else {
            P p = rule(values[i]);
            store(out, i, swap ? to_server_order(p) : p);
        }
    };
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const int32_t *v = values + i;
        // The 16 results are OR-ed together so the block needs one branch; a single value outside
        // sends the whole block through the tested path.
        uint32_t outside = 0;
        for (int j = 0; j < 16; j++)
            outside |= (uint32_t)((uint32_t)v[j] - (uint32_t)lo > span);
        if (!outside) {
            for (int j = 0; j < 16; j++)
                store(out, i + j, base[(uint32_t)v[j] - (uint32_t)lo]);
        } else {
            for (size_t j = i; j < i + 16; j++)
                one(j);
        }
    }
    // Handles the last count % 16 values, or all of them when there are fewer than 16.
    for (; i < count; i++)
        one(i);
}

struct mapping_state {
    bool ovf_shown, unf_shown;
};

// A marking the image can't contain is switched off up front, which saves its test per value and
// selects the matching debug label. It relies on the image's range being current.
mapping_state shown() {
    return {show_ovf == 1 && image_imax >= ovf_value, show_unf == 1 && image_imin < unf_value};
}

template <class P>
void map_plain(member m, const int32_t *values, unsigned char *out, int width, int height,
               int64_t min, int64_t max, int n) {
    debug_called(m);
    if ((int64_t)width * height < 1) return;
    const size_t count = (size_t)width * height;
    // At least one colour, so that cells[n - 1] exists and the step count n - 1 isn't negative.
    n = std::clamp(n, 1, MAX_COLORS);
    const mapping_state s = shown();
    // The step is deliberately narrowed to float before use, unlike in map_double; keeping it in
    // double could move values near a rounding boundary to the neighbouring cell. When max <= min
    // the limit tests catch all values, so the 1.0 is not used.
    value_rule<P, int64_t> rule{s.ovf_shown,
                                s.unf_shown,
                                ovf_value,
                                unf_value,
                                min,
                                max,
                                max > min ? (double)(float)((n - 1) / (double)(max - min)) : 1.0,
                                (P)ovf_pixel,
                                (P)unf_pixel,
                                colors,
                                n};
    const bool swap = swap_pixel_bytes && sizeof(P) > 1;
    // The range fits 0..65535, so the table has at most 65536 entries. Swapping is done while
    // filling it, once per entry and not once per pixel.
    if (image_imin >= 0 && image_imax <= 65535) {
        debug_line(path_label(m, map_path::full_table, s.ovf_shown, s.unf_shown));
        std::vector<P> table((size_t)image_imax - image_imin + 1);
        for (int64_t v = image_imin; v <= image_imax; v++) {
            P p = rule(v);
            table[v - image_imin] = swap ? to_server_order(p) : p;
        }
        table_pass<P>(out, values, table.data(), image_imin, count, rule, image_imin, image_imax,
                      swap);
        return;
    }
    // These limits keep the index v + 1 inside the 65538 entries below: the values strictly
    // between min and max run from 0 to 65535 at most, giving indices 1 to 65536.
    const bool partial = min >= -1 && max <= 65536 && m != member::t8_double &&
                         m != member::t16_double && m != member::t24_double;
    // Logged before the narrow-range test, so the label names the path that the limits call for
    // even when the table below does the work. That call also passes report = false to leave out
    // the dplinux line.
    debug_line(path_label(m, partial ? map_path::partial_table : map_path::direct, s.ovf_shown,
                          s.unf_shown));
    // An image whose range is narrow (signed detector data: -2 for gaps, -1 for masked pixels)
    // still takes one lookup per pixel: the whole rule, evaluated once per value of the range,
    // gives what the partial-table and direct paths give pixel by pixel.
    const int64_t range = (int64_t)image_imax - image_imin;
    // The table has range + 1 entries, so count > range means no more rule evaluations than
    // pixels. For a range of -2..1000 that is 1003 entries, and the image needs at least 1003
    // pixels.
    if (range >= 0 && range < SMALL_RANGE_TABLE && count > (size_t)range) {
        std::vector<P> table((size_t)range + 1);
        // The 64-bit counter can step past image_imax even when that is the largest 32-bit value,
        // so the loop ends.
        for (int64_t v = image_imin; v <= image_imax; v++) {
            P p = rule(v);
            table[v - image_imin] = swap ? to_server_order(p) : p;
        }
        table_pass<P>(out, values, table.data(), image_imin, count, rule, image_imin, image_imax,
                      swap, false);
        return;
    }
    if (partial) {
        std::vector<P> table(65538);
        // Just the values strictly between the limits are filled in. The others keep zero entries,
        // which are not read, because special has answered for them before the lookup.
        for (int64_t v = min + 1; v < max; v++)
            table[v + 1] = rule.colour(v);
        for (size_t i = 0; i < count; i++) {
            P p;
            int64_t v = values[i];
            if (!rule.special(v, p)) p = table[v + 1];
            store(out, i, swap ? to_server_order(p) : p);
        }
        return;
    }
    // Left for limits too wide for the partial table when the image's range is also wide, or has
    // more values than the image has pixels.
    for (size_t i = 0; i < count; i++) {
        P p = rule(values[i]);
        store(out, i, swap ? to_server_order(p) : p);
    }
}

// Double members: limits beyond 32-bit products, compared in double precision.
template <class P>
void map_double(member m, const int32_t *values, unsigned char *out, int width, int height, int n,
                double min, double max) {
    debug_called(m);
    if ((int64_t)width * height < 1) return;
    const size_t count = (size_t)width * height;
    n = std::clamp(n, 1, MAX_COLORS);
    const mapping_state s = shown();
    // The thresholds and limits are converted once here, and the step keeps full double precision.
    value_rule<P, double> rule{s.ovf_shown,
                               s.unf_shown,
                               (double)ovf_value,
                               (double)unf_value,
                               min,
                               max,
                               max > min ? (n - 1) / (max - min) : 1.0,
                               (P)ovf_pixel,
                               (P)unf_pixel,
                               colors,
                               n};
    const bool swap = swap_pixel_bytes && sizeof(P) > 1;
    const bool full = image_imin >= 0 && image_imax <= 65535;
    debug_line(
        path_label(m, full ? map_path::full_table : map_path::direct, s.ovf_shown, s.unf_shown));
    std::vector<P> table;
    // Unlike in map_plain, the entries stay in host order; the swap happens when each pixel is
    // stored, since the loop below mixes table and rule results.
    if (full) {
        table.resize((size_t)image_imax - image_imin + 1);
        for (int64_t v = image_imin; v <= image_imax; v++)
            table[v - image_imin] = rule((double)v);
    }
    for (size_t i = 0; i < count; i++) {
        int32_t v = values[i];
        // full is tested first because the table is empty without it. A value outside the image's
        // range falls back to the rule instead of indexing past the table.
        P p = full && v >= image_imin && v <= image_imax ? table[v - image_imin] : rule((double)v);
        store(out, i, swap ? to_server_order(p) : p);
    }
}

// Weak-data members: values in 1/32 units, compared in whole 1/32 units with 64-bit limits.
template <class P>
void map_weak(member m, const int32_t *values, unsigned char *out, int width, int height,
              int64_t min, int64_t max, int n) {
    debug_called(m);
    if ((int64_t)width * height < 1) return;
    const size_t count = (size_t)width * height;
    n = std::clamp(n, 1, MAX_COLORS);
    const mapping_state s = shown();
    // Thresholds and limits are scaled by 32 and the step divided by 32, so the colours match the
    // plain rule. With limits 0 and 10 and n = 5 they become 0 and 320 and f is 0.0125; 3.5, held
    // as 112, gives 1.4 + 0.5 and so cell 1, as 3.5 * 0.4 would.
    value_rule<P, int64_t> rule{s.ovf_shown,
                                s.unf_shown,
                                (int64_t)ovf_value * 32,
                                (int64_t)unf_value * 32,
                                min * 32,
                                max * 32,
                                max > min ? (double)(float)((n - 1) / (32.0 * (max - min))) : 1.0,
                                (P)ovf_pixel,
                                (P)unf_pixel,
                                colors,
                                n};
    const bool swap = swap_pixel_bytes && sizeof(P) > 1;
    // Limits from -3 to 2045 span at most 2048 values, so the table of 1/32 steps has at most
    // 65536 entries.
    const bool table_ok = m == member::t24_padsmooth && min >= -3 && max <= 2045;
    debug_line(path_label(m, table_ok ? map_path::partial_table : map_path::direct, s.ovf_shown,
                          s.unf_shown));
    // A reduction of a faint image holds few distinct values, all within 32 x the image's range:
    // the whole rule, evaluated once per value of that range, gives what the paths below give
    // pixel by pixel, for one lookup per pixel. The table's values must be 32-bit values, or
    // the lookup's unsigned difference would take a far value for one of them.
    const int64_t lo = 32 * (int64_t)image_imin, hi = 32 * (int64_t)image_imax;
    // With an image range of 0..50, lo is 0 and hi 1600: 1601 entries, worthwhile from 1601 pixels
    // up. The size limit admits image ranges up to 2047 wide.
    if (hi >= lo && hi - lo < SMALL_RANGE_TABLE && count > (size_t)(hi - lo) && lo >= INT32_MIN &&
        hi <= INT32_MAX) {
        std::vector<P> whole((size_t)(hi - lo + 1));
        for (int64_t v = lo; v <= hi; v++) {
            P p = rule(v);
            whole[(size_t)(v - lo)] = swap ? to_server_order(p) : p;
        }
        table_pass<P>(out, values, whole.data(), lo, count, rule, lo, hi, swap, false);
        return;
    }
    std::vector<P> table;
    // Without max > min the size would be zero or negative. Leaving the table empty is harmless
    // then, as special answers for all values.
    if (table_ok && max > min) {
        table.resize((size_t)(32 * (max - min)));
        for (int64_t v = 32 * min; v < 32 * max; v++)
            table[v - 32 * min] = rule.colour(v);
    }
    for (size_t i = 0; i < count; i++) {
        P p;
        int64_t v = values[i];
        // Past special the value lies strictly between the limits, so the index stays inside the
        // table.
        if (!rule.special(v, p)) p = table.empty() ? rule.colour(v) : table[v - 32 * min];
        store(out, i, swap ? to_server_order(p) : p);
    }
}

// Wall-clock seconds with microseconds as the fraction; data_to_pixel uses the difference of two
// readings.
double now_s() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    return tv.tv_sec + tv.tv_usec / 1000000.0;
}

// Widened before abs, because the smallest 32-bit int has no positive counterpart. A limit of
// exactly 1000000000 still counts as within.
bool beyond_int_limits(int min, int max) {
    return std::abs((int64_t)min) > 1000000000 || std::abs((int64_t)max) > 1000000000;
}

// Expects plain values, not 1/32 units. The double members take n before the limits and the others
// after them; since ints convert to double silently, a swapped order would compile.
void map_by_width(const int32_t *values, unsigned char *out, int width, int height, int min,
                  int max, int n) {
    if (beyond_int_limits(min, max)) {
        if (bytes_per_pixel == 1)
            data_to_pixel_t8_double(values, out, width, height, n, min, max);
        else if (bytes_per_pixel == 2)
            data_to_pixel_t16_double(values, out, width, height, n, min, max);
        else
            data_to_pixel_t24_double(values, out, width, height, n, min, max);
        return;
    }
    if (bytes_per_pixel == 2)
        data_to_pixel_t16(values, out, width, height, min, max, n);
    else if (bytes_per_pixel == 1)
        data_to_pixel_t8(values, out, width, height, min, max, n);
    else
        data_to_pixel_t24(values, out, width, height, min, max, n);
}

} // namespace

// The template argument fixes the bytes written per pixel, so out must hold w * h times that size.
// The member value selects the debug name and labels.
void data_to_pixel_t8(const int32_t *v, unsigned char *o, int w, int h, int min, int max, int n) {
    map_plain<uint8_t>(member::t8, v, o, w, h, min, max, n);
}
void data_to_pixel_t16(const int32_t *v, unsigned char *o, int w, int h, int min, int max, int n) {
    map_plain<uint16_t>(member::t16, v, o, w, h, min, max, n);
}
void data_to_pixel_t24(const int32_t *v, unsigned char *o, int w, int h, int min, int max, int n) {
    map_plain<uint32_t>(member::t24, v, o, w, h, min, max, n);
}
void data_to_pixel_t8_double(const int32_t *v, unsigned char *o, int w, int h, int n, double min,
                             double max) {
    map_double<uint8_t>(member::t8_double, v, o, w, h, n, min, max);
}
void data_to_pixel_t16_double(const int32_t *v, unsigned char *o, int w, int h, int n, double min,
                              double max) {
    map_double<uint16_t>(member::t16_double, v, o, w, h, n, min, max);
}
void data_to_pixel_t24_double(const int32_t *v, unsigned char *o, int w, int h, int n, double min,
                              double max) {
    map_double<uint32_t>(member::t24_double, v, o, w, h, n, min, max);
}
// The limits are passed in plain units although the values are in 1/32 units; map_weak does the
// scaling.
void data_to_pixel_t8_padsmooth(const int32_t *v, unsigned char *o, int w, int h, int min, int max,
                                int n) {
    map_weak<uint8_t>(member::t8_padsmooth, v, o, w, h, min, max, n);
}
void data_to_pixel_t16_padsmooth(const int32_t *v, unsigned char *o, int w, int h, int min, int max,
                                 int n) {
    map_weak<uint16_t>(member::t16_padsmooth, v, o, w, h, min, max, n);
}
void data_to_pixel_t24_padsmooth(const int32_t *v, unsigned char *o, int w, int h, int min, int max,
                                 int n) {
    map_weak<uint32_t>(member::t24_padsmooth, v, o, w, h, min, max, n);
}

// The pixel list is accepted but unnamed: the colours come from the global colour cells. The
// caller must supply values in the unit that padsmooth and scale_factor imply.
void data_to_pixel(const int32_t *values, unsigned char *out, int width, int height, int min,
                   int max, const unsigned long *, int n) {
    static double time_taken = 0; // seconds spent here over the run, for -time
    const double start = ryzo_timing ? now_s() : 0;
    // The unit is inferred from globals and not from an argument: with padsmooth on and a scale
    // other than 1 the values are read as 1/32 units, so 64 means 2. At scale 1 they are plain.
    const bool weak = padsmooth == 1 && scale_factor != 1.0;
    if (weak) {
        if (bytes_per_pixel == 2)
            data_to_pixel_t16_padsmooth(values, out, width, height, min, max, n);
        else if (bytes_per_pixel == 1)
            data_to_pixel_t8_padsmooth(values, out, width, height, min, max, n);
        else
            data_to_pixel_t24_padsmooth(values, out, width, height, min, max, n);
    } else {
        map_by_width(values, out, width, height, min, max, n);
    }
    if (ryzo_timing) {
        time_taken += now_s() - start;
        say(weak ? "Time data_to_pixel_xxx_padsmooth: %f\n" : "Time data_to_pixel_xxx: %f\n",
            time_taken);
    }
}

// Takes plain values whatever padsmooth and scale_factor say. Full-size values shown enlarged need
// this, since data_to_pixel would read them as 1/32 units with padsmooth on. Its time isn't added
// to the -time total.
void data_to_pixel_magnify(const int32_t *values, unsigned char *out, int width, int height,
                           int min, int max, const unsigned long *, int n) {
    map_by_width(values, out, width, height, min, max, n);
}
