// DENZO ".x" prediction files: a first line (two with a "HEADER" line), three lines of six
// numbers, one more line (two after "HEADER"), then one line per predicted reflection: h, k, l
// first and the detector position in pixels from character offset 49 on (x, then y). A line
// "999 w h" starts the optional spot-shape raster (h rows of w single digits from each row's
// second character) and ends the reflections. Trailer lines give the wavelength, distance,
// beam centre (mm) and the spot and background ellipses.
#include "features/features.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr int LINE_CAP = 4096; // lines are read up to 4095 characters

// Lines of the file, each without regard to its length beyond LINE_CAP - 1 characters.
struct line_reader {
    FILE *fp;
    char line[LINE_CAP] = {};
    bool next() { return fgets(line, sizeof line, fp) != nullptr; }
};

// 1 when the line holds exactly six numbers at its start.
int six_numbers(const char *line) {
    float v[7];
    return sscanf(line, "%f%f%f%f%f%f%f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]) == 6;
}

// The detector position as read, to the internal pixel frame of the current image.
void denzo_to_ryzo(double rx, double ry, float *x_out, float *y_out) {
    const double W = image_width, H = image_height;
    double x, y;
    // The axes of the format as the reader left data_format (Bruker's images read as EDF's).
    const format_row *row = format_row_for(data_format);
    const int axes = row ? row->denzo_axes : DENZO_AXES_PLAIN;
    if (fuji10bit || marpck == 1 || axes == DENZO_AXES_EXCHANGED ||
        axes == DENZO_AXES_EXCHANGED_KEPT) {
        if (axes == DENZO_AXES_EXCHANGED_KEPT) marpck = 1;
        x = ry;
        y = rx;
    } else if (axes == DENZO_AXES_RAXIS) {
        x = ry;
        y = H - rx;
    } else {
        x = rx;
        y = H - ry;
    }
    double tx = x, ty = y;
    if (rotation_angle == 90) {
        tx = W - y;
        ty = x;
    } else if (rotation_angle == -90) {
        tx = y;
        ty = H - x;
    } else if (rotation_angle == 180 || rotation_angle == -180) {
        tx = W - x;
        ty = H - y;
    }
    if (flip_axis & 1) ty = H - ty;
    if (flip_axis & 2) tx = W - tx;
    *x_out = static_cast<float>(tx - 0.5);
    *y_out = static_cast<float>(ty - 0.5);
}

// Reads the raster that follows "999 w h": 1, or -1 for a size out of bounds or no memory.
int read_raster(line_reader &in, spot_list &list, int w, int h) {
    if (w <= 0 || h <= 0 || w > MAX_RASTER_SIDE || h > MAX_RASTER_SIDE) return -1;
    std::vector<int32_t> cells;
    try {
        cells.assign(static_cast<size_t>(int64_t(w) * int64_t(h)), 0);
    } catch (const std::bad_alloc &) {
        say("%s", "spot memory allocation error.\n");
        return -1;
    }
    for (int r = 0; r < h; r++) {
        if (!in.next()) break; // the cells of missing rows stay 0
        const size_t len = strlen(in.line);
        int32_t *row = cells.data() + size_t(r) * size_t(w);
        for (int i = 0; i < w && size_t(i) + 1 < len; i++) {
            // One digit, white space before it skipped, never beyond the line's end.
            const char *p = in.line + i + 1;
            while (*p && isspace(static_cast<unsigned char>(*p)))
                p++;
            if (*p >= '0' && *p <= '9') row[i] = *p - '0';
        }
        std::reverse(row, row + w);
    }
    if (rotation_angle == 90 || rotation_angle == -90) {
        rotate4(cells.data(), w, h, rotation_angle);
        std::swap(w, h);
    }
    list.raster_width = w;
    list.raster_height = h;
    list.spot_raster = std::move(cells);
    std::string out;
    out.reserve(size_t(w + 1) * size_t(h) + 1);
    for (int r = 0; r < h; r++) {
        for (int i = 0; i < w; i++)
            out += std::to_string(list.spot_raster[size_t(r) * w + i]);
        out += '\n';
    }
    out += '\n';
    fwrite(out.data(), 1, out.size(), stdout);
    fflush(stdout);
    return 1;
}

int starts_with(const char *line, const char *word) {
    return strncmp(line, word, strlen(word)) == 0;
}

// A beam-centre coordinate the trailer did not give (or gave unusable).
constexpr float BEAM_NOT_READ = -10000;

// The trailer: wavelength, distance, beam centre (mm) and the two ellipses.
void read_trailer(line_reader &in, spot_list &list, const char *path) {
    float wl = 0, dist = 0, bx = BEAM_NOT_READ, by = BEAM_NOT_READ;
    while (in.next()) {
        char word[64] = "";
        float v = 0;
        if (sscanf(in.line, "%63s%f", word, &v) == 2) {
            if (strcmp(word, "wavelength") == 0) wl = v;
            if (strcmp(word, "distance") == 0) dist = v;
        }
        if (starts_with(in.line, "x beam")) {
            float a = BEAM_NOT_READ, b = BEAM_NOT_READ;
            int n = sscanf(in.line, "%*s%*s%f%*s%*s%f", &a, &b);
            if (n >= 1) bx = a;
            if (n >= 2) by = b;
        } else if (starts_with(in.line, "spot elliptical")) {
            sscanf(in.line, "%*s%*s%f%f%f", &list.spot_ellipse[0], &list.spot_ellipse[1],
                   &list.spot_ellipse[2]);
        } else if (starts_with(in.line, "background elliptical")) {
            sscanf(in.line, "%*s%*s%f%f%f", &list.background_ellipse[0],
                   &list.background_ellipse[1], &list.background_ellipse[2]);
        }
    }
    // The trailer's geometry is taken within the quantities' ranges (core.hpp) and, narrower
    // than those, only as this file kind gives it: above 0 (0 is "not given" and must not
    // clear the setting), a wavelength below 1000 A and a distance below 10 m.
    if (wl > 0 && wl < 1000 && in_real_range(wl, WAVELENGTH_RANGE_A)) {
        wavelength = wl;
        TextFieldSetFloatN(spot_fields.wavelength, 6, wavelength);
    }
    if (dist > 0 && dist < 10000 && in_real_range(dist, DISTANCE_RANGE_MM)) {
        distance = dist;
        TextFieldSetFloat(spot_fields.distance, distance);
    }
    if (!coord_mm_modified) {
        scan_origin_mm = 1;
        fast_scan_mm = 0;
    }
    // A centre that is not a number or lies far off any detector comes from a damaged file: the
    // centre in use stays (nothing is drawn or stored from it).
    if (bx != BEAM_NOT_READ || by != BEAM_NOT_READ) {
        const double mx = bx != BEAM_NOT_READ ? bx : beam_x_mm,
                     my = by != BEAM_NOT_READ ? by : beam_y_mm;
        double px = 0, py = 0;
        if (std::isfinite(mx) && std::isfinite(my)) mm_to_ryzo(&px, &py, mx, my);
        if (!std::isfinite(mx) || !std::isfinite(my) || !beam_centre_usable(px, py)) {
            say("ryzo: %s: beam centre %g %g (mm) is not usable; ignored\n", path, mx, my);
            bx = by = BEAM_NOT_READ;
        }
    }
    auto take_beam = [](Widget field, int axis) {
        mm_to_ryzo(&beam_x_pixels, &beam_y_pixels, beam_x_mm, beam_y_mm);
        if (beam_center_mode == 1) {
            double px = 0, py = 0;
            ryzo_to_px(&px, &py, beam_x_pixels, beam_y_pixels);
            TextFieldSetInt(field, static_cast<int>(std::lrint(axis == 0 ? px : py)));
        } else {
            TextFieldSetFloat3(field, axis == 0 ? beam_x_mm : beam_y_mm);
        }
    };
    if (bx != BEAM_NOT_READ) {
        beam_x_mm = bx;
        take_beam(spot_fields.beam_x, 0);
    }
    if (by != BEAM_NOT_READ) {
        beam_y_mm = by;
        take_beam(spot_fields.beam_y, 1);
    }
}

// The reflections, the raster and the trailer. Entries, or -1.
int read_denzo(line_reader &in, spot_list &list, const char *path) {
    if (!in.next()) return -1;
    const bool header = starts_with(in.line, "HEADER");
    if (header && !in.next()) return -1;
    for (int i = 0; i < 3; i++)
        if (!in.next() || !six_numbers(in.line)) return -1;
    for (int i = 0; i < (header ? 2 : 1); i++)
        if (!in.next()) return -1;
    list.raster_width = list.raster_height = 0;
    for (int i = 0; i < 3; i++)
        list.spot_ellipse[i] = list.background_ellipse[i] = 0;
    busylabel(spot_fields.busy, 1);
    if (!in.next()) return -1;
    bool full = false; // at spot_cap: the rest of the reflections are read past, not kept
    for (;;) {
        if (list.count >= static_cast<int>(list.entries.size()) && list.count < spot_cap) {
            try {
                list.entries.resize(list.entries.size() + SPOT_CHUNK);
            } catch (const std::bad_alloc &) {
                return -1;
            }
        }
        int hkl[3] = {0, 0, 0};
        int n = sscanf(in.line, "%d%d%d", &hkl[0], &hkl[1], &hkl[2]);
        if (n >= 1 && hkl[0] == 999) {
            int w = 0, h = 0;
            if (sscanf(in.line, "%*d%d%d", &w, &h) != 2 || read_raster(in, list, w, h) < 0)
                return -1;
            break;
        }
        float rx = 0, ry = 0;
        if (strlen(in.line) <= 49 || sscanf(in.line + 49, "%f%f", &rx, &ry) != 2) {
            say("%s", "error reading .x file\n");
            break;
        }
        if (list.count < spot_cap) {
            spot_entry &e = list.entries[static_cast<size_t>(list.count)];
            e = spot_entry{};
            e.h = hkl[0];
            e.k = hkl[1];
            e.l = hkl[2];
            denzo_to_ryzo(rx, ry, &e.x, &e.y);
            list.count++;
        } else if (!full) {
            full = true;
            report_spot_cap();
        }
        if (!in.next()) return -1;
    }
    say("Read %d reflections\n", list.count);
    read_trailer(in, list, path);
    return list.count;
}

} // namespace

