// String and path helpers shared by the loaders, the Load window, the socket commands, the
// spot-file logic and the option parser. Most work in place on the caller's text and only ever
// shorten it; the two that can lengthen a text (tilde expansion, substring replacement) are
// told the room they have and refuse a result that does not fit. appendf prints onto the end
// of a std::string (header listings).
#include "core/core.hpp"

#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

// These are the six blanks of isspace in the C locale, compared directly so that the result does
// not follow the locale and a negative char needs no cast.
static bool is_white(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

static bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The directory goes first, so its dots do not count; the cut is then at the first dot of the
// name: "/a.b/x.img.gz" gives "x", and ".x" gives an empty string.
void strbase(char *path) {
    if (!path) return;
    strbase2(path);
    if (char *dot = strchr(path, '.')) *dot = '\0';
}

void strbase2(char *path) {
    if (!path) return;
    const char *slash = strrchr(path, '/');
    // The two ranges overlap, hence memmove, and the extra byte carries the terminator. A path
    // ending in a slash becomes empty.
    if (slash) memmove(path, slash + 1, strlen(slash + 1) + 1);
}

// Each slash is compared with the last character kept, so a run of any length shrinks to one:
// "a///b" gives "a/b".
void remove_ms(char *text) {
    if (!text) return;
    char *out = text;
    for (const char *in = text; *in; ++in)
        if (!(*in == '/' && out > text && out[-1] == '/')) *out++ = *in;
    *out = '\0';
}

void strdir(char *path) {
    if (!path) return;
    // Doubled slashes must go before the last one is cut, or "a//b" would give "a/" instead of
    // "a".
    if (strlen(path) > 1) remove_ms(path);
    char *slash = strrchr(path, '/');
    if (!slash)
        path[0] = '\0';
    else if (slash == path)
        path[1] = '\0';
    else
        *slash = '\0';
}

// Unlike strdir, this leaves the caller's text alone, answers "." when there is no directory part,
// and does not merge slashes.
std::string mydirname(const char *path) {
    if (!path || !*path) return ".";
    const char *slash = strrchr(path, '/');
    if (!slash) return ".";
    if (slash == path) return "/";
    return std::string(path, size_t(slash - path));
}

void strext(char *path) {
    if (!path) return;
    // The decompressors' suffixes go first so that x.img.gz names the image type, not gz: each
    // at most once, in the table's order, when something is left before it.
    for (const char *z : compression_suffixes) {
        const size_t n = strlen(path), k = strlen(z);
        // Pointers are compared, not text: compression_suffix returns the table's own entry, so z
        // is cut only when it is the first entry that matches. n > k keeps a name that is nothing
        // but a suffix.
        if (n > k && compression_suffix(path) == z) path[n - k] = '\0';
    }
    const char *dot = strrchr(path, '.');
    // A dot with a slash after it belongs to a directory: "a.b/c" has no extension and gives an
    // empty string.
    if (!dot || strchr(dot, '/')) {
        path[0] = '\0';
        return;
    }
    memmove(path, dot + 1, strlen(dot + 1) + 1);
}

// The result is 1 in every case; without HOME, or for an unknown user, the path stays as it was.
int expand_tilde(std::string &path) {
    if (path.empty() || path[0] != '~') return 1;
    size_t name_end = path.find('/', 1);
    if (name_end == std::string::npos) name_end = path.size();
    std::string rest = path.substr(name_end);
    if (name_end == 1) { // "~" or "~/rest": the caller's own home
        const char *home = getenv("HOME");
        if (!home) return 1;
        path = home + rest;
        return 1;
    }
    std::string user = path.substr(1, name_end - 1);
    const struct passwd *pw = user.size() <= 127 ? getpwnam(user.c_str()) : nullptr;
    if (!pw || !pw->pw_dir) {
        say("Unknown user: %s", user.c_str());
        return 1;
    }
    std::string out = pw->pw_dir;
    // "~name" alone gains a closing slash, whereas "~" alone gives HOME just as it is set.
    if (rest.empty() || rest[0] != '/') out += '/';
    path = out + rest;
    return 1;
}

// The work is done on a copy, so a refusal (-1) leaves the caller's text unchanged. cap counts the
// terminator, and 2047 characters is the limit however large the buffer.
int expand_tilde(char *path, size_t cap) {
    if (!path || path[0] != '~') return 1;
    std::string s = path;
    expand_tilde(s);
    if (s.size() >= cap || s.size() > 2047) {
        say("ryzo: %s is too long after expanding ~ (%zu characters)\n", path, s.size());
        return -1;
    }
    memcpy(path, s.c_str(), s.size() + 1);
    return 1;
}

int isfile(const char *path) {
    unique_fd fd(open_regular_file(path));
    return fd.fd >= 0 ? 1 : 0;
}

int clamped_int(const char *text) {
    int64_t v = 0; // stays 0 without digits
    (void)read_int_in_range(text, INT_MIN, INT_MAX, &v);
    return static_cast<int>(v);
}

// stat follows links, so a link to a directory counts as one; a failed stat counts as no
// directory.
int isdir(const char *path) {
    struct stat st;
    if (!path || !*path || stat(path, &st) != 0) return 0;
    return S_ISDIR(st.st_mode) ? 1 : 0;
}

int isdir2(char *path, size_t cap) {
    if (!path || !*path) return 0;
    if (path[0] == '~' && expand_tilde(path, cap) < 0) return 0;
    // The Load window's list marks directories with "*" and links with "@".
    size_t n = strlen(path);
    // The order matters: "dir@*" loses both marks, "dir*@" only the last. A name of one character
    // is kept whole. The caller's text stays shortened whatever the result.
    if (n > 1 && path[n - 1] == '*') path[--n] = '\0';
    if (n > 1 && path[n - 1] == '@') path[--n] = '\0';
    return isdir(path);
}

// Empty text counts as white.
int iswhite(const char *text) {
    if (!text) {
        say("Error: s1 = NULL.\n");
        return 0;
    }
    for (; *text; ++text)
        if (!is_white(*text)) return 0;
    return 1;
}

void remove_white(char *text) {
    if (!text) return;
    char *out = text;
    for (const char *in = text; *in; ++in)
        if (!is_white(*in)) *out++ = *in;
    *out = '\0';
}

static bool null_warning(const char *text) {
    if (text) return false;
    say("WARNING: str=NULL\n");
    return true;
}

void remove_trailing_spaces(char *text) {
    if (null_warning(text)) return;
    size_t n = strlen(text);
    // The first character is never removed, so text made only of blanks keeps one.
    while (n > 1 && is_white(text[n - 1]))
        text[--n] = '\0';
}

void remove_spaces(char *text) {
    if (null_warning(text)) return;
    remove_white(text);
}

// The first blank of a run survives as it is: "a\t b" keeps the tab. Since out never passes in,
// in[-1] still holds the original character.
void remove_multiple_spaces(char *text) {
    if (null_warning(text) || !*text) return;
    char *out = text + 1;
    for (const char *in = text + 1; *in; ++in)
        if (!(is_white(*in) && is_white(in[-1]))) *out++ = *in;
    *out = '\0';
}

std::string strrep(std::string_view src, std::string_view pattern, std::string_view replacement) {
    // An empty pattern would match everywhere without moving i forward, and the loop would not
    // end.
    if (pattern.empty()) return std::string(src);
    std::string dst;
    dst.reserve(src.size());
    size_t i = 0;
    while (i < src.size()) {
        if (src.size() - i < pattern.size()) {
            dst.append(src.substr(i));
            break;
        }
        // Matches are taken from the left without overlap, and inserted text is not searched
        // again: "aaa" with "aa" replaced by "b" gives "ba".
        if (src.compare(i, pattern.size(), pattern) == 0) {
            dst.append(replacement);
            i += pattern.size();
        } else {
            dst += src[i++];
        }
    }
    return dst;
}

int strrep(const char *src, const char *pattern, const char *replacement, char *dst, size_t cap) {
    if (!dst || cap == 0) return -1;
    // dst is cleared before src is read, so the two must not be the same buffer. After a refusal
    // dst is empty, not cut short.
    dst[0] = '\0';
    if (!src) return 1;
    std::string out =
        strrep(std::string_view(src), pattern ? pattern : "", replacement ? replacement : "");
    if (out.size() >= cap) {
        say("ryzo: text too long after replacing %s (%zu characters, room for %zu)\n",
            pattern ? pattern : "", out.size(), cap - 1);
        return -1;
    }
    memcpy(dst, out.c_str(), out.size() + 1);
    return 1;
}

// This checks characters, not syntax: "1-2,3" passes, while "1e5" and "-" fail.
int ryzo_isnumber(const char *text) {
    if (!text) return 0;
    int digits = 0;
    for (; *text; ++text) {
        if (is_digit(*text))
            ++digits;
        else if (!strchr(" \"+,-.", *text))
            return 0;
    }
    return digits > 0;
}

// Signs, blanks and empty text fail, and the size of the number is not checked.
int isinteger(const char *text) {
    if (!text || !is_digit(*text)) return 0;
    for (; *text; ++text)
        if (!is_digit(*text)) return 0;
    return 1;
}

// A comparator for qsort giving descending order: 1.5 against 2 returns 1, so 2 comes first. Each
// element must begin with a double.
int res_shells_sort(const void *a, const void *b) {
    double x, y;
    memcpy(&x, a, sizeof x);
    memcpy(&y, b, sizeof y);
    if (x < y) return 1;
    if (x > y) return -1;
    return 0;
}

void appendf(std::string &out, const char *fmt, ...) {
    va_list ap, ap2;
    va_start(ap, fmt);
    // The measuring call uses up ap, so the printing call needs its own copy.
    va_copy(ap2, ap);
    int n = vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    if (n > 0) {
        size_t old = out.size();
        // The extra byte takes vsnprintf's terminator and is dropped afterwards. Growing may move
        // the buffer, so no argument may point into out.
        out.resize(old + size_t(n) + 1);
        vsnprintf(&out[old], size_t(n) + 1, fmt, ap2);
        out.resize(old + size_t(n));
    }
    va_end(ap2);
}

int ends_with_nocase(const char *text, const char *suffix) {
    const size_t n = strlen(text), m = strlen(suffix);
    return n >= m && strcasecmp(text + n - m, suffix) == 0 ? 1 : 0;
}

const char *compression_suffix(std::string_view name) {
    for (const char *z : compression_suffixes) {
        const std::string_view s = z;
        if (name.size() >= s.size() &&
            std::equal(s.begin(), s.end(), name.end() - s.size(), [](char a, char b) {
                // tolower is undefined for negative values other than EOF, hence the casts.
                return tolower(static_cast<unsigned char>(a)) ==
                       tolower(static_cast<unsigned char>(b));
            }))
            return z;
    }
    return nullptr;
}

size_t before_compression_suffix(std::string_view name) {
    const char *z = compression_suffix(name);
    return z ? name.size() - strlen(z) : name.size();
}

// An earlier occurrence spoils the match even if the text also ends with the pattern: "a.b.b" with
// ".b" finds position 1, and 1 + 2 is not 5.
int first_occurrence_ends(std::string_view text, std::string_view pattern) {
    const size_t at = text.find(pattern);
    return at != std::string_view::npos && at + pattern.size() == text.size() ? 1 : 0;
}

// Returns the length of the list ending plus one compression suffix, if present, or 0 when the
// name is no spot list.
size_t spot_list_suffix(std::string_view name) {
    const size_t plain = before_compression_suffix(name);
    if (!name.substr(0, plain).ends_with(spot_list_ending)) return 0;
    return name.size() - plain + spot_list_ending.size();
}

// The pattern is the whole suffix, compression included, so a bare list ending earlier in a
// compressed path does no harm.
int is_spot_list_path(std::string_view path) {
    const size_t n = spot_list_suffix(path);
    return n && first_occurrence_ends(path, path.substr(path.size() - n)) ? 1 : 0;
}
