// The X-free steps of loading an image file for the viewer: the window title, the Save
// window's next file name, the pixel size and beam centre of a new image, and the autoload
// status file.
#include "core/core.hpp"

#include <cstring>

std::string image_window_title(const char *path) {
    char title[1200];
    snprintf(title, sizeof title, "Ryzo - %s", path);
    std::string t = title;
    if (ngroups_read >= 2) {
        snprintf(title, sizeof title, " (%d)", ngroups_read);
        t += title;
    }
    if (total_slabs >= 2) {
        if (slab_thickness < 2)
            snprintf(title, sizeof title, " (%d/%d)", current_slab + 1, total_slabs);
        else
            snprintf(title, sizeof title, " ( [%d-%d]/%d)", current_slab + 1,
                     current_slab + slab_thickness, total_slabs);
        t += title;
    }
    return t;
}

namespace {

// The name after the last "/" up to its first ".".
std::string base_of(const char *path) {
    std::string s = path ? path : "";
    const size_t slash = s.rfind('/');
    if (slash != std::string::npos) s.erase(0, slash + 1);
    const size_t dot = s.find('.');
    if (dot != std::string::npos) s.erase(dot);
    return s;
}

} // namespace

int next_save_name(const char *field, const char *new_path, const char *prev_path,
                   std::string &out) {
    const std::string base = base_of(new_path);
    if (strcmp(field, "file.jpg") == 0) {
        out = base + ".jpg";
        return 1;
    }
    if (base_of(field) != base_of(prev_path)) return 0;
    const char *dot = strchr(field, '.');
    out = base + (dot ? dot : "");
    return 1;
}

double settled_pixel_size(double header_px, double field_px) {
    double p = pixel_size_mm(pixelsize_set ? pixelsize : header_px);
    if (p <= 0 && geometry_setting_value(SETTING_PIXEL_SIZE, field_px, &p) < 0)
        p = data_format == FMT_MAR ? MAR_PIXEL_MM : DEFAULT_PIXEL_MM;
    return p;
}

void orient_beam_center(double *x, double *y, int w, int h) {
    // An unknown centre is the image's middle, whatever the turn: turning (-1, -1) first
    // would move it to a corner.
    if (*x == -1 && *y == -1) {
        *x = w / 2;
        *y = h / 2;
        return;
    }
    double u = *x, v = *y;
    switch (rotation_angle) {
    case 90:
        u = w - 1 - *y, v = *x;
        break;
    case -90:
        u = *y, v = h - 1 - *x;
        break;
    case 180:
    case -180:
        u = w - 1 - *x, v = h - 1 - *y;
        break;
    default:
        break;
    }
    if (flip_axis & 1) v = h - 1 - v;
    if (flip_axis & 2) u = w - 1 - u;
    *x = u;
    *y = v;
}

int read_status_file(const char *path, int *count, std::string &image) {
    unique_fd fd(open_regular_file(path)); // a FIFO named there must not hold the poll
    unique_file f(fd.fd >= 0 ? fdopen(fd.fd, "r") : nullptr);
    if (!f) return -1;
    fd.fd = -1;
    char line[256] = {}; // the first line counts, and only its first 255 characters
    *count = 0;
    image.clear();
    if (!fgets(line, sizeof line, f.get())) return 1;
    char name[256] = {};
    if (sscanf(line, "%d%*[ \t]%255[^\n]", count, name) < 1) *count = 0;
    image = name;
    while (!image.empty() && isspace((unsigned char)image.back()))
        image.pop_back();
    return 1;
}
