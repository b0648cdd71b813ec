// The Load window's actions: listing its directory, loading by name (image or spot file by
// its suffix, with the ".Z" fall-back), stepping through frames and files, the movie, the
// list's selections, the frame fields, and the Info window's data-set reload.
#include "shell/shell.hpp"

#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "features/features.hpp"

namespace {

constexpr size_t max_name = 1023; // longest path or list name the window works with
constexpr unsigned long movie_rearm_ms = 5;

XtIntervalId movie_timer_id = 0;

void set_field(Widget field, const std::string &text) { field_set_text(field, text.c_str()); }

// The Directory field as a prefix: trailing white space removed, "/" appended, "./" if empty.
std::string directory_prefix() {
    std::string dir = trim_right(field_text(fcdir_textField));
    if (dir.empty()) return "./";
    if (dir.back() != '/') dir += '/';
    return dir;
}

// A field read as a decimal integer; below 1 it becomes 1 and the field shows "1".
int field_at_least_one(Widget field) {
    int v = clamped_int(field_text(field).c_str());
    if (v < 1) {
        v = 1;
        set_field(field, "1");
    }
    return v;
}

int list_count() {
    int n = 0;
    if (fc_list) XtVaGetValues(fc_list, XmNitemCount, &n, nullptr);
    return n;
}

// 1-based position of an item text in the list, 0 when absent.
int list_position(const std::string &name) {
    if (!fc_list || name.empty()) return 0;
    XmString s = XmStringCreateLocalized(const_cast<char *>(name.c_str()));
    int pos = XmListItemPos(fc_list, s);
    XmStringFree(s);
    return pos;
}

// Scrolls the list just enough to show the item at position pos.
void make_visible(int pos) {
    if (!fc_list || pos < 1) return;
    int top = 0, visible = 0;
    XtVaGetValues(fc_list, XmNtopItemPosition, &top, XmNvisibleItemCount, &visible, nullptr);
    if (pos < top)
        XmListSetPos(fc_list, pos);
    else if (pos >= top + visible)
        XmListSetBottomPos(fc_list, pos);
}

void select_position(int pos) {
    if (!fc_list || pos < 1) return;
    XmListDeselectAllItems(fc_list);
    XmListSelectPos(fc_list, pos, False);
}

// The item of a name (or of the name with "@") made visible and selected.
void show_name_in_list(const std::string &name) {
    int pos = list_position(name);
    if (!pos) pos = list_position(name + "@");
    make_visible(pos);
    select_position(pos);
}

// 1 when the name holds a frame number that stepping changes; the digits of a suffix (.h5,
// .bz2) are none.
int has_frame_number(const std::string &name) { return next_name(name, 1) != name; }

// A step past the list from a name without a frame number: said in one line, and it fails.
int nothing_to_step(const std::string &name) {
    say_text("Nothing to step to: %s holds no frame number", name.c_str());
    return -1;
}

// The folder a path names, without a trailing slash, "." and ".." resolved as text.
std::string folder_key(const std::string &dir) {
    std::string key = std::filesystem::path(dir).lexically_normal().string();
    while (key.size() > 1 && key.back() == '/')
        key.pop_back();
    return key;
}

// The name of the list for a File field text: a full path into the Directory field's folder (as
// a socket load writes it) is that folder's entry, its base name; any other text stays as it is.
std::string list_name(const std::string &field) {
    if (field.empty() || field[0] != '/' || field.back() == '/') return field;
    const std::string dir = trim_right(field_text(fcdir_textField));
    const size_t slash = field.rfind('/');
    if (dir.empty() || folder_key(dir) != folder_key(field.substr(0, slash + 1))) return field;
    return field.substr(slash + 1);
}

// The name a step starts from: the File field as the list names it, else the current image
// without its directory.
std::string step_start_name() {
    std::string name = list_name(field_text(fcfile_textField));
    if (name.size() > max_name) name.resize(max_name);
    if (name.empty()) {
        char base[sizeof image_filename];
        snprintf(base, sizeof base, "%s", image_filename);
        strbase2(base);
        name = base;
    }
    return name;
}

std::string item_text(int pos) {
    char *s = XmListReturnItem(fc_list, pos);
    std::string out = s ? s : "";
    XtFree(s);
    return out;
}

std::string strip_list_tag(std::string name) {
    if (!name.empty() && (name.back() == '@' || name.back() == '*')) name.pop_back();
    return name;
}

// What a step writes into the Load window before it loads, put back when the step fails (nothing
// to step to, or a load that fails): the File and Slab fields name the file and frames on
// screen, which every later reload reads again.
struct step_undo {
    std::string file = field_text(fcfile_textField);
    std::string slab_field = field_text(fcslab_textField);
    int slab = current_slab;
    int put_back() const {
        set_field(fcfile_textField, file);
        set_field(fcslab_textField, slab_field);
        current_slab = slab;
        const std::string name = strip_list_tag(list_name(file));
        int pos = list_position(name);
        if (!pos) pos = list_position(name + "@");
        if (fc_list && !pos) XmListDeselectAllItems(fc_list);
        make_visible(pos);
        select_position(pos);
        return -1;
    }
};

// Loads the stepped-to name: File field, apply, selection on its item.
int load_stepped_name(const std::string &stepped) {
    std::string name = strip_list_tag(stepped);
    set_field(fcfile_textField, name);
    int result = fcapply_action();
    int pos = list_position(name);
    if (!pos) pos = list_position(name + "@");
    select_position(pos);
    return result;
}

void set_button_pixmap(Widget button, Pixmap pixmap) {
    if (button && pixmap) XtVaSetValues(button, XmNlabelPixmap, pixmap, nullptr);
}

void stop_movie() {
    if (movie_timer_id) XtRemoveTimeOut(movie_timer_id);
    movie_timer_id = 0;
    if (playing_movie) set_button_pixmap(movie_pushButton, play_movie_pixmap);
    if (playing_movie_reverse) set_button_pixmap(movie_reverse_pushButton, play_movie_reverse_pixmap);
    playing_movie = playing_movie_reverse = 0;
}

// After a step the movie pauses for -delay, then steps again. The pause is part of the
// timer's interval rather than a sleep, so the Stop button acts at any time between steps.
void arm_movie_timer(XtTimerCallbackProc proc) {
    unsigned long ms = movie_rearm_ms + static_cast<unsigned long>(delay_us > 0 ? delay_us : 0) / 1000;
    movie_timer_id = XtAppAddTimeOut(app_context, ms, proc, nullptr);
}

void play_movie(XtPointer, XtIntervalId *) {
    movie_timer_id = 0;
    if (!playing_movie) return;
    if (nextf_action() == -1)
        stop_movie();
    else
        arm_movie_timer(play_movie);
}

void play_movie_reverse(XtPointer, XtIntervalId *) {
    movie_timer_id = 0;
    if (!playing_movie_reverse) return;
    if (prevf_action() == -1)
        stop_movie();
    else
        arm_movie_timer(play_movie_reverse);
}

// The working directory (at most 255 characters), or fallback after perror("Pwd").
std::string working_directory(const char *fallback) {
    char cwd[256];
    if (!getcwd(cwd, sizeof cwd)) {
        perror("Pwd");
        return fallback;
    }
    return std::string(cwd);
}

} // namespace

