// The viewer's road from a file name to the picture: load_image_file (read, geometry, title,
// beam centre, pixmap), show_image (values, contrast, mapping, picture, dependent windows) and
// timer_func (the first load, the benchmark runs and the autoload poll).
#include "formats/formats.hpp"
#include "reduce/reduce.hpp"
#include "shell/shell.hpp"

#include <Xm/Text.h>
#include <Xm/ToggleB.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <sys/time.h>

namespace {

double now_s() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    return tv.tv_sec + tv.tv_usec / 1000000.0;
}

[[nodiscard]] int finish(int result) {
    if (ryzo_exit) end_run(0);
    return result;
}

// The Load window's File and Directory fields as they named the picture on screen when it was
// read: what every reload reads. Held from the first picture on; path is the file read, whole,
// for a Directory field that has left that folder since.
struct picture_fields {
    bool held = false;
    std::string file, dir, path;
};
picture_fields picture_named;

// The Directory field as a road found it before it showed there the folder of the name it loads
// (the socket's load_image, the autoload poll), and whether the list was rebuilt for the move:
// held until that load ends, put back if it fails.
struct folder_before_load {
    bool held = false;
    std::string dir;
    bool relisted = false;
};
folder_before_load folder_kept;

void set_if_changed(Widget field, const std::string &text) {
    if (field_text(field) != text) field_set_text(field, text.c_str());
}

// The frames and the frame controls as a load finds them. A read that fails may have changed
// any of them: the frame count and the controls are set before the reader runs, which may set
// the frames to the one of a file of one frame, and the Slabs field to the frames it can read.
// (A road that changed the Slab or Slabs field just before puts them back itself.)
struct frames_before_load {
    std::string slabs_field = field_text(slabs_textField);
    int slab = current_slab, thickness = slab_thickness, frames = total_slabs;
    int controls_hidden = slab_labels_hidden;
};

void put_back(const folder_before_load &kept) {
    if (!kept.held || field_text(fcdir_textField) == kept.dir) return;
    field_set_text(fcdir_textField, kept.dir.c_str());
    if (kept.relisted) list_files();
}

void put_back(const picture_fields &shown) {
    // Before the first picture there is none to name: what the first load wrote stands.
    if (!shown.held) return;
    const bool whole = !shown.file.empty() && shown.file[0] == '/';
    const bool same_folder = trim_right(field_text(fcdir_textField)) == shown.dir;
    set_if_changed(fcfile_textField, whole || same_folder ? shown.file : shown.path);
}

void put_back(const frames_before_load &before) {
    set_if_changed(slabs_textField, before.slabs_field);
    current_slab = before.slab;
    slab_thickness = before.thickness;
    total_slabs = before.frames;
    if (before.controls_hidden)
        hide_slab_labels();
    else
        show_slab_labels();
}

// How every failed load ends: the busy label cleared when it was shown, the first load counted
// as done, -1 (or the end of the run with -exit). The picture on screen stays, and the Load
// window's fields and the frames name it again, so that every later reload (contrast, log
// scale, slab combination, a step) reads it rather than the file that failed.
[[nodiscard]] int load_failed(const frames_before_load &before, const folder_before_load &folder,
                              bool busy_shown) {
    if (busy_shown) busylabel(ryzoworking_text, 0);
    put_back(before);
    put_back(folder);
    put_back(picture_named);
    load_image_file_once = 1;
    return finish(-1);
}

bool can_read(const char *path) { return isfile(path) == 1; }

// The path with ".Z" appended when only the compressed file is there; empty when neither.
std::string readable_name(const char *path) {
    if (can_read(path)) return path;
    const std::string z = std::string(path) + ".Z";
    if (z.size() < sizeof image_filename && can_read(z.c_str())) return z;
    return "";
}

