// The socket's command language: parse_input takes one command (a keyword and its argument
// text) and runs it through the same globals, callbacks and loaders as the windows; spot
// lines upload a list of spots with their drawing types. Nothing goes back to the client:
// refusals are messages on standard error, load failures also go to the message log.
#include "shell/shell.hpp"

#include <Xm/ToggleB.h>
#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "features/features.hpp"

namespace {

constexpr size_t max_command = 1023; // longer commands are refused
constexpr size_t max_path = 1023;    // longest path a load works with
constexpr size_t max_ring_list = 255;

void bad_input(const char *command) { say("Bad Input: \"%s\"\n", command); }

std::string without_white(const std::string &s) {
    std::string out;
    for (char c : s)
        if (!isspace(static_cast<unsigned char>(c))) out += c;
    return out;
}

// The number at the start of the argument text (decimal, as "%d" reads it, held within the
// int range); fallback when there is none.
long long leading_number(const char *args, long long fallback) {
    char *end;
    const long long v = strtoll(args, &end, 10);
    return end == args ? fallback : v;
}
int leading_int(const char *args, int fallback) {
    const long long v = leading_number(args, fallback);
    return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

void reload() { fcapply_activateCalback(nullptr, nullptr, nullptr); }

void put_picture_again() {
    redisplay(mar.cdata.data(), image_dA_window, image_dA_drawable, image_dA_gc, -1, -1, mydepth,
              pixmap_width, pixmap_height);
}

// After drawing into the Image window's pixmap the window is cleared so that it shows it.
void show_pixmap() {
    if (use_i_pixmap && display && image_dA_window) XClearWindow(display, image_dA_window);
}

// 1 when path names a file that can be read without waiting: a regular file the user may read.
// A FIFO or device named over the socket would otherwise hold the main loop in open or read.
int readable_regular_file(const char *path) {
    struct stat st;
    return path[0] && stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, R_OK) == 0;
}

// ---- loading and saving ----------------------------------------------------------------------

void cmd_cd(const char *, const char *args);

void cmd_load_image(const char *command, const char *args) {
    if (!without_white(args).empty() && without_white(args).back() == '/') {
        cmd_cd(command, args);
        return;
    }
    std::string path, folder;
    if (args[0] == '/') {
        char dir[max_command + 1];
        snprintf(dir, sizeof dir, "%s", args);
        strdir(dir);
        if (!iswhite(dir)) folder = dir;
        path = args;
    } else {
        path = field_text(fcdir_textField);
        if (!path.empty() && path.back() != '/') path += '/';
        path += args;
        // A name that starts with '-' must never read as an option of a decompressor.
        if (path[0] == '-') path = "./" + path;
    }
    path = trim_right(path);
    // A name that is no file leaves the Load window as it was, its folder included.
    if (path.size() > max_path || !readable_regular_file(path.c_str())) {
        say("Warning: \"%s\" is not a file.\n", path.c_str());
        return;
    }
    if (!folder.empty()) show_folder_for_load(folder, !socket_no_list_files);
    field_set_text(fcfile_textField, path.c_str());
    char line[max_path + 64];
    if (is_spot_list_path(path)) {
        const int loaded = load_prediction_file(path.c_str());
        if (loaded == -1) {
            snprintf(line, sizeof line, "Error reading .ryz file: %s", path.c_str());
            text(line);
        }
        // The spots are drawn over the picture: reloads read the picture, not the spot list.
        name_picture_in_load_fields(loaded == -1);
    } else if (load_image_file(path.c_str(), &mar) == -1) {
        snprintf(line, sizeof line, "Unknown file type: %s", path.c_str());
        text(line);
    }
}

void cmd_save_image(const char *, const char *args) {
    const std::string path = args;
    struct stat st;
    if (path.empty()) {
        say("%s", "save_image: no file name was given\n");
        return;
    }
    // Any name already there (a dangling link, a FIFO, a file the user cannot read) is kept.
    if (path.empty() || lstat(path.c_str(), &st) == 0) {
        say("Error: \"%s\" file already exists.\n", path.c_str());
        return;
    }
    const bool values32 = save_format == 3 && tiff32;
    window_picture picture;
    std::vector<color_cell> table;
    if (values32) {
        if (!image_up || mar.idata.size() < static_cast<size_t>(image_width) * image_height) {
            say("save_image: no image to write into %s\n", path.c_str());
            return;
        }
    } else {
        const int w = static_cast<int>(std::rint(image_width * scale_factor));
        const int h = static_cast<int>(std::rint(image_height * scale_factor));
        if (!image_up || read_window_picture(image_dA_drawable, image_xpos, image_ypos, w, h,
                                             picture) != 1) {
            say("save_image: no picture to write into %s\n", path.c_str());
            return;
        }
        table.assign(PIXEL_RGB_ENTRIES, color_cell{});
        if (!readonly_visual) setup_ps_colors(table.data());
    }
    unique_fd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                      0666));
    if (fd.fd < 0) {
        if (errno == EEXIST)
            say("Error: \"%s\" file already exists.\n", path.c_str());
        else
            say("save_image: can not create %s: %s\n", path.c_str(), strerror(errno));
        return;
    }
    if (fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        say("save_image: %s is not a regular file\n", path.c_str());
        return;
    }
    const size_t n = path.size();
    const bool tiff = n >= 4 && (strcasecmp(path.c_str() + n - 3, "tif") == 0 ||
                                 strcasecmp(path.c_str() + n - 4, "tiff") == 0);
    int rc;
    if (values32) {
        rc = tiffout_standalone32(mar.idata.data(), image_width, image_height, path.c_str(), fd.fd);
    } else if (tiff) {
        rc = tiffout(picture, table.data(), path.c_str(), fd.fd);
    } else {
        FILE *fp = fdopen(fd.fd, "w");
        if (!fp) {
            rc = -1;
        } else {
            fd.fd = -1; // fp owns it now
            rc = write_jpeg_data(picture, table.data(), path.c_str(), fp);
            if (fclose(fp) != 0) rc = -1;
        }
    }
    if (rc != 1) {
        unlink(path.c_str()); // ours: created above with O_EXCL
        say("save_image: could not write %s; the file was removed\n", path.c_str());
    }
}

