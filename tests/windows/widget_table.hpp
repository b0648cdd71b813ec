// Comparing a builder's widget tree with a reference table written out by hand: one row per
// widget (path below the dump's root, class, geometry, managed, toggle state, field value,
// caption, userData, callbacks); -1 or nullptr leaves a column out of the comparison, except
// the callbacks, which are always compared (nullptr: none registered).
#pragma once

#include "tests/x_display.hpp"

#include <Xm/BulletinB.h>
#include <Xm/Label.h>
#include <Xm/RowColumn.h>

#include <map>
#include <sstream>

// Each test helper keeps its names apart: test files of several helpers link into one binary.
namespace table_tree {

inline constexpr int ANY = -1;
inline constexpr const char *ICON = "\x01"; // caption column: a picture in every caption mode

struct widget_row {
    const char *path; // below the root of the dump, names joined by "."
    const char *cls;
    int x, y, width, height; // ANY: laid out by a parent or toolkit
    int managed;
    int set;             // toggles: 0 or 1; ANY for others
    const char *caption; // labels, buttons, toggles; nullptr: none
    long user_data;
    const char *value = nullptr; // text fields
    // "reason:callback" for each registered procedure, reasons in the order of
    // callback_reasons, procedures in the order registered; "" or nullptr: none.
    const char *callbacks = nullptr;
};

// The reasons compared: every one a control of these windows could be wired through.
inline const char *const callback_reasons[][2] = {{XmNactivateCallback, "activate"},
                                                  {XmNarmCallback, "arm"},
                                                  {XmNdisarmCallback, "disarm"},
                                                  {XmNvalueChangedCallback, "valueChanged"},
                                                  {XmNmodifyVerifyCallback, "modifyVerify"},
                                                  {XmNmotionVerifyCallback, "motionVerify"},
                                                  {XmNfocusCallback, "focus"},
                                                  {XmNlosingFocusCallback, "losingFocus"},
                                                  {XmNexposeCallback, "expose"},
                                                  {XmNresizeCallback, "resize"},
                                                  {XmNinputCallback, "input"},
                                                  {XmNmapCallback, "map"},
                                                  {XmNunmapCallback, "unmap"},
                                                  {XmNhelpCallback, "help"}};

// Names of the procedures the Settings, Properties, Help and Line windows may register.
inline const std::map<XtCallbackProc, std::string> &callback_names() {
    static const std::map<XtCallbackProc, std::string> names = {
#define NAME(f) {f, #f}
        NAME(FixDistanceSettingsCallback),
        NAME(FixPixelSizeSettingsCallback),
        NAME(FixWavelengthSettingsCallback),
        NAME(FixTwothetaSettingsCallback),
        NAME(FixBeamSettingsCallback),
        NAME(SmallSpotsCallback),
        NAME(WeakDataCallback),
        NAME(FixSettingsCallback),
        NAME(settingWindowClose),
        NAME(distance_activateCallback),
        NAME(pixelsize_activateCallback),
        NAME(wavelength_activateCallback),
        NAME(twotheta_activateCallback),
        NAME(TwoThetaOrientationCallback),
        NAME(BeamCenterUnitsCallback),
        NAME(beam_x_activateCallback),
        NAME(beam_y_activateCallback),
        NAME(Beam_X_Arrow_Cb),
        NAME(Beam_Y_Arrow_Cb),
        NAME(RyzoVerifyNumericCB),
        NAME(propertyWindowClose),
        NAME(lw_activateCallback),
        NAME(lw_Arrow_Cb),
        NAME(ovf_activateCallback),
        NAME(unf_activateCallback),
        NAME(ShowOvfCallback),
        NAME(ShowUnfCallback),
        NAME(LineInterpCallback),
        NAME(LineModeCallback),
        NAME(PlotmodeCallback),
        NAME(LineSampleCallback),
        NAME(NcolorsCallback),
        NAME(RingsCallback),
        NAME(SlabCombineCallback),
        NAME(LogScaleCallback),
        NAME(closehelpCB),
        NAME(lineWindow_exposeCallback),
#undef NAME
    };
    return names;
}

// A bulletin board left to unmanage itself (autoUnmanage True, Motif's default) hangs its own
// procedure, with itself as client data, on the activate list of each push button it holds.
inline bool toolkit_unmanage(Widget w, const char *reason, const XtCallbackRec &c) {
    Widget board = XtParent(w);
    if (strcmp(reason, XmNactivateCallback) != 0 || c.closure != board || !XmIsBulletinBoard(board))
        return false;
    Boolean auto_unmanage = False;
    XtVaGetValues(board, XmNautoUnmanage, &auto_unmanage, nullptr);
    return auto_unmanage;
}

// "reason:callback" for each procedure on w, as the callbacks column writes them; the one a
// bulletin board adds for itself reads "(board unmanages)".
inline std::string registered_callbacks(Widget w) {
    std::string out;
    for (const auto &r : callback_reasons) {
        if (XtHasCallbacks(w, r[0]) != XtCallbackHasSome) continue;
        XtCallbackList list = nullptr;
        XtVaGetValues(w, r[0], &list, nullptr);
        for (; list && list->callback; list++) {
            const auto found = callback_names().find(list->callback);
            if (!out.empty()) out += " ";
            out += std::string(r[1]) + ":";
            if (found != callback_names().end())
                out += found->second;
            else if (toolkit_unmanage(w, r[0], *list)) {
                out += "(board unmanages)";
                continue;
            } else
                out += "(other)";
            if (list->closure) out += "(with client data)";
        }
    }
    return out;
}

// The Pixmap a caption shows in caption mode 1, 0 when the caption has no bitmap.
inline Pixmap caption_bitmap(const char *caption) {
    char name[256] = "X";
    snprintf(name + 1, sizeof name - 1, "%s", caption);
    fixstring(name + 1);
    const int i = find_label_bitmap(name);
    return i < 0 ? 0 : *label_bitmaps[i].pixmap;
}

inline viewer_session_options session_options(int caption_mode, int depth = 24,
                                              std::vector<std::string> options = {}) {
    viewer_session_options o;
    o.caption_mode = caption_mode;
    o.depth = depth;
    o.options = std::move(options);
    return o;
}

// Compares the tree below root with the rows; every dumped widget must have a row, except
// the scroll bars a scrolled window or text makes for itself.
inline void expect_tree(Widget root, const widget_row *rows, size_t count, int caption_mode) {
    ASSERT_NE(root, nullptr);
    const std::string dump = widget_tree_dump(root);
    const auto widgets = widgets_by_path(dump);
    const std::string prefix = std::string(XtName(root)) + ".";
    std::map<std::string, bool> seen;
    for (size_t i = 0; i < count; i++) {
        const widget_row &r = rows[i];
        const std::string path = i == 0 ? XtName(root) : prefix + r.path;
        SCOPED_TRACE(path);
        auto it = widgets.find(path);
        if (it == widgets.end()) {
            ADD_FAILURE() << "missing widget";
            continue;
        }
        seen[path] = true;
        const dumped_widget &d = it->second;
        EXPECT_EQ(d.cls, r.cls);
        if (r.x != ANY) {
            EXPECT_EQ(d.x, r.x);
        }
        if (r.y != ANY) {
            EXPECT_EQ(d.y, r.y);
        }
        if (r.width != ANY) {
            EXPECT_EQ(d.width, r.width);
        }
        if (r.height != ANY) {
            EXPECT_EQ(d.height, r.height);
        }
        EXPECT_EQ(d.managed, r.managed);
        EXPECT_EQ(d.sensitive, 1);
        EXPECT_EQ(d.set, r.set);
        EXPECT_EQ(d.user_data, r.user_data);
        if (r.value) {
            EXPECT_TRUE(d.has_value);
            EXPECT_EQ(d.value, r.value);
        }
        Widget w = i == 0 ? root : XtNameToWidget(root, r.path);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(registered_callbacks(w), r.callbacks ? r.callbacks : "") << "callbacks";
        if (!r.caption) continue;
        unsigned char type = XmSTRING;
        Pixmap pixmap = 0;
        XtVaGetValues(w, XmNlabelType, &type, XmNlabelPixmap, &pixmap, nullptr);
        if (strcmp(r.caption, ICON) == 0) {
            EXPECT_EQ(type, XmPIXMAP);
            continue;
        }
        const Pixmap bitmap = caption_mode == 1 ? caption_bitmap(r.caption) : 0;
        if (caption_mode == 1) {
            EXPECT_EQ(type, XmPIXMAP);
            if (bitmap) {
                EXPECT_EQ(pixmap, bitmap) << "caption bitmap of \"" << r.caption << "\"";
            }
        } else {
            EXPECT_EQ(type, XmSTRING);
        }
        // Without a bitmap the caption text stays in place.
        if (!bitmap) {
            EXPECT_EQ(d.label_text, r.caption);
        }
    }
    for (const auto &[path, d] : widgets) {
        const std::string leaf = path.substr(path.rfind('.') + 1);
        if (leaf == "VertScrollBar" || leaf == "HorScrollBar") continue;
        EXPECT_TRUE(seen.count(path)) << "widget not in the table: " << path;
    }
}

// Every radio box below root (a RowColumn with radio behaviour) has exactly one toggle set
// among its managed toggles; returns how many boxes there are.
inline int expect_one_set_per_radio_box(Widget w) {
    int boxes = 0;
    if (XmIsRowColumn(w)) {
        Boolean radio = False;
        XtVaGetValues(w, XmNradioBehavior, &radio, nullptr);
        if (radio) {
            boxes++;
            int set = 0;
            auto *cw = reinterpret_cast<CompositeWidget>(w);
            for (Cardinal i = 0; i < cw->composite.num_children; i++) {
                Widget t = cw->composite.children[i];
                if (XmIsToggleButton(t) && XtIsManaged(t) && XmToggleButtonGetState(t)) set++;
            }
            EXPECT_EQ(set, 1) << "radio box " << XtName(w);
        }
    }
    if (XtIsComposite(w)) {
        auto *cw = reinterpret_cast<CompositeWidget>(w);
        for (Cardinal i = 0; i < cw->composite.num_children; i++)
            boxes += expect_one_set_per_radio_box(cw->composite.children[i]);
    }
    return boxes;
}

} // namespace table_tree
using namespace table_tree;
