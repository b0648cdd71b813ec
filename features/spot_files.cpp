// The spot list's loaders: the system's own x-y list (".ryz", also compressed), the peak file
// (first word "DPS-PF"), the hand-over to the generate and DENZO readers, and the choice
// between them by name and first word.
//
// Own list: text, one spot per line in the user's pixel numbers: "x y", "x y value" or
// "x y h k l"; other lines are ignored. Peak file: a header line, then "y x [h k l]" in
// internal pixel numbers.
#include "features/features.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <unistd.h>

namespace {

constexpr int LINE_PIECE = 256; // lines are read at most 255 characters at a time

// Up to n numbers at the start of text as scanf's %f (floats) and %d (ints) would read them;
// kinds[i] 'f' or 'd'. Returns how many were read before the first that is not there.
int scan_numbers(const char *text, const char *kinds, float *f, int32_t *d, int n) {
    const char *p = text;
    int got = 0;
    for (int i = 0; i < n; i++) {
        char *end = nullptr;
        if (kinds[i] == 'f') {
            float v = strtof(p, &end);
            if (end == p) break;
            f[i] = v;
        } else {
            errno = 0;
            long v = strtol(p, &end, 10);
            if (end == p) break;
            d[i] = static_cast<int32_t>(std::clamp<long>(v, INT32_MIN, INT32_MAX));
        }
        p = end;
        got++;
    }
    return got;
}

int count_words(const char *line) {
    int n = 0;
    for (const char *p = line; *p;) {
        while (*p && isspace(static_cast<unsigned char>(*p)))
            p++;
        if (!*p) break;
        n++;
        while (*p && !isspace(static_cast<unsigned char>(*p)))
            p++;
    }
    return n;
}

// Appends an entry, growing the list by SPOT_CHUNK when it is full. 0 when out of memory.
int append_entry(spot_list &list, const spot_entry &e) {
    if (list.count >= static_cast<int>(list.entries.size())) {
        try {
            list.entries.resize(list.entries.size() + SPOT_CHUNK);
        } catch (const std::bad_alloc &) {
            return 0;
        }
    }
    list.entries[static_cast<size_t>(list.count++)] = e;
    return 1;
}

// Reads lines of mode 0 (own list) or 1 (peak file) into list. 1, or 0 when memory ran out.
int read_spot_lines(spot_list &list, int mode, FILE *fp) {
    char line[LINE_PIECE];
    if (mode == 1 && !fgets(line, sizeof line, fp)) return 1; // the header line
    while (fgets(line, sizeof line, fp)) {
        spot_entry e;
        float f[5] = {};
        int32_t d[5] = {};
        if (mode == 1) {
            if (scan_numbers(line, "ffddd", f, d, 5) < 2) continue;
            e.y = f[0];
            e.x = f[1];
            e.h = d[2];
            e.k = d[3];
            e.l = d[4];
        } else {
            const int words = count_words(line);
            int got = words > 3 ? scan_numbers(line, "ffddd", f, d, 5)
                                : scan_numbers(line, "fff", f, d, 3);
            if (got < 2) continue;
            // A position that is no number could never be drawn or picked.
            if (!std::isfinite(f[0]) || !std::isfinite(f[1])) continue;
            if (words > 3) {
                e.h = d[2];
                e.k = d[3];
                e.l = d[4];
            } else {
                e.value = f[2];
            }
            double x = 0, y = 0;
            px_to_ryzo(&x, &y, f[0], f[1]);
            e.x = static_cast<float>(x);
            e.y = static_cast<float>(y);
        }
        if (list.count >= spot_cap) {
            report_spot_cap();
            break;
        }
        if (!append_entry(list, e)) {
            say("not enough memory for all reflections.\n");
            return 0;
        }
    }
    return 1;
}

} // namespace

void report_spot_cap() {
    say("ryzo: a spot list holds at most %d spots; the rest are not read\n", spot_cap);
}