// ---- frames and groups -------------------------------------------------------------------------

void set_slab(const char *args) {
    const int n = leading_int(args, current_slab + 1);
    current_slab = n < 1 ? 0 : n - 1;
    TextFieldSetInt(fcslab_textField, n < 1 ? 1 : n);
}

void set_slabs(const char *args) {
    const int n = leading_int(args, slab_thickness);
    slab_thickness = total_slabs < 1 ? 1 : n < 1 ? 1 : n > total_slabs ? total_slabs : n;
    TextFieldSetInt(slabs_textField, slab_thickness);
}

// Sets the frames by set, then reloads. Frames the file does not hold are refused by its
// reader: the Slab and Slabs fields and the frames then name those on screen again, which
// later reloads read.
void reload_frames(void (*set)(const char *), const char *args) {
    const std::string slab_field = field_text(fcslab_textField);
    const std::string slabs_field = field_text(slabs_textField);
    const int slab = current_slab, thickness = slab_thickness;
    set(args);
    if (fcapply_action() != -1) return;
    field_set_text(fcslab_textField, slab_field.c_str());
    field_set_text(slabs_textField, slabs_field.c_str());
    current_slab = slab;
    slab_thickness = thickness;
}

void cmd_slab(const char *, const char *args) { reload_frames(set_slab, args); }
void cmd_slabs(const char *, const char *args) { reload_frames(set_slabs, args); }
void cmd_set_slab(const char *, const char *args) { set_slab(args); }
void cmd_set_slabs(const char *, const char *args) { set_slabs(args); }

void cmd_stride(const char *, const char *args) {
    stride_length = leading_int(args, stride_length);
    TextFieldSetInt(stride_textField, stride_length);
}

void cmd_group(const char *, const char *args) {
    ngroups = group_size(leading_number(args, ngroups));
    TextFieldSetInt(fcgroup_textField, ngroups);
    reload();
}

void cmd_increment_slabs(const char *, const char *) {
    show_all_slabs = 1;
    set_toggle(allslabstoggleButton, 1);
}

void cmd_increment_files(const char *, const char *) {
    show_all_slabs = 0;
    set_toggle(allslabstoggleButton, 0);
}

// ---- contrast, colours and smoothing -------------------------------------------------------------

