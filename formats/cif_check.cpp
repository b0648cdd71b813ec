// A check of a CBF file's text before CBFlib parses it. CBFlib's parser formats some warnings
// about an over-long data name into a fixed buffer of its own and overruns it (a category name
// of some 1,300 characters ends the process), so names far beyond any dictionary's (CIF names
// have at most 75 characters) are refused first. Binary sections are stepped over by their
// stated size, so only the text is read and scanned.
#include "formats/formats.hpp"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t max_name_chars = 255;
constexpr size_t max_checked_bytes = size_t(1) << 30; // text beyond is not checked
constexpr size_t max_header_bytes = 65536;            // MIME header lines checked, at most
constexpr char section_start[] = "--CIF-BINARY-FORMAT-SECTION--";
constexpr char section_end[] = "--CIF-BINARY-FORMAT-SECTION----";
constexpr char binary_marker[] = "\x0c\x1a\x04\xd5";

bool space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Where the text resumes after the binary section whose start line begins at at; n when the
// rest of the file is binary. p holds n bytes of the file's total bytes from p on (more when
// only the text before a binary marker has been read). A section encoded as text (base64 and
// the like) has no binary marker before its closing line: the text resumes there.
uint64_t after_section(const char *p, size_t n, size_t at, uint64_t total) {
    const void *m = memmem(p + at, n - at, binary_marker, 4);
    const size_t before = m ? size_t(static_cast<const char *>(m) - p) : n;
    const void *closing = memmem(p + at, before - at, section_end, sizeof section_end - 1);
    if (closing) return size_t(static_cast<const char *>(closing) - p);
    if (!m) return n;
    const size_t data = size_t(static_cast<const char *>(m) - p) + 4;
    const void *key = memmem(p + at, data - at, "X-Binary-Size:", 14);
    if (key) {
        const char *v = static_cast<const char *>(key) + 14;
        uint64_t bytes = 0;
        bool digits = false;
        while (v < p + data && *v == ' ')
            v++;
        for (; v < p + data && *v >= '0' && *v <= '9' && bytes < (uint64_t(1) << 60); v++) {
            bytes = bytes * 10 + uint64_t(*v - '0');
            digits = true;
        }
        if (digits && bytes <= total - data) return data + bytes;
    }
    const void *end = memmem(p + data, n - data, section_end, sizeof section_end - 1);
    return end ? size_t(static_cast<const char *>(end) - p) : n;
}

// The MIME header lines of the section whose start line begins at at, up to the blank line
// that ends them or the binary marker: printable text. CBFlib's lexer reads on past a control
// byte there into memory it never set. line_no is the start line's number.
std::string header_fault(const char *p, size_t n, size_t at, int line_no) {
    const char *nl = static_cast<const char *>(memchr(p + at, '\n', n - at));
    if (!nl) return {};
    size_t line_start = size_t(nl - p) + 1;
    const size_t stop = std::min(n, line_start + max_header_bytes);
    for (size_t i = line_start; i < stop; i++) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if (c == '\n') {
            if (i == line_start || (i == line_start + 1 && p[line_start] == '\r')) return {};
            line_no++;
            line_start = i + 1;
        } else if (c == 0x0c && n - i >= 4 && memcmp(p + i, binary_marker, 4) == 0) {
            return {};
        } else if ((c < 0x20 && c != '\t' && c != '\r') || c == 0x7f) {
            char why[96];
            snprintf(why, sizeof why, "a byte 0x%02x in the header of a binary section on line %d",
                     c, line_no + 1);
            return why;
        }
    }
    return {};
}

} // namespace