void settle_beam_centre() {
    if (beam_center_set) {
        if (beam_center_mode == 0) mm_to_ryzo(&beam_x_pixels, &beam_y_pixels, beam_x_mm, beam_y_mm);
    } else {
        // A header's centre that is no number or lies far off: the image's middle instead.
        if (!beam_centre_usable(beam_x_pixels, beam_y_pixels)) {
            say_unusable_centre(image_filename, beam_x_pixels, beam_y_pixels, 0);
            beam_x_pixels = beam_y_pixels = -1;
            init_beam_pos = 0;
        }
        if (rotation_angle == 0 && flip_axis == 0)
            get_beam_position(&beam_x_pixels, &beam_y_pixels);
        orient_beam_center(&beam_x_pixels, &beam_y_pixels, image_width, image_height);
        ryzo_to_mm(&beam_x_mm, &beam_y_mm, beam_x_pixels, beam_y_pixels);
    }
    if (beam_center_mode == 1) {
        double px = beam_x_pixels, py = beam_y_pixels;
        if (!beam_center_set) ryzo_to_px(&px, &py, beam_x_pixels, beam_y_pixels);
        TextFieldSetInt(beam_x_textField, (int)std::nearbyint(px));
        TextFieldSetInt(beam_y_textField, (int)std::nearbyint(py));
    } else {
        TextFieldSetFloat3(beam_x_textField, beam_x_mm);
        TextFieldSetFloat3(beam_y_textField, beam_y_mm);
    }
}

void settle_geometry(const image_record &rec) {
    pixelsize = settled_pixel_size(rec.p_x, TextFieldGetFloat(pixelsize_textField));
    TextFieldSetFloatN(pixelsize_textField, 6, pixelsize);
}

void settle_wavelength_distance(const image_record &rec) {
    if (wavelength_set) {
        TextFieldSetFloatN(wavelength_textField, 6, wavelength);
    } else if (rec.lambda > 0) {
        wavelength = rec.lambda;
        TextFieldSetFloatN(wavelength_textField, 6, wavelength);
    } else {
        wavelength =
            geometry_field(wavelength_textField, SETTING_WAVELENGTH, "Wavelength", wavelength);
    }
    if (rec.distance > 0) {
        if (!distance_set) distance = rec.distance;
        TextFieldSetFloatN(distance_textField, 6, distance);
    } else {
        distance = geometry_field(distance_textField, SETTING_DISTANCE, "Distance", distance);
    }
}

// Shows dir in the Directory field (the list rebuilt when relist). With keep, while a picture is
// on screen, the text the field held is kept for the load that follows, which puts it back if it
// fails.
void show_folder(const std::string &dir, bool relist, bool keep) {
    const std::string before = field_text(fcdir_textField);
    if (before == dir) return;
    if (keep && picture_named.held && !folder_kept.held) folder_kept = {true, before, relist};
    field_set_text(fcdir_textField, dir.c_str());
    if (relist) list_files();
}

// The first load names its file in the Load window's File and Directory fields; so does the
// autoload poll before each load, keeping the Directory field as it was for a load that fails.
void fill_load_fields(const char *path, bool keep) {
    char name[1024];
    snprintf(name, sizeof name, "%s", path);
    strbase2(name);
    field_set_text(fcfile_textField, name);
    snprintf(name, sizeof name, "%s", path);
    strdir(name);
    if (!name[0] || !strchr(path, '/')) return;
    show_folder(name, true, keep);
}

// What the Load window's fields hold once path is read and shown: what reloads read.
void note_picture_fields(const char *path) {
    std::string whole = path;
    if (whole[0] != '/') {
        std::error_code failed;
        const std::filesystem::path full = std::filesystem::absolute(whole, failed);
        if (!failed) whole = full.lexically_normal().string();
    }
    picture_named = {true, field_text(fcfile_textField), trim_right(field_text(fcdir_textField)),
                     whole};
}

void follow_save_name(const char *path, const char *previous) {
    std::string next;
    if (savefile_textField &&
        next_save_name(field_text(savefile_textField).c_str(), path, previous, next) == 1)
        field_set_text(savefile_textField, next.c_str());
}

// Collects the windows of the key and button presses waiting in the queue, which it leaves
// as they are.
Window pressed_windows[64];
int pressed_count = 0;
Bool note_press(Display *, XEvent *event, XPointer) {
    if ((event->type == ButtonPress || event->type == KeyPress) && pressed_count < 64)
        pressed_windows[pressed_count++] = event->xany.window;
    return False;
}

// 1 when a key or button press for the Load window waits in the queue.
int load_window_pressed() {
    if (!fc_dialog || !XtIsRealized(fc_dialog)) return 0;
    pressed_count = 0;
    XEvent event;
    (void)XCheckIfEvent(display, &event, note_press, nullptr);
    for (int i = 0; i < pressed_count; i++)
        for (Widget w = XtWindowToWidget(display, pressed_windows[i]); w; w = XtParent(w))
            if (w == fc_dialog || w == XtParent(fc_dialog)) return 1;
    return 0;
}

} // namespace

void show_folder_for_load(const std::string &dir, bool relist) { show_folder(dir, relist, true); }