void cmd_colors(const char *, const char *args) {
    for (int k = 0; k < COLOR_MAP_COUNT; k++) {
        if (!prefix_match(args, color_maps[k].name)) continue;
        colorflag = color_maps[k].code;
        for (int t = 0; t < COLOR_MAP_COUNT; t++)
            set_toggle(color_map_toggles[t], t == k);
        // The map travels as the userData of the toggle handed over, as from the radio box.
        ColorCallback(color_map_toggles[k], nullptr, nullptr);
        return;
    }
    if (prefix_match(args, "Invert")) {
        InvertCallback(nullptr, nullptr, nullptr); // flips the state the toggle shows
        set_toggle(toggle_invert, invert_colors);
        return;
    }
    say("error unknown value: %s\nUsage: colors Gray|Rainbow|Heat|Invert\n", args);
}

void set_contrast_limit(int &limit, Widget field, const char *args) {
    limit = leading_int(args, limit);
    contrast_set = 1;
    TextFieldSetInt(field, limit);
    set_toggle(fixsettingstoggleButton, 1);
    reload();
}

void cmd_contrast_min(const char *, const char *args) {
    set_contrast_limit(hist_begin, cmin_textField, args);
}
void cmd_contrast_max(const char *, const char *args) {
    set_contrast_limit(hist_end, cmax_textField, args);
}

// An arm callback called with null arguments takes the opposite of its toggle's state as the
// new state: the toggle is first put at the opposite of what is wanted, then shows it.
void through_toggle(Widget toggle, XtCallbackProc callback, int on) {
    set_toggle(toggle, !on);
    callback(nullptr, nullptr, nullptr);
    set_toggle(toggle, on);
}

void cmd_weak_data(const char *, const char *args) {
    through_toggle(weakdatatoggleButton, WeakDataCallback, leading_int(args, padsmooth) == 1);
}

void cmd_small_spots(const char *, const char *args) {
    through_toggle(smallspotstoggleButton, SmallSpotsCallback, leading_int(args, 0) != 0);
}

void cmd_predictions(const char *, const char *args) { PredsOnOff(leading_int(args, 0)); }

// ---- spot upload ---------------------------------------------------------------------------------

void cmd_box(const char *command, const char *args) {
    // Read in 64 bits: a number beyond the int range must not wrap into a small one.
    long long w = reflection.raster_width, h = reflection.raster_height;
    const int got = sscanf(args, "%lld%lld", &w, &h);
    if (got < 1) return;
    if (w < INT_MIN || w > INT_MAX || h < INT_MIN || h > INT_MAX) {
        say("box: size out of range; refused.\nInput: %s", command);
        return;
    }
    reflection.raster_width = clamp_box_size(static_cast<int>(w));
    reflection.raster_height = clamp_box_size(static_cast<int>(h));
}

void cmd_define_type(const char *command, const char *args) {
    long long n = -1;
    char colour[64] = "";
    float size = 0;
    sscanf(args, "%lld%*s%63s%*s%f", &n, colour, &size);
    if (n < 0 || n >= SPOT_TYPES) {
        say("error: maximum of 256 spot types.\nInput: %s", command);
        return;
    }
    // The size is a circle radius in image pixels; NaN or a huge one cannot be drawn.
    if (!(size >= 0 && size <= MAX_SPOT_TYPE_SIZE)) {
        say("error: spot size must be 0 to %d.\nInput: %s", MAX_SPOT_TYPE_SIZE, command);
        return;
    }
    spot_type_entry &e = spottype[n];
    e.size = size;
    e.pixel = strcasecmp(colour, "red") == 0     ? redpixel
              : strcasecmp(colour, "green") == 0 ? greenpixel
              : strcasecmp(colour, "blue") == 0  ? spot_full
                                                 : spot_part;
}