// ---- listing ---------------------------------------------------------------------------------

int list_files() {
    std::string pattern = field_text(fcpat_textField);
    if (pattern.size() > 511) pattern.resize(511);
    std::string widened = pattern == "*" ? pattern : zpend(pattern);
    std::string dir = trim_right(field_text(fcdir_textField));
    if (debug) {
        say("Called list_files...\n");
        say("dir=%s\n pat=%s\n newpat=%s", dir.c_str(), pattern.c_str(), widened.c_str());
    }
    if (!dir.empty() && dir[0] == '~' && (expand_tilde(dir) < 0 || dir[0] == '~')) return 0;
    if (dir.empty()) dir = "./";
    if (dir.size() >= 2 && dir.back() == '*') dir.pop_back();
    if (dir.size() >= 2 && dir.back() == '@') dir.pop_back();
    if (!isdir(dir.c_str())) return 0;
    directory = dir;
    ryzols_pattern = widened.empty() ? "*" : widened;

    std::vector<std::string> items = ryzols(directory, ryzols_pattern);
    if (!fc_list) return static_cast<int>(items.size());
    std::vector<XmString> strings;
    strings.reserve(items.size());
    for (const std::string &item : items)
        strings.push_back(XmStringCreateLocalized(const_cast<char *>(item.c_str())));
    int old_count = list_count();
    if (old_count > 0 && !strings.empty()) {
        // Replacing rather than clearing keeps the list from flashing empty.
        if (old_count > 1) XmListDeleteItemsPos(fc_list, old_count - 1, 2);
        XmListReplaceItemsPos(fc_list, strings.data(), 1, 1);
        if (strings.size() > 1)
            XmListAddItemsUnselected(fc_list, strings.data() + 1,
                                     static_cast<int>(strings.size() - 1), 0);
    } else {
        XmListAddItemsUnselected(fc_list, strings.data(), static_cast<int>(strings.size()), 0);
    }
    for (XmString s : strings) XmStringFree(s);
    return static_cast<int>(items.size());
}