void name_picture_in_load_fields(bool folder_too) {
    if (folder_too) put_back(folder_kept);
    folder_kept = {};
    put_back(picture_named);
}

void forget_picture_fields() {
    picture_named = {};
    folder_kept = {};
}

int serve_during_group() {
    // The time of the last turn: a group of small frames reads hundreds per second.
    static double last = 0;
    if (!display) return 1;
    const double t = now_s();
    if (t - last < 0.1) return 1;
    last = t;
    // Exposures: the drawing areas are left out. Magnify and Line draw from the image, which
    // is not whole yet, and the Image window's overlays from a beam centre the reader may have
    // just changed (the picture itself is the window's background pixmap); the display road
    // draws all three again once the image is whole.
    XEvent event;
    while (XCheckMaskEvent(display, ExposureMask, &event)) {
        const Window w = event.xany.window;
        bool drawn_later = false;
        for (Widget area : {image_drawingArea, magnify_drawingArea, line_drawingArea})
            if (area && XtIsRealized(area) && w == XtWindow(area)) drawn_later = true;
        if (!drawn_later) XtDispatchEvent(&event);
    }
    // The socket: what may run at once runs now, in the order received (command_during_group).
    serve_socket_during_group();
    // Clicks and keys wait in the queue, in order, until the image is whole: the windows' controls
    // act on the image or draw from it. A press in the Load window is the user turning to
    // another file: the group gives way to it.
    const int replaced = socket_command_replaces_group() || load_window_pressed();
    XFlush(display);
    if (replaced) {
        say_text("Group read stopped after %d of %d frames: another image was asked for",
                 ngroups_read, ngroups);
        return 0;
    }
    return 1;
}

int load_image_file_viewer(const char *path, image_record *record) {
    static double time_total = 0; // -time: seconds in load_image_file since start-up
    const double t0 = ryzo_timing ? now_s() : 0;
    const frames_before_load before;
    // What a road kept of the Directory field belongs to this load, put back if it fails.
    const folder_before_load folder = folder_kept;
    folder_kept = {};
    if (!path || !record) return load_failed(before, folder, false);
    if (strlen(path) >= sizeof image_filename) {
        say_text("ryzo: file name too long (%zu characters, at most %zu)", strlen(path),
                 sizeof image_filename - 1);
        return load_failed(before, folder, false);
    }
    image_record &rec = *record;
    const std::string path_copy = path; // path may be image_filename itself
    path = path_copy.c_str();

    char base[1024];
    snprintf(base, sizeof base, "%s", path);
    strbase(base);
    if (strstr(base, "master") && !pixel_mask_file[0]) {
        strcpy(pixel_mask_file, "NULL");
        load_pixel_mask_file(path);
        pixel_mask_file[0] = 0;
    } else if (pixel_mask_file[0]) {
        load_pixel_mask_file(path);
    }
    init_beam_pos = 0;
    if (!autoload) say_text("Loading %s", path);
    const bool first = load_image_file_once == 0;
    if (first) fill_load_fields(path, false);
    busylabel(ryzoworking_text, 1);
    const std::string previous = image_filename;
    header_info.clear();

    const int loaded = load_data(path, rec);
    // Socket commands that waited for the group run from the main loop once this load is done.
    if (ngroups >= 2) run_socket_commands_soon();
    if (loaded != 1) {
        busylabel(ryzoworking_text, 0);
        if (printheader) print_header(path);
        return load_failed(before, folder, false);
    }
    // A read that gave no pixels changes nothing that is shown.
    if (rec.total_pixels_x < 1 || rec.total_pixels_y < 1 ||
        (int64_t)rec.idata.size() < (int64_t)rec.total_pixels_x * rec.total_pixels_y)
        return load_failed(before, folder, true);
    image_width = rec.total_pixels_x;
    image_height = rec.total_pixels_y;
    data_ptr = rec.idata.data();
    sigma2d[LOCAL_STATS_STALE_TILE] = 0;
    settle_geometry(rec);
    if (autoload && ngroups == 1) say_text("Loading %s", path);
    settle_wavelength_distance(rec);
    say_text("%d x %d pixels", image_width, image_height);
    say_text("Distance: %1.0f mm, Lambda: %1.3f A", distance, wavelength);
    image_osc_start = rec.phi_start;
    image_osc_end = rec.phi_end;
    image_osc_width = image_osc_end - image_osc_start;
    if (alloc_cdata(image_width, image_height, 1) != 1) {
        text("ryzo: load_image_file: not enough memory...");
        return load_failed(before, folder, true);
    }
    image_isigma = 0;
    if (topLevelShell) {
        const std::string title = image_window_title(path);
        XtVaSetValues(topLevelShell, XmNtitle, title.c_str(), nullptr);
    }
    follow_save_name(path, previous.c_str());
    snprintf(image_filename, sizeof image_filename, "%s", path);
    note_picture_fields(path);
    settle_beam_centre();
    if (CreateImagePixmap() == 0) image_dA_drawable = image_dA_window;
    show_image(rec, 0);
    if (statWindow && XtIsManaged(statWindow)) show_stats(STATS_LAST_POINT, STATS_LAST_POINT, 0);
    if (first && image_drawingArea)
        XtVaSetValues(image_drawingArea, XmNborderWidth, (Dimension)(show_border & 1), nullptr);
    if (imageWindow_iconic) make_icon_pixmap();
    if (!first && show_predictions == 1 && !benchmark_ryzo &&
        next_pred_file(previous.c_str()) == 1 && !previous.empty()) {
        // The same base name of the new image gives the new prediction file.
        char old_base[1024], new_base[1024];
        snprintf(old_base, sizeof old_base, "%s", previous.c_str());
        strbase(old_base);
        snprintf(new_base, sizeof new_base, "%s", image_filename);
        strbase(new_base);
        const std::string next = strrep(pred_filename, old_base, new_base);
        snprintf(pred_filename, sizeof pred_filename, "%s", next.c_str());
        dont_turn_predictions_on = 1;
        (void)load_prediction_file(pred_filename);
        dont_turn_predictions_on = 0;
    }
    busylabel(ryzoworking_text, 0);
    load_image_file_once = 1;
    if (ryzo_timing) {
        time_total += now_s() - t0;
        say("Time load_image_file: %f\n", time_total);
    }
    return finish(1);
}