int load_predictions_denzo(const char *path, spot_list *list) {
    list->count = 0;
    unique_file fp(fopen(path, "re"));
    if (!fp) return -1;
    take_spots_off_screen();
    try {
        std::vector<spot_entry>().swap(list->entries);
        list->entries.resize(SPOT_CHUNK);
    } catch (const std::bad_alloc &) {
        say("%s", "not enought memory\n");
        return -1;
    }
    line_reader in{fp.get()};
    const int n = read_denzo(in, *list, path);
    if (n >= 1) {
        spots_loaded(3);
        if (image_up && show_predictions) {
            if (spots_draw_hook) spots_draw_hook(-1);
            if (spots_beam_cross_hook) spots_beam_cross_hook();
            if (spots_readout_hook) spots_readout_hook();
            if (spots_magnify_hook) spots_magnify_hook(MAGNIFY_AT_LAST, MAGNIFY_AT_LAST, 0, 0, 1);
        }
    }
    busylabel(spot_fields.busy, 0);
    return n;
}

int outline_raster2(const int32_t *raster, int width, int height, segment16 *segments, int v) {
    if (!raster || width <= 0 || height <= 0) return 0;
    // Work area for small rasters, filled so that the outline has no inward notches (kept
    // between calls: the overlay traces the same raster for every drawing).
    static std::vector<int32_t> work;
    const int32_t *cells = raster;
    if (width <= 128 && height <= 128) {
        try {
            work.assign(raster, raster + size_t(width) * size_t(height));
        } catch (const std::bad_alloc &) {
            return 0;
        }
        for (int r = 0; r < height; r++) {
            int32_t *row = work.data() + size_t(r) * size_t(width);
            int first = -1, last = -1;
            for (int i = 0; i < width; i++)
                if (row[i] == v) {
                    if (first < 0) first = i;
                    last = i;
                }
            for (int i = first; first >= 0 && i <= last; i++)
                row[i] = v;
        }
        for (int c = 0; c < width; c++) {
            int first = -1, last = -1;
            for (int r = 0; r < height; r++)
                if (work[size_t(r) * width + c] == v) {
                    if (first < 0) first = r;
                    last = r;
                }
            for (int r = first; first >= 0 && r <= last; r++)
                work[size_t(r) * width + c] = v;
        }
        cells = work.data();
    }
    auto is_v = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < width && y < height && cells[size_t(y) * width + x] == v;
    };
    int sx = -1, sy = -1;
    for (int y = 0; y < height && sx < 0; y++)
        for (int x = 0; x < width; x++)
            if (is_v(x, y)) {
                sx = x;
                sy = y;
                break;
            }
    if (sx < 0) return 0;
    int x = sx, y = sy, px = sx, py = sy;
    // One step of the tracer along the cell corners, keeping the v cells on its right.
    auto move = [&]() -> bool {
        const int d = 2 * (x - px) + (y - py);
        px = x;
        py = y;
        switch (d) {
        case 1: // down
            if (is_v(x, y))
                x++;
            else if (is_v(x - 1, y))
                y++;
            else
                x--;
            return true;
        case -2: // left
            if (is_v(x - 1, y))
                y++;
            else if (is_v(x - 1, y - 1))
                x--;
            else
                y--;
            return true;
        case -1: // up
            if (is_v(x - 1, y - 1))
                x--;
            else if (is_v(x, y - 1))
                y--;
            else
                x++;
            return true;
        case 0:
        case 2: // the first step, or right
            if (is_v(x, y - 1))
                y--;
            else if (is_v(x, y))
                x++;
            else
                y++;
            return true;
        default:
            say("%s", "Bad switch.\n");
            return false;
        }
    };
    auto clip16 = [](int a) { return static_cast<int16_t>(std::clamp(a, -32768, 32767)); };
    int n = 0;
    bool ok = move();
    while (ok && !(x == sx && y == sy) && n < OUTLINE_SEGMENTS - 1) {
        segments[n++] = {clip16(px), clip16(py), clip16(x), clip16(y)};
        ok = move();
    }
    const int ex = n > 0 ? segments[n - 1].x2 : sx, ey = n > 0 ? segments[n - 1].y2 : sy;
    segments[n++] = {clip16(ex), clip16(ey), clip16(sx), clip16(sy)};
    return n;
}