void cmd_load_spots(const char *, const char *args) {
    const long long n =
        leading_number(args, static_cast<long long>(reflection.entries.size()));
    if (n < 0 || n > MAX_SOCKET_SPOTS) {
        say("load_spots: %lld spots refused (0 to %d)\n", n, MAX_SOCKET_SPOTS);
        return;
    }
    prediction_format = 6;
    reflection.count = 0;
    const size_t want = static_cast<size_t>(n);
    try {
        std::vector<spot_entry> &e = reflection.entries;
        e.clear();
        // Room already held is used again unless it is far too big; fresh room is asked to
        // come in huge pages, as first touches of small pages are what a big list costs.
        if (e.capacity() < want || e.capacity() / 2 > want) {
            std::vector<spot_entry>().swap(e);
            e.reserve(want);
            advise_huge_pages(e.data(), want * sizeof(spot_entry));
        }
        e.resize(want);
    } catch (const std::bad_alloc &) {
        std::vector<spot_entry>().swap(reflection.entries);
        say("%s", "not enough memory for reflections.\n");
        busylabel(ryzoworking_text, 0);
    }
}

void cmd_end_of_pack(const char *, const char *) {
    const int capacity = static_cast<int>(reflection.entries.size());
    if (reflection.count == capacity)
        say("Read %d spots.\n", reflection.count);
    else
        say("Warning: Expected %d but Read %d spots.\n", capacity, reflection.count);
    if (image_up && show_predictions) {
        show_predictions = 0;
        put_picture_again();
        img_value(-1);
        draw_magnify(MAGNIFY_AT_LAST, MAGNIFY_AT_LAST, 0, 0, 1);
    }
    show_predictions = 1;
    predictions_loaded = 1;
    set_toggle(showPredtoggleButton, 1);
    if (image_up) display_predictions(-1);
}

void add_spot(const char *, float x, float y, int type) {
    if (type < 0 || type >= SPOT_TYPES) {
        say("Warning: spot type %d refused (0 to %d)\n", type, SPOT_TYPES - 1);
        return;
    }
    if (static_cast<size_t>(reflection.count) >= reflection.entries.size()) {
        say("%s", "Warning: sending too many spots...\n");
        return;
    }
    spot_entry &e = reflection.entries[static_cast<size_t>(reflection.count++)];
    e.x = x;
    e.y = y;
    e.type = type;
}

// ---- windows, rings, header, directory, end ------------------------------------------------------

Widget named_window(const char *args) {
    static const struct {
        const char *word;
        Widget *window;
    } windows[] = {{"Control", &controlWindow},
                   {"Image", &imageWindow},
                   {"Line", &lineWindow},
                   {"Load", &fc_dialog},
                   {"Magnify", &magnifyWindow}};
    for (const auto &w : windows)
        if (prefix_match(args, w.word)) return *w.window ? *w.window : nullptr;
    return reinterpret_cast<Widget>(-1);
}

// raise_window or lower_window on the window the argument names.
void on_named_window(const char *args, void (*act)(Widget)) {
    Widget w = named_window(args);
    if (w == reinterpret_cast<Widget>(-1))
        say("Unknown argument: %s\n", args);
    else
        act(w);
}

void cmd_raise_window(const char *, const char *args) { on_named_window(args, raise_window); }
void cmd_lower_window(const char *, const char *args) { on_named_window(args, lower_window); }

void rings_on_screen() {
    show_rings = 1;
    draw_rings();
    show_pixmap();
}

void set_rings(const char *command, const char *args) {
    // On and off as the Properties radio's: from Anchor1 they give back the rings held before.
    if (prefix_match(args, "on")) {
        choose_rings(1);
        return;
    }
    if (prefix_match(args, "off")) {
        choose_rings(0);
        return;
    }
    if (!ryzo_isnumber(args)) {
        bad_input(command);
        return;
    }
    double values[MAX_RINGS];
    const int n = parse_ring_list(args, values, MAX_RINGS);
    if (n < 1) {
        bad_input(command);
        return;
    }
    rings_set = 1;
    nrshells = n;
    for (int i = 0; i < n; i++) res_shells[i] = values[i];
    if (nrshells > 1) qsort(res_shells, static_cast<size_t>(nrshells), sizeof(double), res_shells_sort);
    if (show_rings) {
        show_rings = 0; // the old rings go with a redraw without them
        put_picture_again();
    }
    rings_on_screen();
}

void cmd_rings(const char *command, const char *args) {
    set_rings(command, args);
    show_rings_choice(); // one state, drawn and shown in the Properties window
}