int show_image(image_record &rec, int force) {
    static double time_total = 0; // -time: seconds in display_image since start-up
    show_image_values(rec, force);
    if (readonly_visual)
        scale_image_truecolor();
    else
        data_to_pixel_magnify(mar.idata.data(), mar.cdata.data(), image_width, image_height,
                              hist_begin, hist_end, pixels, ncolors);
    const double t0 = ryzo_timing ? now_s() : 0;
    display_image(mar.cdata.data(), image_dA_window, image_dA_drawable, image_dA_gc, image_width,
                  image_height, mydepth, pixmap_width, pixmap_height);
    if (ryzo_timing) {
        time_total += now_s() - t0;
        say("Time display_image: %f\n", time_total);
    }
    img_value(-1);
    if (magnifyWindow && XtIsManaged(magnifyWindow))
        draw_magnify(MAGNIFY_AT_LAST, MAGNIFY_AT_LAST, 0, 0, 1);
    const bool line_shown = lineWindow && XtIsManaged(lineWindow);
    if (line_shown && linewindowstatus == 1) {
        magnification_histogram();
    } else if (line_shown && linewindowstatus != 2 && linewindowstatus != 3) {
        show_ihistogram_cb(nullptr, nullptr, nullptr); // the image histogram, as its menu entry
    }
    show_header_text(0);
    if (line_shown && (linewindowstatus == 2 || linewindowstatus == 3)) lineWindowRedraw();
    draw_colorscale();
    fastsmv = 0;
    return 0;
}

// ---- first load and autoload ----------------------------------------------------------------