namespace {

struct scan_state {
    bool in_text_field = false;
    int line_no = 0;
};

// Scans p[0, n) up to the start line of a binary section (its offset in section, n when there
// is none); the first fault, or empty.
std::string scan_text(const char *p, size_t n, scan_state &st, size_t &section) {
    section = n;
    for (size_t at = 0; at < n;) {
        const char *nl = static_cast<const char *>(memchr(p + at, '\n', n - at));
        const size_t end = nl ? size_t(nl - p) : n;
        const char *line = p + at;
        const size_t len = end - at;
        st.line_no++;
        if (len > 0 && line[0] == ';') {
            st.in_text_field = !st.in_text_field;
        } else if (st.in_text_field) {
            if (len >= sizeof section_start - 1 &&
                memcmp(line, section_start, sizeof section_start - 1) == 0 &&
                (len == sizeof section_start - 1 || line[sizeof section_start - 1] != '-')) {
                section = at;
                return {};
            }
        } else {
            for (size_t i = 0; i < len;) {
                if (space(line[i])) {
                    i++;
                    continue;
                }
                if (line[i] == '#') break;
                size_t j = i;
                while (j < len && !space(line[j]))
                    j++;
                if (line[i] == '_' && j - i > max_name_chars)
                    return "a data name of " + std::to_string(j - i) + " characters on line " +
                           std::to_string(st.line_no);
                i = j;
            }
        }
        at = end + 1;
    }
    return {};
}

std::string scan_all(const char *p, size_t n, scan_state &st) {
    for (size_t at = 0, section = 0; at < n; at = size_t(after_section(p, n, at + section, n))) {
        std::string why = scan_text(p + at, n - at, st, section);
        if (why.empty() && at + section < n) why = header_fault(p, n, at + section, st.line_no);
        if (!why.empty() || at + section >= n) return why;
    }
    return {};
}

// Bytes of the file from offset from up to the end of the next binary marker (or the end).
std::vector<char> read_to_marker(int fd, uint64_t from) {
    constexpr size_t block = 65536;
    std::vector<char> buf;
    while (buf.size() < max_checked_bytes) {
        const size_t have = buf.size();
        buf.resize(have + block);
        const ssize_t k = pread(fd, buf.data() + have, block, off_t(from + have));
        buf.resize(have + size_t(k > 0 ? k : 0));
        if (k <= 0) break;
        const size_t look = have >= 3 ? have - 3 : 0;
        const void *m = memmem(buf.data() + look, buf.size() - look, binary_marker, 4);
        if (m) {
            buf.resize(size_t(static_cast<const char *>(m) - buf.data()) + 4);
            break;
        }
    }
    return buf;
}

// The file read by pieces: the text up to each binary marker, then on after the section's
// stated size. A section without a size is read whole.
std::string scan_file(int fd, uint64_t file_bytes) {
    scan_state st;
    for (uint64_t from = 0; from < file_bytes;) {
        std::vector<char> buf = read_to_marker(fd, from);
        size_t section = 0;
        std::string why = scan_text(buf.data(), buf.size(), st, section);
        if (why.empty() && section < buf.size())
            why = header_fault(buf.data(), buf.size(), section, st.line_no);
        if (!why.empty() || section >= buf.size()) return why;
        const uint64_t resume = after_section(buf.data(), buf.size(), section, file_bytes - from);
        if (resume != buf.size()) { // stepped over by its size, or a section encoded as text
            from += resume;
            continue;
        }
        // No usable size: the rest of the file in one piece.
        std::vector<char> rest(size_t(std::min(file_bytes - from, max_checked_bytes)));
        size_t got = 0;
        while (got < rest.size()) {
            const ssize_t k = pread(fd, rest.data() + got, rest.size() - got, off_t(from + got));
            if (k <= 0) break;
            got += size_t(k);
        }
        st.in_text_field = true; // the section lies inside a text field
        for (size_t at = size_t(after_section(rest.data(), got, section, got)); at < got;) {
            size_t next = 0;
            why = scan_text(rest.data() + at, got - at, st, next);
            if (why.empty() && at + next < got)
                why = header_fault(rest.data(), got, at + next, st.line_no);
            if (!why.empty() || at + next >= got) return why;
            at = size_t(after_section(rest.data(), got, at + next, got));
        }
        return {};
    }
    return {};
}

} // namespace

std::string cif_text_fault(const char *p, size_t n) {
    scan_state st;
    return scan_all(p, n, st);
}

int cif_text_sound(const char *path, const char *data, size_t n) {
    std::string why;
    if (data) {
        why = cif_text_fault(data, n);
    } else {
        const int fd = open_regular_file(path);
        if (fd < 0) return 1; // the reader reports what it can not open
        // Read by pieces, not mapped: a file cut short meanwhile must not raise a signal.
        struct stat st = {};
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            try {
                why = scan_file(fd, uint64_t(st.st_size));
            } catch (const std::bad_alloc &) {
                // left to the reader, which reports memory trouble itself
            }
        }
        close(fd);
    }
    if (why.empty()) return 1;
    say("Ryzo: damaged CBF file: %s: %s\n", path, why.c_str());
    return 0;
}
