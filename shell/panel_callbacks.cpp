// Callbacks of the Background window's choices (which groups can be used; the Apply does the
// work), the Save window's target and format, and the Close buttons of those windows and the
// Help dialog.
#include "shell/shell.hpp"

#include <Xm/ToggleB.h>

namespace {

void sensitive(std::initializer_list<Widget> group, bool on) {
    for (Widget w : group)
        if (w) XtSetSensitive(w, on ? True : False);
}

void file_group(bool on) { sensitive({bgfile_bulletinBoard, bgfile_label}, on); }
void calculation_group(bool on) { sensitive({bgmode_bulletinBoard, bgmode_label}, on); }
void source_group(bool on) { sensitive({sub_bulletinBoard, sub_label}, on); }

void set_quietly(Widget toggle, bool on) {
    if (toggle) XmToggleButtonSetState(toggle, on ? True : False, False);
}

// Subtract and Divide: the source can be chosen, the file group follows it.
void subtract_or_divide() {
    calculation_group(true);
    file_group(toggle_bg_File && XmToggleButtonGetState(toggle_bg_File));
    source_group(true);
}

} // namespace

// ---- Background window ----

void ShowBackgroundCallback(Widget, XtPointer, XtPointer) {
    set_quietly(toggle_bg_Auto, true);
    set_quietly(toggle_bg_File, false);
    file_group(false);
    source_group(false);
    calculation_group(true);
}

void ShowSpotsCallback(Widget, XtPointer, XtPointer) { subtract_or_divide(); }
void DivSpotsCallback(Widget, XtPointer, XtPointer) { subtract_or_divide(); }

void SubAutomaticCallback(Widget, XtPointer, XtPointer) {
    file_group(false);
    calculation_group(true);
}

void SubFileCallback(Widget, XtPointer, XtPointer) {
    file_group(true);
    calculation_group(false);
}

void backgroundWindowClose(Widget, XtPointer, XtPointer) { close_window(backgroundWindow); }

// ---- Save window ----

void savewindow_armCb(Widget w, XtPointer, XtPointer) {
    const long u = arm_choice(w, saveWindow, "savewindow_radioBox");
    if (u == 0) {
        save_window = 0;
        if (toggle_saveascii) XtManageChild(toggle_saveascii);
        sensitive(
            {toggle_saveascii, toggle_savebinary, toggle_saveps, toggle_savetiff, toggle_savejpeg},
            true);
    } else if (u == 1 || u == 2) {
        save_window = static_cast<int>(u);
        // The Magnify and Line windows have no binary form: Ascii takes its place.
        if (save_format == 1) {
            set_quietly(toggle_saveascii, true);
            save_format = 0;
            fix_file_ext();
        }
        sensitive({toggle_saveascii, toggle_saveps, toggle_savetiff, toggle_savejpeg}, true);
        sensitive({toggle_savebinary}, false);
        set_quietly(toggle_savebinary, false);
    } else {
        say("savewindow_armCb: Bad data\n");
    }
}

void saveformat_armCb(Widget w, XtPointer, XtPointer) {
    const long u = arm_choice(w, saveWindow, "saveformat_radioBox");
    if (u < 0 || u > 4) {
        say("saveformat_armCb: Bad data\n");
        return;
    }
    save_format = static_cast<int>(u);
    fix_file_ext();
}

void saveWindowClose(Widget, XtPointer, XtPointer) { close_window(saveWindow); }
void statWindowClose(Widget, XtPointer, XtPointer) { close_window(statWindow); }

// ---- Help dialog (its pages: openhelpCB, control_callbacks.cpp) ----

void closehelpCB(Widget, XtPointer, XtPointer) { close_window(ryzo_helpDialog); }
