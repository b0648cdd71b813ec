// A check of a CBF file's text before CBFlib parses it. CBFlib's parser formats some warnings
// about an over-long data name into a fixed buffer of its own and overruns it (a category name
// of some 1,300 characters ends the process), so names far beyond any dictionary's (CIF names
// have at most 75 characters) are refused first. Binary sections are stepped over by their
// stated size, so only the text is scanned.
#include "formats/formats.hpp"

#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t max_name_chars = 255;
constexpr char section_start[] = "--CIF-BINARY-FORMAT-SECTION--";
constexpr char section_end[] = "--CIF-BINARY-FORMAT-SECTION----";
constexpr char binary_marker[] = "\x0c\x1a\x04\xd5";

bool space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Where the text resumes after the binary section whose start line begins at at; n when the
// rest of the file is binary.
size_t after_section(const char *p, size_t n, size_t at) {
    const void *m = memmem(p + at, n - at, binary_marker, 4);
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
        if (digits && bytes <= n - data) return data + size_t(bytes);
    }
    const void *end = memmem(p + data, n - data, section_end, sizeof section_end - 1);
    return end ? size_t(static_cast<const char *>(end) - p) : n;
}

} // namespace

std::string cif_text_fault(const char *p, size_t n) {
    bool in_text_field = false;
    int line_no = 0;
    for (size_t at = 0; at < n;) {
        const char *nl = static_cast<const char *>(memchr(p + at, '\n', n - at));
        const size_t end = nl ? size_t(nl - p) : n;
        line_no++;
        const char *line = p + at;
        const size_t len = end - at;
        if (len > 0 && line[0] == ';') {
            in_text_field = !in_text_field;
        } else if (in_text_field) {
            if (len >= sizeof section_start - 1 &&
                memcmp(line, section_start, sizeof section_start - 1) == 0 &&
                (len == sizeof section_start - 1 || line[sizeof section_start - 1] != '-')) {
                at = after_section(p, n, at);
                continue;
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
                           std::to_string(line_no);
                i = j;
            }
        }
        at = end + 1;
    }
    return {};
}

int cif_text_sound(const char *path, const char *data, size_t n) {
    std::string why;
    if (data) {
        why = cif_text_fault(data, n);
    } else {
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return 1; // the reader reports what it can not open
        struct stat st = {};
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            // Mapped, so that only the pages of text are read.
            void *m = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (m != MAP_FAILED) {
                why = cif_text_fault(static_cast<const char *>(m), size_t(st.st_size));
                munmap(m, size_t(st.st_size));
            }
        }
        close(fd);
    }
    if (why.empty()) return 1;
    fprintf(stderr, "Ryzo: damaged CBF file: %s: %s\n", path, why.c_str());
    fflush(stderr);
    return 0;
}
