// Integers taken from file headers, read whole in 64 bits and checked against the range their
// field can hold. A number that does not fit is refused with the key's name, never wrapped or
// cut the way atoi and "%d" do (4294967783 would read 487). Reals are checked against what
// their quantity can be: NaN, infinities and absurd sizes never reach the geometry, from a
// header or from the user's settings.
#include "core/core.hpp"

#include <cctype>
#include <cstdlib>

int read_int_in_range(const char *text, int64_t lo, int64_t hi, int64_t *out, const char **end) {
    if (end) *end = text;
    if (!text) return NUMBER_NONE;
    const char *p = text;
    while (*p && isspace(static_cast<unsigned char>(*p)))
        p++;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') p++;
    if (!isdigit(static_cast<unsigned char>(*p))) return NUMBER_NONE;
    // The magnitude, up to one past INT64_MAX so that INT64_MIN reads too; further digits only
    // mark it as too large.
    constexpr uint64_t limit = uint64_t(INT64_MAX) + 1;
    uint64_t magnitude = 0;
    bool too_large = false;
    for (; isdigit(static_cast<unsigned char>(*p)); p++) {
        const unsigned digit = unsigned(*p - '0');
        if (magnitude > (limit - digit) / 10)
            too_large = true;
        else
            magnitude = magnitude * 10 + digit;
    }
    if (end) *end = p;
    // The number held to the range: past 64 bits it lies beyond either end.
    bool outside = too_large || (!negative && magnitude == limit);
    int64_t v = negative ? int64_t(0 - magnitude) : int64_t(magnitude);
    if (outside) {
        v = negative ? lo : hi;
    } else if (v < lo || v > hi) {
        outside = true;
        v = v < lo ? lo : hi;
    }
    *out = v;
    if (*p && !isspace(static_cast<unsigned char>(*p))) return NUMBER_JUNK;
    return outside ? NUMBER_OUTSIDE : NUMBER_OK;
}

int header_value_refused(const char *path, const char *key, const char *value) {
    // The value as written: its first word, at most 40 characters of it.
    const char *p = value ? value : "";
    while (*p && isspace(static_cast<unsigned char>(*p)))
        p++;
    int n = 0;
    while (p[n] && !isspace(static_cast<unsigned char>(p[n])) && n < 40)
        n++;
    say("ryzo: %s: header value %s = %.*s does not fit\n", path, key, n, p);
    return -1;
}

int header_int(const char *path, const char *key, const char *text, int64_t lo, int64_t hi,
               int64_t *out) {
    int64_t v = 0;
    const int r = read_int_in_range(text, lo, hi, &v);
    if (r == NUMBER_OK) {
        *out = v;
        return 1;
    }
    if (r == NUMBER_NONE) return 0;
    return header_value_refused(path, key, text);
}

int header_int(const char *path, const char *key, const char *text, int32_t lo, int32_t hi,
               int32_t *out) {
    int64_t v = 0;
    const int r = header_int(path, key, text, int64_t(lo), int64_t(hi), &v);
    if (r == 1) *out = int32_t(v);
    return r;
}

int header_field_within(const char *path, const char *key, int64_t value, int64_t lo, int64_t hi) {
    if (value >= lo && value <= hi) return 1;
    say("ryzo: %s: header value %s = %lld does not fit\n", path, key,
        static_cast<long long>(value));
    return -1;
}

int read_real_in_range(const char *text, double unit, real_range range, double *out,
                       const char **end) {
    if (end) *end = text;
    if (!text) return NUMBER_NONE;
    char *stop = nullptr;
    const double x = strtod(text, &stop);
    if (stop == text) return NUMBER_NONE;
    if (end) *end = stop;
    const double v = x * unit;
    if (!in_real_range(v, range)) return NUMBER_OUTSIDE;
    *out = v;
    return NUMBER_OK;
}

int header_real(const char *path, const char *key, const char *text, double unit, real_range range,
                double *out, const char **end) {
    double v = 0;
    const int r = read_real_in_range(text, unit, range, &v, end);
    if (r == NUMBER_OK) {
        *out = v;
        return 1;
    }
    if (r == NUMBER_NONE) return 0;
    return header_value_refused(path, key, text);
}

int header_real_within(const char *path, const char *key, double value, real_range range) {
    if (in_real_range(value, range)) return 1;
    say("ryzo: %s: header value %s = %g does not fit\n", path, key, value);
    return -1;
}

namespace {

// What each geometry setting accepts, in the order of geometry_setting: the quantity's range,
// as the user gives it, and that range in words.
struct setting_range {
    real_range range;
    bool size;       // 0 is "not given" in files, no setting
    const char *say; // the range in words
};
constexpr setting_range setting_ranges[] = {
    {DISTANCE_RANGE_MM, true, "a distance is 0.001 to 100000 mm"},
    {WAVELENGTH_RANGE_A, true, "a wavelength is 0.001 to 1000 Angstrom"},
    {PIXEL_SIZE_RANGE, true,
     "a pixel size is 0.001 to 10 mm (a value above 10 is micrometres, up to 10000)"},
    {TWOTHETA_RANGE_DEG, false, "a two-theta is -360 to 360 degrees"},
};

} // namespace

int geometry_setting_value(geometry_setting setting, double given, double *out) {
    const setting_range &s = setting_ranges[setting];
    if (!in_real_range(given, s.range) || (s.size && given == 0)) return -1;
    *out = setting == SETTING_PIXEL_SIZE ? pixel_size_mm(given) : given;
    return 1;
}

void say_setting_refused(geometry_setting setting, const char *source, const char *given,
                         int to_log) {
    char line[1200];
    snprintf(line, sizeof line, "ryzo: %s %.80s is outside its range: %s", source, given,
             setting_ranges[setting].say);
    if (to_log)
        text(line); // standard error too
    else
        say("%s\n", line);
}
