// The per-directory beam-centre file ".ryzo_beam_center": the last drawn beam centre of an
// image directory, offered again to the next image of the same size from that directory.
// Content: "%d %d %d %d" (beam x, beam y in internal pixels, image width, height), no newline.
// The file is opened with O_NOFOLLOW (a planted link is never written through) and created
// with the process's normal file-creation mask.
#include "core/core.hpp"

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string beamfile_path() {
    if (!image_filename[0]) return {};
    return mydirname(image_filename) + "/.ryzo_beam_center";
}

// Without a usable file: a plausible centre stays; otherwise unknown unless the header gave one.
void no_file_centre(double *x, double *y) {
    bool plausible = *x > 0 && *x <= MAX_CENTRE_PX && *y > 0 && *y <= MAX_CENTRE_PX;
    if (!plausible && !init_beam_pos) *x = *y = -1;
}

} // namespace

int beam_centre_usable(double x, double y) {
    return std::fabs(x) <= MAX_CENTRE_PX && std::fabs(y) <= MAX_CENTRE_PX; // false for NaN
}

void say_unusable_centre(const char *source, double x, double y, int to_log) {
    char line[1200];
    snprintf(line, sizeof line, "ryzo: %s: beam centre %g %g is not usable; ignored", source, x, y);
    if (to_log)
        text(line); // standard error too
    else
        say("%s\n", line);
}

void get_beamfile(char *out, size_t cap) {
    std::string p = beamfile_path();
    snprintf(out, cap, "%s", p.c_str());
}

void store_beam_position(double x, double y) {
    static double prev_x = 0, prev_y = 0;       // cache: the last line written: centre,
    static int prev_width = 0, prev_height = 0; // image size
    static std::string prev_path;               // and where
    if (!ryzo_beam_center || !beam_centre_usable(x, y)) return;
    std::string path = beamfile_path();
    if (path.empty()) return;
    if (x == prev_x && y == prev_y && image_width == prev_width && image_height == prev_height &&
        path == prev_path)
        return;
    prev_x = x;
    prev_y = y;
    prev_width = image_width;
    prev_height = image_height;
    prev_path = path;
    unique_fd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.fd < 0) return;
    char line[96];
    int n = snprintf(line, sizeof line, "%d %d %d %d", static_cast<int>(std::nearbyint(x)),
                     static_cast<int>(std::nearbyint(y)), image_width, image_height);
    if (write(fd.fd, line, static_cast<size_t>(n)) != n) return; // no message, by design
}

void get_beam_position(double *x, double *y) {
    if (argv_beam_x_pixels != NOT_GIVEN && argv_beam_y_pixels != NOT_GIVEN) {
        *x = argv_beam_x_pixels;
        *y = argv_beam_y_pixels;
        ryzo_to_mm(&beam_x_mm, &beam_y_mm, *x, *y);
        argv_beam_x_pixels = argv_beam_y_pixels = NOT_GIVEN;
        return;
    }
    if (!ryzo_beam_center) return;
    std::string path = beamfile_path();
    unique_fd fd(path.empty() ? -1
                              : open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (fd.fd >= 0 && (fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode))) fd = unique_fd(); // FIFO
    if (fd.fd < 0) {
        no_file_centre(x, y);
        return;
    }
    char text[256] = {};
    ssize_t got = read(fd.fd, text, sizeof text - 1);
    if (got < 0) got = 0;
    text[got] = 0;
    double bx = 0, by = 0;
    int w = 0, h = 0;
    int fields = sscanf(text, "%lf %lf %d %d", &bx, &by, &w, &h);
    if (fields >= 2 && !beam_centre_usable(bx, by)) {
        // A damaged file (or one written by an older run from a broken centre): as if absent.
        say_unusable_centre(path.c_str(), bx, by, 0);
        no_file_centre(x, y);
        return;
    }
    if (fields == 4) {
        if (w == image_width && h == image_height) {
            *x = bx;
            *y = by;
        } else if (!init_beam_pos) {
            *x = *y = -1;
        }
        return;
    }
    if (fields < 1) bx = 0;
    if (fields < 2) by = 0;
    bool bad = bx <= 0 || bx > MAX_CENTRE_PX || by <= 0 || by > MAX_CENTRE_PX;
    if (!init_beam_pos && bad) *x = *y = -1;
}