void cmd_print_header(const char *, const char *args) {
    if (!args[0]) {
        print_header(nullptr);
        return;
    }
    const std::string &header =
        data_format == FMT_HDF5 && hdf5header_exists ? hdf5header : header_info;
    bool first = true;
    size_t i = 0;
    while (i < header.size()) {
        size_t end = header.find_first_of("\r\n", i);
        if (end == std::string::npos) end = header.size();
        if (end > i) {
            const std::string line = header.substr(i, end - i);
            if (!first && line.find(args) != std::string::npos) say("%s\n", line.c_str());
            first = false;
        }
        i = end + 1;
    }
}

void cmd_cd(const char *, const char *args) {
    std::string name = args;
    if (!name.empty() && name[0] == '~') {
        expand_tilde(name);
        if (!name.empty() && name[0] == '~') return; // unknown user, already said
    }
    name = without_white(name);
    std::string dir;
    if (!name.empty() && name[0] == '/') {
        if (!isdir(name.c_str())) {
            say("Warning: \"%s\" isn't a directory.\n", name.c_str());
            return;
        }
        dir = fixdotdot(name);
    } else {
        std::string base = trim_right(field_text(fcdir_textField));
        if (base.empty())
            base = "./";
        else if (base.back() != '/')
            base += '/';
        dir = fixdotdot(base + name);
        if (!isdir(dir.c_str())) {
            say("Warning: \"%s\" is not a directory.\n", dir.c_str());
            return;
        }
    }
    field_set_text(fcdir_textField, dir.c_str());
    list_files();
}

void cmd_exit(const char *, const char *) { cleanexit(0); }

void cmd_separator(const char *, const char *) {}

// What a command does when it arrives while a frame group is read (command_during_group), from
// its argument text (trailing white space removed). Silent commands that neither read nor
// change the image, nor what the group read reads, act at once. Every command that answers (a
// message) waits, so that the answers keep the order they have always had after the group's
// own; set_slab and set_slabs wait too, as the frames still to be read would otherwise come
// from another place of their files. Commands that load another image (or end the run) stop the
// group.
int at_once(const std::string &) { return GROUP_COMMAND_AT_ONCE; }
int waits(const std::string &) { return GROUP_COMMAND_WAITS; }
int replaces(const std::string &) { return GROUP_COMMAND_REPLACES; }

// A window raised or lowered by its name; an unknown name is answered, so it waits.
int window_by_name(const std::string &args) {
    return named_window(args.c_str()) == reinterpret_cast<Widget>(-1) ? GROUP_COMMAND_WAITS
                                                                      : GROUP_COMMAND_AT_ONCE;
}

// A spot list draws over the image and a directory is listed: neither replaces it.
int image_by_name(const std::string &args) {
    const std::string bare = without_white(args);
    if (is_spot_list_path(args.c_str()) || (!bare.empty() && bare.back() == '/'))
        return GROUP_COMMAND_WAITS;
    return GROUP_COMMAND_REPLACES;
}

// The keywords in the order they are tested; a spot line comes after load_spots.
struct command_row {
    const char *keyword;
    void (*run)(const char *command, const char *args);
    int (*during_group)(const std::string &args);
};
const command_row commands[] = {
    {"load_image", cmd_load_image, image_by_name},
    {"save_image", cmd_save_image, waits},
    {"slab", cmd_slab, replaces},
    {"slabs", cmd_slabs, replaces},
    {"set_slab", cmd_set_slab, waits},
    {"set_slabs", cmd_set_slabs, waits},
    {"stride", cmd_stride, at_once},
    {"colors", cmd_colors, waits},
    {"contrast_min", cmd_contrast_min, waits},
    {"contrast_max", cmd_contrast_max, waits},
    {"increment_slabs", cmd_increment_slabs, at_once},
    {"increment_files", cmd_increment_files, at_once},
    {"group", cmd_group, replaces},
    {"padsmooth", cmd_weak_data, waits},
    {"weak_data", cmd_weak_data, waits},
    {"small_spots", cmd_small_spots, waits},
    {"predictions", cmd_predictions, waits},
    {"box", cmd_box, waits},
    {"define_type", cmd_define_type, waits},
    {"load_spots", cmd_load_spots, waits},
    {"end_of_pack", cmd_end_of_pack, waits},
    {"raise_window", cmd_raise_window, window_by_name},
    {"lower_window", cmd_lower_window, window_by_name},
    {"rings", cmd_rings, waits},
    {"print_header", cmd_print_header, waits},
    {"cd", cmd_cd, waits},
    {"exit", cmd_exit, replaces},
    {"ryzo_exec_command", cmd_separator, at_once},
};

