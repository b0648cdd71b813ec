// File series and frame groups: the name of the next or previous frame of a series, frame
// numbers in names, and the summing of consecutive frames into one image (-group N).
#include "core/core.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace {

// A run of digits stepped by step, never below 0, with leading zeros to its old width.
std::string stepped_number(const std::string &digits, int step) {
    // A value past (most - 9) / 10 is caught before the multiplication, so v * 10 + 9 cannot
    // overflow. Numbers of up to 18 digits are stepped exactly, and there is room left to add any
    // int step.
    constexpr long long most = 1000000000000000000LL; // longer numbers stay at this value
    long long v = 0;
    for (char c : digits)
        v = v > (most - 9) / 10 ? most : v * 10 + (c - '0');
    v = std::max<long long>(0, v + step);
    std::string out = std::to_string(v);
    // Only shorter results are padded: "100" stepped by -1 gives "099", while "999" stepped by 1
    // widens to "1000".
    if (out.size() < digits.size()) out.insert(0, digits.size() - out.size(), '0');
    return out;
}

// nextold on a std::string. The search for the last digits ends before a decompressor's
// suffix, whose own digits (.bz2, .lz4) are no frame number.
bool step_last_digits(std::string &text, int step) {
    const size_t limit = before_compression_suffix(text);
    size_t last = std::string::npos;
    for (size_t i = limit; i-- > 0;)
        if (isdigit(static_cast<unsigned char>(text[i]))) {
            last = i;
            break;
        }
    if (last == std::string::npos) return false;
    size_t first = last;
    while (first > 0 && isdigit(static_cast<unsigned char>(text[first - 1])))
        first--;
    text = text.substr(0, first) + stepped_number(text.substr(first, last - first + 1), step) +
           text.substr(last + 1);
    return true;
}

// The digits here belong to the extension itself. next_name consults this list for names with no
// other number, otherwise "image.mar2300" would step to "image.mar2301".
const char *const protected_extensions[] = {".mar1200", ".mar1600", ".mar1800", ".mar2000",
                                            ".mar2300", ".mar2400", ".mar3000", ".mar3450"};

} // namespace

// Accepts an optional dot, at least one digit, then the end or a compression suffix. The length
// test turns down a lone "7" but lets ".7" through.
int isalldigits(const char *text) {
    if (!text || strlen(text) < 2) return 0;
    const char *p = text;
    if (*p == '.') p++;
    const char *d = p;
    while (isdigit(static_cast<unsigned char>(*p)))
        p++;
    if (p == d) return 0;
    if (*p == 0) return 1;
    for (const char *tail : {".Z", ".gz", ".bz", ".bz2"})
        if (strcmp(p, tail) == 0) return 1;
    return 0;
}

// Works in place and returns 1 when text was rewritten. With no digits, or a result too long, it
// returns 0 and text keeps its old content.
int nextold(char *text, int step) {
    std::string s = text;
    if (!step_last_digits(s, step)) return 0;
    // The number may grow by one digit (0999 -> 1000 keeps its width; 999 -> 1000 does not);
    // callers hold names in 1024-byte buffers.
    if (s.size() > 1023) return 0;
    memcpy(text, s.c_str(), s.size() + 1);
    return 1;
}

// Cuts the name into rest, number, middle and ext, steps one part and joins them again.
// "lyso_001_a.cbf" splits into "lyso_", "001", "_a" and ".cbf", and step 1 gives "lyso_002_a.cbf".
std::string next_name(const std::string &name, int step) {
    if (name.empty()) return name;
    std::string rest = name, ext;
    size_t dot = rest.rfind('.');
    if (dot != std::string::npos) {
        ext = rest.substr(dot);
        rest.erase(dot);
    }
    // In "scan_3.h5.gz" the last dot leaves ".h5" in rest. Moving it to ext keeps the digit search
    // below from stopping at its 5 instead of the 3.
    for (const char *moved : {".hdf5", ".h5"})
        if (rest.ends_with(moved)) {
            ext.insert(0, moved);
            rest.erase(rest.size() - strlen(moved));
        }
    std::string middle;
    size_t lastdigit = std::string::npos;
    for (size_t i = rest.size(); i-- > 0;)
        if (isdigit(static_cast<unsigned char>(rest[i]))) {
            lastdigit = i;
            break;
        }
    if (lastdigit != std::string::npos) {
        middle = rest.substr(lastdigit + 1);
        rest.erase(lastdigit + 1);
    }
    size_t numstart = rest.size();
    while (numstart > 0 && isdigit(static_cast<unsigned char>(rest[numstart - 1])))
        numstart--;
    std::string number = rest.substr(numstart);
    rest.erase(numstart);

    // An all-digit extension is the frame number and wins over digits in the name: "run1.005"
    // becomes "run1.006".
    if (isalldigits(ext.c_str())) {
        step_last_digits(ext, step);
    } else {
        // The extension's digits are stepped only when the name has none: "frame.img0007" becomes
        // "frame.img0008".
        if (number.empty() &&
            std::none_of(std::begin(protected_extensions), std::end(protected_extensions),
                         [&](const char *p) { return ext == p; }))
            step_last_digits(ext, step);
        if (!number.empty()) number = stepped_number(number, step);
    }
    return rest + number + middle + ext;
}