void init_filechooser() {
    std::string pattern = "*", dir;
    if (image_filename[0] && isdir(image_filename)) {
        // A folder named in place of an image is listed itself, all of it.
        dir = image_filename;
        if (dir[0] != '/') dir = working_directory(".") + "/" + dir;
        dir = std::filesystem::path(dir).lexically_normal().string();
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
    } else if (image_filename[0]) {
        char ext[sizeof image_filename];
        snprintf(ext, sizeof ext, "%s", image_filename);
        strext(ext);
        if (ext[0] && !strchr(ext, '/')) {
            if (isalldigits(ext)) {
                char base[sizeof image_filename];
                snprintf(base, sizeof base, "%s", image_filename);
                strbase(base);
                pattern = base;
                pattern += ".*";
            } else {
                pattern = "*.";
                pattern += ext;
            }
        }
        dir = mydirname(image_filename);
        if (!dir.empty() && dir[0] == '.') dir = working_directory(".");
    } else {
        dir = working_directory("");
    }
    if (const char *env = getenv("RYZO_PATTERN")) {
        pattern = env;
        if (pattern.size() > 255) pattern.resize(255);
    }
    set_field(fcpat_textField, pattern);
    set_field(fcdir_textField, dir);
    list_files();
}

// ---- compound strings and list items ---------------------------------------------------------

