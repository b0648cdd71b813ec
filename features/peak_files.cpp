// The peak files in the current directory: "peaks.file" (header "DPS-PF A1.0", then "y x"
// lines in the internal pixel frame) and, with -peaks_ryz, the own x-y list "peaks.ryz"
// ("x y I/sigma" lines, no header) in the user's pixel numbers, as every own list is read.
// Both are written whole to a temporary file and renamed over the old one.
#include "features/features.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

static void append_line(std::string &text, const char *format, double a, double b) {
    char line[128];
    int n = snprintf(line, sizeof line, format, a, b);
    if (n > 0) text.append(line, static_cast<size_t>(std::min<int>(n, sizeof line - 1)));
}

// An own-list line "x y value" of a point of the internal frame, in the user's pixel numbers.
static void append_ryz_line(std::string &text, double x, double y, double value) {
    double px = x, py = y;
    ryzo_to_px(&px, &py, x, y);
    char line[160];
    int n = snprintf(line, sizeof line, "%1.2f %1.2f %1.2f\n", px, py, value);
    if (n > 0) text.append(line, static_cast<size_t>(std::min<int>(n, sizeof line - 1)));
}

// Owns a temporary file until it is renamed into place; removes it otherwise.
struct temp_file {
    int fd = -1;
    std::string path;
    temp_file() = default;
    temp_file(const temp_file &) = delete;
    temp_file &operator=(const temp_file &) = delete;
    ~temp_file() {
        if (fd >= 0) close(fd);
        if (!path.empty()) unlink(path.c_str());
    }
};

int replace_text_file(const char *name, const std::string &text) {
    temp_file tmp;
    std::string pattern = std::string(name) + ".XXXXXX";
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    tmp.fd = mkstemp(path.data());
    if (tmp.fd < 0) return -1;
    tmp.path = path.data();
    // mkstemp makes the file private; give it the mode a plain create would.
    mode_t mask = umask(0);
    umask(mask);
    if (fchmod(tmp.fd, 0666 & ~mask) != 0) return -1;
    const char *p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = write(tmp.fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    int fd = tmp.fd;
    tmp.fd = -1;
    if (close(fd) != 0) return -1;
    if (rename(tmp.path.c_str(), name) != 0) return -1;
    tmp.path.clear();
    return 1;
}

// "error: can not write %s\n", then the name with the system's reason, as perror prints it.
static void report_write_error(const char *name, int err) {
    say("error: can not write %s\n", name);
    say("%s: %s\n", name, strerror(err));
}

int write_peak_files(const dps_peak *peaks, int count) {
    std::string file = "DPS-PF A1.0\n";
    std::string ryz;
    for (int i = 0; i < count; i++) {
        const dps_peak &p = peaks[i];
        if (!(p.y > 0 && p.x > 0)) continue;
        append_line(file, "%1.2f %1.2f\n", p.y, p.x);
        if (peaks_ryz) append_ryz_line(ryz, p.x, p.y, p.isigma);
    }
    if (replace_text_file("peaks.file", file) < 0) {
        report_write_error("peaks.file", errno);
        return -1;
    }
    if (peaks_ryz && replace_text_file("peaks.ryz", ryz) < 0) {
        report_write_error("peaks.ryz", errno);
        return -1;
    }
    return 1;
}

int update_peaks_file() {
    std::string file = "DPS-PF A1.0\n";
    std::string ryz;
    const int n = std::min<int>(reflection.count, static_cast<int>(reflection.entries.size()));
    for (int i = 0; i < n; i++) {
        const spot_entry &e = reflection.entries[static_cast<size_t>(i)];
        if (!(e.x >= 0 && e.y >= 0)) continue;
        append_line(file, "%1.2f %1.2f\n", e.y, e.x);
        if (peaks_ryz) append_ryz_line(ryz, e.x, e.y, e.value);
    }
    if (replace_text_file("peaks.file", file) < 0) {
        say("error: can not open file: %s\n", "peaks.file");
        return -1;
    }
    if (peaks_ryz && replace_text_file("peaks.ryz", ryz) < 0) {
        report_write_error("peaks.ryz", errno);
        return -1;
    }
    return 1;
}
