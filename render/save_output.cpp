// The X-free half of the Save window: the output path, the window and format check made before
// anything is opened, the new output file (never an existing one), and the ASCII writers of the
// image, a region, a line profile and a histogram.
#include "render/render.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

// Assembles a file name, vets the choice of content and format, creates the file and fills it with
// text. build_save_path yields the kind of path open_new_output takes, and the writers work on a
// stream that is already open, flush it and leave closing it to the caller. The yes-or-no check
// returns 1 or 0, while the path builder and the writers return 1 or -1.
int build_save_path(const char *dir, const char *file, std::string &path) {
    std::string d = dir ? dir : "";
    while (d.size() > 1 && isspace((unsigned char)d.back()))
        d.pop_back();
    // The loop above stops at one character, so a field of three blanks arrives here as a single
    // blank and counts as empty.
    if (d.size() == 1 && isspace((unsigned char)d[0])) d.clear();
    // An empty Directory field leaves the name relative to the working directory.
    path = d.empty() || d.back() == '/' ? d : d + "/";
    path += file ? file : "";
    if (!file || !*file) {
        text("ryzo: no output file name given");
        return -1;
    }
    // path is already assigned here, as it is when the name is missing, so only the result tells
    // the caller whether to use it.
    if (path.size() > MAX_SAVE_PATH) {
        snprintf(buf, sizeof buf, "ryzo: output path too long (%zu characters, at most %zu)",
                 path.size(), MAX_SAVE_PATH);
        text(buf);
        return -1;
    }
    return 1;
}

int save_choice_ok(int window, int format) {
    if (window < 0 || window > 2) {
        say("Savewindow: Bad data: %d\n", window);
        return 0;
    }
    if (format < 0 || format > 4) {
        if (window == 0) say("savewindow: Bad data: %d\n", 0);
        if (window == 1) say("savewindow: bad data: %d\n", 1);
        return 0;
    }
    if (format == 1 && window != 0) {
        text("ryzo: Binary (SMV) output holds the Image only; choose another format");
        return 0;
    }
    return 1;
}

FILE *open_new_output(const std::string &path) {
    // O_EXCL also refuses a name that is a symbolic link, dangling or not.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST)
            snprintf(buf, sizeof buf, "Ryzo will not overwrite existing file %s", path.c_str());
        else
            snprintf(buf, sizeof buf, "ryzo: can not open output file %s", path.c_str());
        text(buf);
        return nullptr;
    }
    FILE *fp = fdopen(fd, "w");
    if (!fp) {
        // After a failed fdopen the descriptor still belongs to this function. O_EXCL means the
        // file was created just above, so the one removed is new and empty.
        close(fd);
        unlink(path.c_str());
        snprintf(buf, sizeof buf, "ryzo: can not open output file %s", path.c_str());
        text(buf);
    }
    return fp;
}

int write_ascii_values(FILE *fp, const int32_t *values, int width, int height) {
    for (int y = 0; y < height; y++) {
        const int32_t *row = values + (size_t)y * width;
        for (int x = 0; x < width; x++)
            fprintf(fp, "%d ", row[x]);
        fputc('\n', fp);
    }
    // The single fprintf results go unchecked because the stream's error flag stays set; flushing
    // first brings out failures of data still buffered.
    return fflush(fp) == 0 && !ferror(fp) ? 1 : -1;
}

int write_ascii_data(const char *, FILE *fp, const image_record &rec) {
    const int64_t n = (int64_t)rec.total_pixels_x * rec.total_pixels_y;
    if (rec.total_pixels_x < 1 || rec.total_pixels_y < 1 || (int64_t)rec.idata.size() < n)
        return -1;
    return write_ascii_values(fp, rec.idata.data(), rec.total_pixels_x, rec.total_pixels_y);
}

int write_ascii_profile(FILE *fp, int mode, const char *image_name, const line_profile &profile) {
    const char *kind = mode == 4 ? "Line" : mode == 0 || mode == 1 ? "Circle" : "Q plot";
    // Mode 2 was labelled "Q plot" above but is refused here, before anything reaches the file.
    if (mode != 4 && mode != 0 && mode != 1 && mode != 3) {
        say("Bad rb_mode: %d\n", mode);
        return -1;
    }
    fprintf(fp, "# %s from image: %s\n", kind, image_name);
    if (mode == 4) {
        fprintf(fp, "# Start: %d %d\n", profile.x1, profile.y1);
        fprintf(fp, "# End: %d %d\n", profile.x2, profile.y2);
    } else {
        // Outside line mode the same fields change meaning: x1 and y1 are the centre, and x2 is
        // the radius.
        fprintf(fp, "# Center: %d %d\n", profile.x1, profile.y1);
        fprintf(fp, "# Radius: %d\n", profile.x2);
    }
    fprintf(fp, "# Linewidth: %d\n", profile.width);
    fprintf(fp, "# Interpolation: %d\n", profile.interp);
    fprintf(fp, "# \n");
    for (int i = 0; i < profile.n && i < (int)profile.data.size(); i++)
        fprintf(fp, "%d %f\n", i, profile.data[i]);
    return fflush(fp) == 0 && !ferror(fp) ? 1 : -1;
}

int write_ascii_histogram(FILE *fp, const char *image_name, const int *hist, double offset,
                          double factor) {
    fprintf(fp, "# Histogram from image: %s\n", image_name);
    fprintf(fp, "# \n");
    int end = 0;
    // A bin of -1 ends the histogram early; without one, 65536 bins are read.
    while (end < 65536 && hist[end] != -1)
        end++;
    // Empty bins at the end are dropped, those in between stay: 5 0 2 0 -1 gives end 4, last 2 and
    // three rows. With no counts at all, last falls to -1 and only the heading is written.
    int last = end - 1;
    while (last >= 0 && hist[last] == 0)
        last--;
    const bool plain = factor == 1 && offset == 0;
    // The bin number is turned back into a value: with factor 2 and offset 10, bin 50 is printed
    // as 15.
    for (int b = 0; b <= last; b++)
        fprintf(fp, "%d %d\n", plain ? b : (int)std::nearbyint(b / factor - offset), hist[b]);
    return fflush(fp) == 0 && !ferror(fp) ? 1 : -1;
}