namespace {

int loops_wanted() {
    const char *env = getenv("RYZO_LOOPS");
    int n = 100;
    if (env && sscanf(env, "%d", &n) != 1) n = 100;
    return n;
}

void load_window_or_nothing(int result) {
    if (result == -1) raise_window(fc_dialog);
}

void load_named_predictions() {
    if (pred_filename[0]) load_prediction_file(pred_filename);
}

void benchmark_loads(bool spot_list) {
    // Running totals of the benchmark loops (one for images, one for spot lists).
    static double image_total = 0, spots_total = 0;
    const int loops = loops_wanted();
    say("Ryzo loops: %d\n", loops);
    const double t0 = now_s();
    for (int i = 0; i < loops; i++) {
        if (spot_list) {
            load_prediction_file(image_filename);
        } else {
            (void)load_image_file(image_filename, &mar);
            load_named_predictions();
        }
    }
    double &total = spot_list ? spots_total : image_total;
    total += now_s() - t0;
    say("Time: %f\n", total);
    end_run(0);
}

void first_load() {
    // The command socket may have been served before this first call. What it showed already
    // (its names have taken the places of the command line's) is not read again.
    const bool spots_loaded = predictions_loaded != 0;
    auto named_predictions = [spots_loaded] {
        if (!spots_loaded) load_named_predictions();
    };
    if (image_up) {
        named_predictions();
        return;
    }
    if (!image_filename[0]) {
        if (!use_socket) raise_window(fc_dialog);
        named_predictions();
        return;
    }
    if (!can_read(image_filename)) {
        const std::string z = readable_name(image_filename);
        if (!z.empty()) {
            snprintf(image_filename, sizeof image_filename, "%s", z.c_str());
            load_window_or_nothing(load_image_file(image_filename, &mar));
        } else {
            // Said as the Load window says it when handed a directory.
            if (isdir(image_filename))
                say_text("error: %s is a directory.", image_filename);
            else
                say_text("No such file: %s\n", image_filename);
            if (ryzo_exit) end_run(0);
            raise_window(fc_dialog);
        }
        named_predictions();
        return;
    }
    if (strlen(image_filename) < 5) {
        load_window_or_nothing(load_image_file(image_filename, &mar));
        return;
    }
    if (spot_list_suffix(image_filename) > 0) {
        if (benchmark_ryzo) benchmark_loads(true);
        load_prediction_file(image_filename);
        named_predictions();
        return;
    }
    if (benchmark_ryzo) benchmark_loads(false);
    const int result = load_image_file(image_filename, &mar);
    if (benchmark_ryzo2) {
        field_set_text(savefile_textField, "file.jpg");
        savefile_Callback(nullptr, nullptr, nullptr);
        end_run(0);
    }
    load_window_or_nothing(result);
    named_predictions();
}

} // namespace

void timer_func(XtPointer, XtIntervalId *) {
    // First call pending; the status file's path; the counter of the last good autoload.
    static bool init = false;
    static char xformstatusfile[128] = {};
    static int prev_xform_count = -1;
    if (!init) {
        init = true;
        if (contrast_set && fixsettingstoggleButton)
            XmToggleButtonSetState(fixsettingstoggleButton, True, False);
        if (autoload) {
            const char *env = getenv("XFORMSTATUSFILE");
            if (!env) {
                text("Warning: environment variable XFORMSTATUSFILE not set");
                autoload = 0;
            } else if (strlen(env) >= sizeof xformstatusfile) {
                say_text("Can not open XFORMSTATUSFILE: %s (the path is longer than %zu "
                         "characters)",
                         env, sizeof xformstatusfile - 1);
                autoload = 0;
            } else {
                snprintf(xformstatusfile, sizeof xformstatusfile, "%s", env);
                if (!can_read(xformstatusfile)) {
                    say_text("Can not open XFORMSTATUSFILE: %s\n", xformstatusfile);
                    autoload = 0;
                }
            }
        } else {
            first_load();
        }
        if (!autoload) {
            if (fileLoadButton) XtSetSensitive(fileLoadButton, True);
            return;
        }
    }
    int count = 0;
    std::string image;
    if (read_status_file(xformstatusfile, &count, image) != 1) {
        say("ryzo: Can not open XFORMSTATUSFILE: \"%s\"\n", xformstatusfile);
    } else if (image.empty()) {
        say("ryzo: No image in XFORMSTATUSFILE: \"%s\"\n", xformstatusfile);
    } else if (count != 0 && count != prev_xform_count) {
        const int earlier = prev_xform_count;
        prev_xform_count = count;
        snprintf(image_filename, sizeof image_filename, "%s", image.c_str());
        say("Auto Loading: %s\n", image_filename);
        const std::string name = readable_name(image_filename);
        if (name.empty()) {
            snprintf(image_filename, sizeof image_filename, "%s.Z", image.c_str());
            prev_xform_count = earlier; // tried again on the next poll
        } else {
            snprintf(image_filename, sizeof image_filename, "%s", name.c_str());
            // The Load window names each image the status file brings, as a socket load does:
            // reloads (contrast, frames) read it.
            fill_load_fields(image_filename, true);
            if (load_image_file(image_filename, &mar) != 1) prev_xform_count = earlier;
        }
    } else if (debug) {
        say("xform_count=%d prev_xform_count=%d file=%s\n", count, prev_xform_count, image.c_str());
    }
    if (autoload && imageWindow)
        XtAppAddTimeOut(XtWidgetToApplicationContext(imageWindow), 2000, timer_func, nullptr);
}