// A command's keyword (its first white-space-delimited word) and its argument text: after the
// blanks and tabs that follow the keyword, up to the end of the line, carriage returns removed;
// empty when the keyword is not followed by a blank or tab.
struct command_parts {
    std::string_view keyword;
    std::string args;
};

command_parts split_command(const char *command) {
    command_parts parts;
    const char *p = command;
    while (isspace(static_cast<unsigned char>(*p)))
        p++;
    const char *kw = p;
    while (*p && !isspace(static_cast<unsigned char>(*p)))
        p++;
    parts.keyword = std::string_view(kw, static_cast<size_t>(p - kw));
    if (*p == ' ' || *p == '\t') {
        while (*p == ' ' || *p == '\t')
            p++;
        const char *end = strchr(p, '\n');
        if (!end) end = p + strlen(p);
        parts.args.reserve(static_cast<size_t>(end - p));
        for (; p < end; p++)
            if (*p != '\r') parts.args += *p;
    }
    return parts;
}

// The row of a keyword, letters in any case; null when there is none. Keywords all start with a
// letter: a spot line never does, and skips the table.
const command_row *find_command(std::string_view keyword) {
    if (keyword.empty() || !isalpha(static_cast<unsigned char>(keyword[0]))) return nullptr;
    for (const command_row &c : commands)
        if (strlen(c.keyword) == keyword.size() &&
            strncasecmp(c.keyword, keyword.data(), keyword.size()) == 0)
            return &c;
    return nullptr;
}

} // namespace

// ---- kernels -----------------------------------------------------------------------------------

int prefix_match(const char *argument, const char *word) {
    return strncasecmp(argument, word, strlen(word)) == 0 ? 1 : 0;
}

int parse_spot_line(const char *command, float *x, float *y, long *type) {
    char *end;
    errno = 0;
    const float fx = strtof(command, &end);
    if (end == command) return 0;
    const char *p = end;
    const float fy = strtof(p, &end);
    if (end == p) return 0;
    p = end;
    const long t = strtol(p, &end, 10);
    if (end == p) return 0;
    // Positions far off any detector (or not numbers at all) would overflow the drawing.
    if (!(std::fabs(fx) <= MAX_SPOT_COORDINATE) || !(std::fabs(fy) <= MAX_SPOT_COORDINATE))
        return 0;
    *x = fx;
    *y = fy;
    *type = t;
    return 1;
}

int parse_ring_list(const char *list, double *values, int cap) {
    char text[max_ring_list + 1];
    snprintf(text, sizeof text, "%s", list);
    int n = 0;
    char *save = nullptr;
    for (char *piece = strtok_r(text, "\", \t", &save); piece; piece = strtok_r(nullptr, "\", \t", &save)) {
        char *end;
        const double d = strtod(piece, &end);
        // A piece such as "-" or "0" is no resolution: a ring of 0 Angstrom has no radius.
        if (end == piece || !(d > 0) || !std::isfinite(d)) {
            say("rings: \"%s\" is not a resolution; ignored\n", piece);
            continue;
        }
        if (n < cap) values[n++] = d;
    }
    return n;
}

int clamp_box_size(int size) {
    return size < 0 ? -1 : size > MAX_SPOT_BOX ? MAX_SPOT_BOX : size;
}

int command_during_group(const char *command) {
    const command_parts parts = split_command(command);
    const command_row *row = find_command(parts.keyword);
    return row ? row->during_group(trim_right(parts.args)) : GROUP_COMMAND_WAITS;
}

void parse_input(const char *command) {
    if (debug) {
        say("parse_input: %s\n", command);
    }
    if (!command || !command[0]) return;
    if (strlen(command) > max_command) {
        bad_input(command);
        return;
    }
    const command_parts parts = split_command(command);
    if (parts.keyword.empty()) return;
    if (const command_row *row = find_command(parts.keyword)) {
        row->run(command, parts.args.c_str());
        return;
    }
    float x, y;
    long type;
    if (parse_spot_line(command, &x, &y, &type)) {
        add_spot(command, x, y, type < INT32_MIN || type > INT32_MAX ? -1 : static_cast<int>(type));
        return;
    }
    bad_input(command);
}