char *xs_get_string_from_xmstring(XmString string) {
    if (!string) return nullptr;
    char *text = static_cast<char *>(
        XmStringUnparse(string, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    if (text && !text[0]) {
        XtFree(text);
        return nullptr;
    }
    return text;
}

char *XmListReturnItem(Widget list, int position) {
    if (!list || position < 1) return nullptr;
    int count = 0;
    XmStringTable items = nullptr;
    XtVaGetValues(list, XmNitemCount, &count, XmNitems, &items, nullptr);
    if (position > count || !items) return nullptr;
    char *text = xs_get_string_from_xmstring(items[position - 1]);
    XmListDeselectAllItems(list);
    XmListSelectPos(list, position, False);
    return text;
}

// ---- loading by name -------------------------------------------------------------------------

namespace {

// Loads what the fields name; shown: a picture was read and shown.
int apply_fields(bool &shown) {
    ngroups = field_at_least_one(fcgroup_textField);
    if (ngroups > MAX_GROUP_FRAMES) {
        ngroups = group_size(ngroups);
        TextFieldSetInt(fcgroup_textField, ngroups);
    }
    current_slab = field_at_least_one(fcslab_textField) - 1;
    slab_thickness = field_at_least_one(slabs_textField);

    std::string file = trim_right(field_text(fcfile_textField));
    std::string path = !file.empty() && file[0] == '/' ? file : directory_prefix() + file;
    if (!path.empty() && path[0] == '~' && expand_tilde(path) < 0) return -1;
    if (path.size() > max_name) {
        char line[128];
        snprintf(line, sizeof line, "ryzo: path too long (%zu characters, at most %zu)",
                 path.size(), max_name);
        text(line);
        return -1;
    }
    const char *p = path.c_str();

    if (first_occurrence_ends(path, ".param")) {
        say("Reading Parameter File: %s\n", p);
        return 0;
    }
    if (first_occurrence_ends(path, ".x") || first_occurrence_ends(path, ".xx")) {
        say("Reading Denzo \".x\" File: %s\n", p);
        return load_prediction_file(p);
    }
    if (is_spot_list_path(path)) {
        say("Reading Ryz \".ryz\" File: %s\n", p);
        return load_prediction_file(p);
    }
    if (first_occurrence_ends(path, ".geom")) {
        say("Reading Geom \".geom\" File: %s\n", p);
        snprintf(hdf5_geometryname, sizeof hdf5_geometryname, "%s", p);
        hdf5_det = nullptr; // no geometry file format is read any more
        say("CrystFEL format no longer supported.\n");
        hdf5_geometryname[0] = '\0';
        return -1;
    }
    size_t slash = path.rfind('/');
    if (path.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos,
                     "peaks.file") == 0) {
        say("Reading DPS Peaks File: %s\n", p);
        return load_predictions_ryz(p, &reflection, 1);
    }
    // A directory goes to the loader too, which says what it is.
    if (isfile(p) || isdir(p)) {
        shown = load_image_file(p, &mar) != -1;
        return shown ? 0 : -1;
    }

    std::string z = path + ".Z";
    char line[max_name + 64];
    if (isfile(z.c_str())) {
        shown = load_image_file(z.c_str(), &mar) != -1;
        if (shown) return 0;
        if (load_prediction_file(z.c_str()) != -1) return 0;
        snprintf(line, sizeof line, "Unknown file type: %s", z.c_str());
        text(line);
        return -1;
    }
    int not_regular = 0;
    unique_fd probe(open_regular_file(p, &not_regular));
    if (not_regular) { // a FIFO or device: never opened in a way that could wait
        snprintf(line, sizeof line, "error: %s is not a file.", p);
        text(line);
        return -1;
    }
    snprintf(line, sizeof line, "No such file: %s\n", p);
    text(line);
    return -1;
}

} // namespace

int fcapply_action() {
    bool shown = false;
    const int result = apply_fields(shown);
    // Whatever did not take the picture's place (a name that fails on any road, a spot list drawn
    // over the picture): the File field names the picture again, which later reloads read.
    if (!shown) name_picture_in_load_fields(false);
    return result;
}

void fcapply_activateCalback(Widget, XtPointer, XtPointer) { (void)fcapply_action(); }

// The second activate callback of the File, Slab, Slabs and Files fields: the first one acts,
// so this one does nothing by design.
void nl_activateCallback(Widget, XtPointer, XtPointer) {}

// ---- stepping --------------------------------------------------------------------------------

namespace {

int step_forward() {
    std::string name = step_start_name();
    stride_length = clamped_int(field_text(stride_textField).c_str());
    // A stride below 1 would step nowhere (a movie would load one file for ever).
    if (stride_length < 1) stride_length = 1;
    int step = stride_length;

    if (show_all_slabs && total_slabs > 1) {
        if (static_cast<long>(current_slab) + stride_length + slab_thickness <= total_slabs) {
            current_slab += stride_length;
            TextFieldSetInt(fcslab_textField, current_slab + 1);
            show_name_in_list(name);
            return fcapply_action();
        }
        current_slab = 0;
        set_field(fcslab_textField, "1");
        step = 1;
    }

    int pos = list_position(name);
    if (!pos) pos = list_position(name + "@");
    long target = static_cast<long>(pos) + step;
    if (pos > 0 && target <= list_count()) {
        name = item_text(static_cast<int>(target));
    } else {
        if (playing_movie) return -1;
        if (!has_frame_number(name)) return nothing_to_step(name);
        char buf[1024];
        snprintf(buf, sizeof buf, "%s", name.c_str());
        next(buf, step);
        name = buf;
    }

    if (pos > 0) {
        if (show_all_slabs) {
            make_visible(pos + 1);
        } else {
            long shown = static_cast<long>(pos) + stride_length;
            if (shown <= list_count()) make_visible(static_cast<int>(shown));
        }
    }
    return load_stepped_name(name);
}

int step_back() {
    std::string name = step_start_name();
    const std::string before = name;
    stride_length = clamped_int(field_text(stride_textField).c_str());
    if (stride_length < 1) stride_length = 1;
    int step = stride_length;

    if (show_all_slabs && total_slabs > 1) {
        if (current_slab > 0) {
            current_slab -= stride_length; // the apply action clamps below the first frame
            TextFieldSetInt(fcslab_textField, current_slab + 1);
            show_name_in_list(name);
            return fcapply_action();
        }
        current_slab = total_slabs - slab_thickness;
        TextFieldSetInt(fcslab_textField, current_slab + 1);
        step = 1;
    }

    auto step_number_back = [&]() {
        if (!has_frame_number(name)) {
            (void)nothing_to_step(name);
            return;
        }
        char buf[1024];
        snprintf(buf, sizeof buf, "%s", name.c_str());
        next(buf, -step);
        name = buf;
    };
    int pos = list_position(name);
    if (!pos) pos = list_position(name + "@");
    if (pos > step && pos - step <= list_count()) {
        std::string item = item_text(pos - step);
        if (item.empty() || item.back() == '/') {
            select_position(pos); // the selection stays on the old item
            if (playing_movie_reverse) return -1;
            step_number_back();
        } else {
            name = item;
        }
    } else {
        if (playing_movie_reverse) return -1;
        step_number_back();
    }

    if (pos > 0) {
        if (show_all_slabs)
            make_visible(pos < 2 ? 1 : pos - 1);
        else
            make_visible(stride_length >= pos ? 1 : pos - stride_length);
    }
    if (strip_list_tag(name) == strip_list_tag(before)) return -1;
    return load_stepped_name(name);
}

} // namespace

int nextf_action() {
    const step_undo undo;
    const int result = step_forward();
    return result == -1 ? undo.put_back() : result;
}

int prevf_action() {
    const step_undo undo;
    const int result = step_back();
    return result == -1 ? undo.put_back() : result;
}

void nextf_activateCallback(Widget, XtPointer, XtPointer) { (void)nextf_action(); }
void prevf_activateCallback(Widget, XtPointer, XtPointer) { (void)prevf_action(); }

// ---- movie -----------------------------------------------------------------------------------

void movie_activateCallback(Widget, XtPointer, XtPointer) {
    if (playing_movie) {
        stop_movie();
        return;
    }
    if (playing_movie_reverse) stop_movie();
    playing_movie = 1;
    set_button_pixmap(movie_pushButton, stop_movie_pixmap);
    if (nextf_action() == -1)
        stop_movie();
    else
        arm_movie_timer(play_movie);
}

void movie_reverse_activateCallback(Widget, XtPointer, XtPointer) {
    if (playing_movie_reverse) {
        stop_movie();
        return;
    }
    if (playing_movie) stop_movie();
    playing_movie_reverse = 1;
    set_button_pixmap(movie_reverse_pushButton, stop_movie_pixmap);
    if (prevf_action() == -1)
        stop_movie();
    else
        arm_movie_timer(play_movie_reverse);
}

// ---- list and field callbacks ----------------------------------------------------------------

void fclist_activateCallback(Widget, XtPointer, XtPointer) { list_files(); }
void newline_activateCallback(Widget, XtPointer, XtPointer) { list_files(); }
void fcclose_activateCallback(Widget, XtPointer, XtPointer) { lower_window(fc_dialog); }

void bs_Callback(Widget, XtPointer, XtPointer call) {
    auto *cbs = static_cast<XmListCallbackStruct *>(call);
    if (!cbs) return;
    char *item = xs_get_string_from_xmstring(cbs->item);
    if (!item) {
        say("No such itemA: %d\n", cbs->item_position);
        return;
    }
    std::string chosen = item;
    XtFree(item);
    std::string dir = trim_right(field_text(fcdir_textField));
    std::string candidate;
    if (chosen == "../") {
        candidate = dotdot(dir.empty() ? "." : dir);
    } else {
        if (dir.empty())
            dir = "./";
        else if (dir.back() != '/')
            dir += '/';
        candidate = dir + chosen;
    }
    char buf[PATH_MAX];
    snprintf(buf, sizeof buf, "%s", candidate.c_str());
    if (candidate.size() < sizeof buf && isdir2(buf, sizeof buf)) {
        set_field(fcdir_textField, candidate);
        set_field(fcfile_textField, "");
        list_files();
        return;
    }
    if (!chosen.empty() && strchr("*/=@", chosen.back())) chosen.pop_back();
    set_field(fcfile_textField, chosen);
}

void default_Callback(Widget, XtPointer, XtPointer) {
    std::string dir = trim_right(field_text(fcdir_textField));
    if (dir.empty() || dir.back() != '/') dir += '/';
    std::string path = dir + trim_right(field_text(fcfile_textField));
    if (!isdir(path.c_str())) (void)fcapply_action();
}

void ss_Callback(Widget, XtPointer, XtPointer) {}
void es_Callback(Widget, XtPointer, XtPointer) {}
void ms_Callback(Widget, XtPointer, XtPointer) {}

void fc_sortCallback(Widget w, XtPointer, XtPointer) {
    XtPointer data = nullptr;
    if (w) XtVaGetValues(w, XmNuserData, &data, nullptr);
    long mode = reinterpret_cast<long>(data);
    if (mode != 0 && mode != 1) return; // not one of the two menu items
    ls_mode = static_cast<int>(mode);
    list_files();
}

void file_load_activateCallback(Widget, XtPointer, XtPointer) {
    raise_window(fc_dialog);
    list_files();
}

void slab_Arrow_Cb(Widget w, XtPointer, XtPointer) {
    XtPointer data = nullptr;
    if (w) XtVaGetValues(w, XmNuserData, &data, nullptr);
    long which = reinterpret_cast<long>(data);
    int field = clamped_int(field_text(slabs_textField).c_str());
    slab_thickness = field;
    if (which == 1) {
        if (field <= 1) {
            slab_thickness = 1;
            return;
        }
        slab_thickness = field - 1;
    } else if (which == 0) {
        if (field >= total_slabs) {
            slab_thickness = total_slabs;
            return;
        }
        slab_thickness = field < 0 ? 1 : field + 1;
    } else {
        (void)fcapply_action();
        return;
    }
    TextFieldSetInt(slabs_textField, slab_thickness);
    (void)fcapply_action();
}

void slab_activateCallback(Widget, XtPointer, XtPointer) {
    int value = clamped_int(field_text(slabs_textField).c_str());
    if (value == slab_thickness) return;
    slab_thickness = value;
    (void)fcapply_action();
}

void stride_activateCallback(Widget, XtPointer, XtPointer) {
    stride_length = clamped_int(field_text(stride_textField).c_str());
}

void AllSlabsCallback(Widget w, XtPointer, XtPointer) {
    Widget toggle = w ? w : allslabstoggleButton;
    show_all_slabs = toggle && XmToggleButtonGetState(toggle) ? 0 : 1; // armed: old state
}

void cr_activateCallback(Widget w, XtPointer, XtPointer) {
    if (w) XmProcessTraversal(w, XmTRAVERSE_NEXT_TAB_GROUP);
}

void infolist_Callback(Widget, XtPointer, XtPointer call) {
    auto *cbs = static_cast<XmListCallbackStruct *>(call);
    if (!cbs) return;
    char *line = xs_get_string_from_xmstring(cbs->item);
    if (!line) {
        say("No such itemB: %d\n", cbs->item_position);
        return;
    }
    std::string picked = line;
    XtFree(line);
    size_t cut = picked.find(" =");
    if (cut != std::string::npos) picked.erase(cut);
    hdf5_picked_dataset = picked;
    hdf5_doubleclick = 1;
    skip_redraw_hdf5_header = 1;
    // A pick refused at any stage of its read has been said; later reads choose as before it.
    if (fcapply_action() == -1) hdf5_picked_dataset.clear();
    hdf5_doubleclick = 0;
    skip_redraw_hdf5_header = 0;
}

// ---- the Save window's name ------------------------------------------------------------------

void fix_file_ext() {
    if (save_format < 0 || save_format > 4) {
        say("saveformat_armCb: Bad data\n");
        return;
    }
    std::string name = field_text(savefile_textField);
    if (save_name_extension(name, save_format) == 1) set_field(savefile_textField, name);
}