void next(char *name, int step) {
    if (!name || !*name) return;
    std::string s = next_name(name, step);
    if (s.size() > 1023) return; // leave a name that would not fit its buffer
    memcpy(name, s.c_str(), s.size() + 1);
}

// Reads the last run of digits before the last dot, skipping other characters between them:
// "lyso_012_a.cbf" gives 12. Without a dot or such digits it returns -1.
int get_frame_number(const char *name) {
    if (!name || !*name) return -1;
    const char *dot = strrchr(name, '.');
    if (!dot) return -1;
    const char *p = dot;
    while (p > name && !isdigit(static_cast<unsigned char>(p[-1])))
        p--;
    if (p == name) return -1;
    const char *end = p; // one past the last digit
    const char *start = end - 1;
    // At most four digits are taken, so "x_12345.cbf" gives 2345 and v stays within 9999.
    while (start > name && end - start < 4 && isdigit(static_cast<unsigned char>(start[-1])))
        start--;
    int v = 0;
    for (const char *q = start; q < end; q++)
        v = v * 10 + (*q - '0');
    return v;
}

// Takes a long long so that an oversized count is clamped before it is narrowed to int.
int group_size(long long n) {
    if (n < 1) return 1;
    if (n > MAX_GROUP_FRAMES) {
        say("ryzo: a group sums at most %d frames, not %lld\n", MAX_GROUP_FRAMES, n);
        return MAX_GROUP_FRAMES;
    }
    return static_cast<int>(n);
}

// Adds onto what sum already holds, so the caller must initialise it before the first frame. The
// addition is unsigned because signed overflow is undefined; a total beyond 32 bits wraps.
void ryzo_sum_data(int32_t *sum, const int32_t *values, int64_t n) {
    forget_reader_figures();
    for (int64_t i = 0; i < n; i++)
        sum[i] =
            static_cast<int32_t>(static_cast<uint32_t>(sum[i]) + static_cast<uint32_t>(values[i]));
}

int alloc_tmp_mar_idata(int64_t n) {
    // A buffer that is already large enough is kept, so its size may exceed n.
    if (n <= static_cast<int64_t>(tmp_mar.idata.size())) return 1;
    if (debug) {
        say("Alloc: %lld bytes for tmp Idata size=%lld prev_size=%lld\n",
            static_cast<long long>(4 * n), static_cast<long long>(n),
            static_cast<long long>(tmp_mar.idata.size()));
    }
    return grow_values(tmp_mar.idata, n);
}

int ispredfilename(const char *name) {
    if (!name) return 0;
    return spot_list_suffix(name) > 0 || std::string_view(name).ends_with(".x") ? 1 : 0;
}

// out needs room for strlen(text) + 1 bytes and may be text itself, since each character is read
// before its place is written.
char *strlcase(char *out, const char *text) {
    size_t i = 0;
    for (; text[i]; i++)
        out[i] = static_cast<char>(tolower(static_cast<unsigned char>(text[i])));
    out[i] = 0;
    return out;
}

void strinc(char *text, int step) {
    size_t width = strlen(text);
    char *end = nullptr;
    long v = strtol(text, &end, 10);
    if (end == text) v = NOT_SET;
    v = std::max(0L, v + step);
    std::string s = std::to_string(v);
    if (s.size() < width) s.insert(0, width - s.size(), '0');
    // The text's current length is the only room known here, so "999" stepped by 1 stays "999",
    // while "099" becomes "100".
    if (s.size() > width) return; // no room to grow in place
    memcpy(text, s.c_str(), s.size() + 1);
}

// Copies the last run of digits before a compression suffix, leading zeros included:
// "a_0012.cbf.bz2" gives "0012". Without digits both indexes reach 0 and out becomes an empty
// string.
void strrint(char *out, const char *text) {
    size_t last = before_compression_suffix(text);
    while (last > 0 && !isdigit(static_cast<unsigned char>(text[last - 1])))
        last--;
    size_t first = last;
    while (first > 0 && isdigit(static_cast<unsigned char>(text[first - 1])))
        first--;
    memcpy(out, text + first, last - first);
    out[last - first] = 0;
}
