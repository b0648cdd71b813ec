// The Content-MD5 check of full CBF files, done before CBFlib parses them. CBFlib can check
// every binary section's digest while it reads the file, but its own MD5 and the second pass
// over the section cost more than the rest of the read. Here the stored digests are compared
// in one pass over the file's bytes (mapped from the page cache) with libcrypto's MD5; when
// every section is sound, CBFlib reads without its check. A section whose digest differs, or
// one this scan cannot read with certainty (an encoded section, a header it cannot parse), is
// left to CBFlib's own check, so a file fails exactly when the library's check fails it.
#include "formats/formats.hpp"

#include <cctype>
#include <cstring>
#include <string_view>
#include <vector>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cbf.h>
#include <cbf_codes.h>

namespace {

constexpr std::string_view BOUNDARY = "--CIF-BINARY-FORMAT-SECTION--";
constexpr unsigned char START_SEQUENCE[4] = {0x0C, 0x1A, 0x04, 0xD5};
constexpr size_t MOST_HEADER = 65536; // MIME header lines of one section, at most
constexpr uint64_t VIEWER_DIGEST_BYTES = uint64_t(256) << 20; // files the viewer digests here

// Case-insensitive search of key in text; npos when absent.
size_t find_nocase(std::string_view text, std::string_view key) {
    for (size_t i = 0; i + key.size() <= text.size(); i++) {
        size_t j = 0;
        while (j < key.size() && tolower(static_cast<unsigned char>(text[i + j])) ==
                                     tolower(static_cast<unsigned char>(key[j])))
            j++;
        if (j == key.size()) return i;
    }
    return std::string_view::npos;
}

// The word after key in the header (blanks skipped), empty when key is absent.
std::string_view word_after(std::string_view header, std::string_view key) {
    size_t at = find_nocase(header, key);
    if (at == std::string_view::npos) return {};
    size_t b = at + key.size();
    while (b < header.size() && (header[b] == ' ' || header[b] == '\t')) b++;
    size_t e = b;
    while (e < header.size() && !isspace(static_cast<unsigned char>(header[e])) &&
           header[e] != ';')
        e++;
    return header.substr(b, e - b);
}

// The read-only mapping of one file, released on scope exit.
struct mapped_file {
    void *base = MAP_FAILED;
    size_t length = 0;
    mapped_file() = default;
    mapped_file(const mapped_file &) = delete;
    mapped_file &operator=(const mapped_file &) = delete;
    ~mapped_file() {
        if (base != MAP_FAILED) munmap(base, length);
    }
};

} // namespace

int cbf_digests_verified(const unsigned char *bytes, size_t n) {
    const std::string_view all(reinterpret_cast<const char *>(bytes), n);
    size_t pos = 0;
    for (;;) {
        size_t at = all.find(BOUNDARY, pos);
        if (at == std::string_view::npos) return 1;
        size_t after = at + BOUNDARY.size();
        if (all.compare(after, 2, "--") == 0) { // the closing boundary of a section
            pos = after + 2;
            continue;
        }
        // The section's header lines run to the start sequence; its binary bytes follow.
        const std::string_view start(reinterpret_cast<const char *>(START_SEQUENCE), 4);
        size_t mark = all.substr(after, MOST_HEADER).find(start);
        if (mark == std::string_view::npos) return 0;
        const std::string_view header = all.substr(after, mark);
        const size_t data = after + mark + 4;
        std::string_view encoding = word_after(header, "Content-Transfer-Encoding:");
        if (!encoding.empty() && (encoding.size() != 6 || find_nocase(encoding, "BINARY") != 0))
            return 0; // an encoded section: CBFlib digests the decoded bytes
        std::string_view size_text = word_after(header, "X-Binary-Size:");
        size_t size = 0;
        if (size_text.empty() || size_text.size() > 18) return 0;
        for (char c : size_text) {
            if (c < '0' || c > '9') return 0;
            size = size * 10 + size_t(c - '0');
        }
        if (size > n - data) return 0; // a short file: CBFlib reports it
        std::string_view stored = word_after(header, "Content-MD5:");
        if (stored.empty()) {
            if (find_nocase(header, "MD5") != std::string_view::npos) return 0; // unclear
        } else {
            unsigned char digest[16];
            md5_bytes(bytes + data, size, digest);
            char text[32] = {};
            cbf_md5digest_to64(text, digest);
            if (stored != std::string_view(text, strnlen(text, 24))) return 0;
        }
        pos = data + size;
    }
}