namespace {

// Ends every load: the busy label cleared, the count returned.
int finish_load(const spot_list &list) {
    busylabel(spot_fields.busy, 0);
    return list.count;
}

// The whole reader of mode 0, 1 or 2 over an open stream.
int read_into(spot_list &list, int mode, FILE *fp) {
    busylabel(spot_fields.busy, 1);
    take_spots_off_screen();
    list.count = 0;
    list.spot_raster.clear();
    list.spot_raster.shrink_to_fit();
    list.raster_width = list.raster_height = 7;
    for (int i = 0; i < 3; i++)
        list.spot_ellipse[i] = list.background_ellipse[i] = 0;
    try {
        std::vector<spot_entry>().swap(list.entries);
        list.entries.resize(SPOT_CHUNK);
    } catch (const std::bad_alloc &) {
        say("not enough memory for reflections.\n");
        busylabel(spot_fields.busy, 0);
        return 0;
    }
    if (mode == 2) {
        load_genfile(fp, &list);
    } else {
        if (read_spot_lines(list, mode, fp) == 0) return finish_load(list);
        say("%d spots.\n", list.count);
    }
    if (list.count >= 1) spots_loaded(mode == 1 ? 2 : mode == 2 ? 5 : 1);
    if (image_up && show_predictions && list.count >= 1) {
        if (spots_draw_hook) spots_draw_hook(-1);
        if (spots_magnify_hook) spots_magnify_hook(MAGNIFY_AT_LAST, MAGNIFY_AT_LAST, 0, 0, 1);
    }
    return finish_load(list);
}

// "error: can not open %s", then the path with the system's reason, as perror prints it.
void report_open_error(const char *path) {
    const int e = errno;
    say("error: can not open %s\n", path);
    say("%s: %s\n", path, strerror(e));
}

} // namespace

void take_spots_off_screen() {
    if (image_up && show_predictions == 1 && predictions_loaded == 1) {
        const int was = show_predictions;
        show_predictions = 0;
        if (spots_redisplay_hook) spots_redisplay_hook();
        if (dont_turn_predictions_on == 1) show_predictions = was;
    }
    predictions_loaded = 0;
}

void spots_loaded(int format) {
    if (dont_turn_predictions_on != 1) {
        if (spots_toggle_on_hook) spots_toggle_on_hook();
        show_predictions = 1;
    }
    predictions_loaded = 1;
    prediction_format = format;
}

int load_predictions_ryz(const char *path, spot_list *list, int mode) {
    unique_file fp(fopen(path, "re"));
    if (!fp) {
        report_open_error(path);
        return -1;
    }
    return read_into(*list, mode, fp.get());
}

int load_predictions_ryz_pipe(spot_list *list, int mode, FILE *stream) {
    return read_into(*list, mode, stream);
}

int load_prediction_file(const char *path) {
    if (path != pred_filename) snprintf(pred_filename, sizeof pred_filename, "%s", path);
    say("Loading predictions from: %s\n", path);
    int result = -1;
    const size_t n = strlen(path);
    // A compressed own list: the first ".ryz" and decompressor's suffix end the path.
    const bool packed = compression_suffix(path) && is_spot_list_path(path);
    if (n >= 5 && std::string_view(path).ends_with(spot_list_ending)) { // letters in their case
        result = load_predictions_ryz(path, &reflection, 0);
    } else if (n >= 5 && std::string_view(path).ends_with(".gen")) {
        result = load_predictions_ryz(path, &reflection, 2);
    } else if (packed) {
        // A file that is not there is reported as the reader reports it, not read as empty.
        if (access(path, R_OK) != 0) {
            report_open_error(path);
            say("bad prediction file: %s\n", path);
            return -1;
        }
        // The decompressor runs as a child given the path as an argument of its own.
        input_stream s;
        if (open_file(path, s) < 0) {
            say("bad prediction file: %s\n", path);
            return -1;
        }
        result = load_predictions_ryz_pipe(&reflection, 0, s.fp);
        close_file(path, s);
    } else {
        char word[7] = {};
        {
            unique_file fp(fopen(path, "re"));
            if (!fp) {
                say("error: can not open: %s\n", path);
                return -1;
            }
            if (fscanf(fp.get(), "%6s", word) != 1) word[0] = '\0';
        }
        result = strcmp(word, "DPS-PF") == 0 ? load_predictions_ryz(path, &reflection, 1)
                                             : load_predictions_denzo(path, &reflection);
    }
    if (result == -1) {
        say("bad prediction file: %s\n", path);
        return -1;
    }
    if (reflection.count >= 1) {
        say("Read %d spots.\n", reflection.count);
        if (dont_turn_predictions_on != 1) {
            if (spots_toggle_on_hook) spots_toggle_on_hook();
            show_predictions = 1;
        }
    }
    return result;
}

int next_pred_file(const char *name) {
    if (verbose) {
        say("In next_pred_file. filename: %s pred_filename: %s\n", name, pred_filename);
    }
    if (!name || !name[0] || !pred_filename[0]) return 0;
    char ext[1024], base[1024], pred_base[1024];
    snprintf(ext, sizeof ext, "%s", name);
    strext(ext);
    if (strcmp(ext, "x") == 0 || strcmp(ext, "ryz") == 0) return 0;
    snprintf(base, sizeof base, "%s", name);
    strbase(base);
    snprintf(pred_base, sizeof pred_base, "%s", pred_filename);
    strbase(pred_base);
    return strcmp(base, pred_base) == 0 ? 1 : 0;
}