int cbf_stated_extent_sound(const cbf_read_at &read_at, const char *path) {
    constexpr size_t window = size_t(1) << 16;
    const std::string_view start(reinterpret_cast<const char *>(START_SEQUENCE), 4);
    std::vector<unsigned char> bytes(std::max(window, MOST_HEADER + 4));
    uint64_t pos = 0, text = 0;
    uint64_t unsized = 0; // room for sections walked as text: base64, or stating no size
    auto over = [&]() {
        if (text <= CBF_TEXT_LIMIT + unsized) return false;
        say("Ryzo: %s holds more than %llu bytes outside the binary sections its headers "
            "state; not read\n",
            path, static_cast<unsigned long long>(CBF_TEXT_LIMIT));
        return true;
    };
    for (;;) {
        const size_t n = read_at(pos, bytes.data(), window);
        if (n == 0) return 1;
        const std::string_view v(reinterpret_cast<const char *>(bytes.data()), n);
        const size_t at = v.find(BOUNDARY);
        if (at == std::string_view::npos) {
            // The boundary may straddle the window's end: its first bytes are looked at again.
            const size_t step = n < window ? n : n - (BOUNDARY.size() - 1);
            text += step;
            pos += step;
            if (over()) return 0;
            if (n < window) return 1;
            continue;
        }
        text += at + BOUNDARY.size();
        pos += at + BOUNDARY.size();
        if (over()) return 0;
        const size_t h = read_at(pos, bytes.data(), MOST_HEADER + 4);
        const std::string_view hv(reinterpret_cast<const char *>(bytes.data()), h);
        if (hv.substr(0, 2) == "--") continue; // a closing line
        // The section's own lines end at its closing line: a marker beyond it is another's.
        const size_t mark = hv.substr(0, hv.find(BOUNDARY)).find(start);
        const std::string_view header =
            mark != std::string_view::npos ? hv.substr(0, mark) : hv.substr(0, hv.find(BOUNDARY));
        auto stated = [&](std::string_view key) -> int64_t {
            std::string_view w = word_after(header, key);
            if (w.empty() || w.size() > 18) return -1;
            int64_t v = 0;
            for (char c : w) {
                if (c < '0' || c > '9') return -1;
                v = v * 10 + (c - '0');
            }
            return v;
        };
        const int64_t size = stated("X-Binary-Size:");
        if (size > MAX_READ_BYTES) {
            say("Ryzo: %s states a binary section of %lld bytes; not read\n", path,
                static_cast<long long>(size));
            return 0;
        }
        if (mark == std::string_view::npos) {
            // Encoded as text, so walked as text: a base64 section's stated size, encoded
            // (4 characters for 3 bytes, a line break of up to 2 bytes every 64 characters or
            // more), is room beside the text limit.
            const std::string_view encoding = word_after(header, "Content-Transfer-Encoding:");
            if (size > 0 && encoding.size() == 6 && find_nocase(encoding, "BASE64") == 0) {
                const uint64_t chars = (uint64_t(size) + 2) / 3 * 4;
                unsized += chars + (chars + 63) / 64 * 2;
            }
            continue;
        }
        if (size < 0) {
            // No size: the section's bytes are walked as text, with room for the elements it
            // states at 8 bytes each.
            const int64_t elements = stated("X-Binary-Number-of-Elements:");
            if (elements > 0)
                unsized += uint64_t(std::min<int64_t>(elements, MAX_IMAGE_PIXELS)) * 8;
            continue;
        }
        const int64_t padding = std::max<int64_t>(0, stated("X-Binary-Size-Padding:"));
        if (padding > MAX_READ_BYTES) {
            say("Ryzo: %s states a binary section of %lld bytes; not read\n", path,
                static_cast<long long>(size));
            return 0;
        }
        text += mark + 4;
        if (over()) return 0;
        pos += mark + 4 + uint64_t(size) + uint64_t(padding);
    }
}

int cbf_stream_digests_verified(FILE *fp) {
    const int fd = fp ? fileno(fp) : -1;
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return 0;
    // The viewer never holds a large file whole for the digests: CBFlib checks those itself.
    if (!standalone && uint64_t(st.st_size) > VIEWER_DIGEST_BYTES) return 0;
    if (!standalone || uint64_t(st.st_size) > CBF_MEMORY_CAP) {
        // The viewer reads the bytes: a mapped file cut short by another process would end
        // the process (SIGBUS). A batch run fails on such a file anyway, and maps it.
        std::vector<unsigned char, default_init_allocator<unsigned char>> bytes;
        try {
            bytes.resize(size_t(st.st_size));
        } catch (const std::bad_alloc &) {
            return 0;
        }
        size_t got = 0;
        while (got < bytes.size()) {
            ssize_t n = pread(fd, bytes.data() + got, bytes.size() - got, off_t(got));
            if (n <= 0) return 0;
            got += size_t(n);
        }
        return cbf_digests_verified(bytes.data(), bytes.size());
    }
    mapped_file map;
    map.length = size_t(st.st_size);
    map.base = mmap(nullptr, map.length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (map.base == MAP_FAILED) return 0;
    return cbf_digests_verified(static_cast<const unsigned char *>(map.base), map.length);
}
