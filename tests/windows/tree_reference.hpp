// Comparing a built window with a reference table written out by hand from the window's
// description: one row per widget (path below the dialog shell, class, geometry, managed state,
// toggle state, caption or field text, userData, callbacks). The widget-tree dump of
// tests/x_display.hpp supplies the state; userData and callbacks are read from the widgets.
#pragma once

#include "tests/x_display.hpp"

#include <climits>
#include <functional>
#include <map>
#include <optional>

// Each test helper keeps its names apart: test files of several helpers link into one binary.
namespace reference_tree {

constexpr int any = INT_MIN; // the description leaves this value to the toolkit

struct ref_callback {
    const char *reason; // XmNactivateCallback, ...
    XtCallbackProc proc;
};

struct ref_widget {
    std::string path; // below the dialog shell, names joined by "."
    const char *cls;
    int x = any;
    int y = any;
    int width = any;
    int height = any;
    int managed = 1;
    int set = any;              // toggles: 1 or 0
    const char *text = nullptr; // the caption (label type string or pixmap), or a field's value
    int user_data = any;
    std::vector<ref_callback> callbacks = {};
};

// Widgets by full path, parents first, as the dump walks them.
inline void collect_widgets(Widget w, const std::string &prefix,
                            std::map<std::string, Widget> &out) {
    const std::string path = prefix.empty() ? XtName(w) : prefix + "." + XtName(w);
    out[path] = w;
    if (XtIsWidget(w))
        for (Cardinal i = 0; i < w->core.num_popups; i++)
            collect_widgets(w->core.popup_list[i], path, out);
    if (XtIsComposite(w)) {
        auto *cw = reinterpret_cast<CompositeWidget>(w);
        for (Cardinal i = 0; i < cw->composite.num_children; i++)
            collect_widgets(cw->composite.children[i], path, out);
    }
}

// A widget's place and size as its parent last set them.
struct box {
    int x;
    int y;
    int width;
    int height;
    bool operator==(const box &) const = default;
};
inline box box_of(Widget w) { return {w->core.x, w->core.y, w->core.width, w->core.height}; }
inline std::ostream &operator<<(std::ostream &o, const box &b) {
    return o << b.x << "," << b.y << " " << b.width << "x" << b.height;
}

inline int user_data_of(Widget w) {
    XtPointer user = nullptr;
    XtVaGetValues(w, XmNuserData, &user, nullptr);
    return static_cast<int>(reinterpret_cast<intptr_t>(user));
}

// The procedures registered for one reason, in order.
inline std::vector<XtCallbackProc> callbacks_of(Widget w, const char *reason) {
    std::vector<XtCallbackProc> out;
    XtCallbackList list = nullptr;
    XtVaGetValues(w, reason, &list, nullptr);
    for (; list && list->callback; list++)
        out.push_back(list->callback);
    return out;
}

// Names Motif gives the widgets it makes itself (scroll bars, a scale's parts, a paned
// window's sash and separator, the scrolled window of a scrolled list, menu shells).
inline bool made_by_toolkit(const std::string &path) {
    const std::string name = path.substr(path.rfind('.') + 1);
    for (const char *n :
         {"VertScrollBar", "HorScrollBar", "Title", "Scrollbar", "Sash", "Separator", "fc_listSW"})
        if (name == n) return true;
    return name.rfind("popup_", 0) == 0;
}

// Checks every row against the dump of shell (caption mode as the session has it), the order
// of creation among siblings, and that every other widget in the tree is the toolkit's own.
inline void expect_tree(Widget shell, const std::vector<ref_widget> &table) {
    const std::string dump = widget_tree_dump(shell);
    const std::vector<dumped_widget> rows = parse_widget_dump(dump);
    std::map<std::string, size_t> index;
    for (size_t i = 0; i < rows.size(); i++)
        index[rows[i].path] = i;
    std::map<std::string, Widget> widgets;
    collect_widgets(shell, "", widgets);
    const std::string root = XtName(shell);

    std::map<std::string, size_t> last_sibling; // parent path -> dump index of previous row
    std::map<std::string, bool> listed;
    for (const ref_widget &r : table) {
        const std::string path = root + "." + r.path;
        listed[path] = true;
        SCOPED_TRACE(path);
        auto it = index.find(path);
        if (it == index.end()) {
            ADD_FAILURE() << "missing from the tree";
            continue;
        }
        const dumped_widget &d = rows[it->second];
        const std::string parent = path.substr(0, path.rfind('.'));
        if (last_sibling.count(parent)) {
            EXPECT_GT(it->second, last_sibling[parent]) << "creation order";
        }
        last_sibling[parent] = it->second;

        EXPECT_EQ(d.cls, r.cls);
        if (r.x != any) {
            EXPECT_EQ(d.x, r.x) << "x";
        }
        if (r.y != any) {
            EXPECT_EQ(d.y, r.y) << "y";
        }
        if (r.width != any) {
            EXPECT_EQ(d.width, r.width) << "width";
        }
        if (r.height != any) {
            EXPECT_EQ(d.height, r.height) << "height";
        }
        if (r.managed != any) {
            EXPECT_EQ(d.managed, r.managed) << "managed";
        }
        EXPECT_EQ(d.sensitive, 1) << "sensitive";
        if (r.set != any) {
            EXPECT_EQ(d.set, r.set) << "set";
        }
        Widget w = widgets[path];
        if (r.text && d.has_value) {
            EXPECT_EQ(d.value, r.text) << "value";
        }
        if (r.text && d.has_label) {
            if (uselabelPixmap == 1) {
                // A caption with a bitmap shows that bitmap; one without keeps its text and,
                // with the label type a picture, shows nothing.
                EXPECT_EQ(d.label_type, "pixmap");
                char name[256];
                snprintf(name, sizeof name, "X%s", r.text);
                fixstring(name + 1);
                const int k = find_label_bitmap(name);
                Pixmap shown = 0;
                XtVaGetValues(w, XmNlabelPixmap, &shown, nullptr);
                if (k >= 0)
                    EXPECT_EQ(shown, *label_bitmaps[k].pixmap)
                        << "caption bitmap of \"" << r.text << "\"";
                else
                    EXPECT_EQ(d.label_text, r.text);
            } else {
                EXPECT_EQ(d.label_type, "string");
                EXPECT_EQ(d.label_text, r.text);
            }
        }
        if (r.text && !d.has_value && !d.has_label) {
            ADD_FAILURE() << "no caption or value";
        }
        if (r.user_data != any) {
            EXPECT_EQ(user_data_of(w), r.user_data) << "userData";
        }
        // Each reason listed carries exactly the procedures listed for it, in that order.
        std::map<std::string, std::vector<XtCallbackProc>> wanted;
        for (const ref_callback &c : r.callbacks)
            wanted[c.reason].push_back(c.proc);
        // A null procedure stands for "none registered".
        for (auto &[reason, procs] : wanted) {
            if (procs == std::vector<XtCallbackProc>{nullptr}) procs.clear();
            EXPECT_EQ(callbacks_of(w, reason.c_str()), procs) << reason;
        }
    }
    for (const dumped_widget &d : rows)
        if (d.path != root && !listed.count(d.path) && !made_by_toolkit(d.path))
            ADD_FAILURE() << "unexpected widget " << d.path;
}

// Checks the background of every widget under shell for which rule names one (the rule sees
// the path below the shell and the widget), and the select colour of every toggle.
inline void
expect_colours(Widget shell,
               const std::function<std::optional<Pixel>(const std::string &, Widget)> &rule) {
    std::map<std::string, Widget> widgets;
    collect_widgets(shell, "", widgets);
    const std::string root = std::string(XtName(shell)) + ".";
    for (const auto &[path, w] : widgets) {
        if (path.rfind(root, 0) != 0 || !XtIsWidget(w)) continue;
        const std::string below = path.substr(root.size());
        if (const auto want = rule(below, w)) {
            Pixel bg = 0;
            XtVaGetValues(w, XmNbackground, &bg, nullptr);
            EXPECT_EQ(bg, *want) << "background of " << below;
        }
        if (XmIsToggleButton(w)) {
            Pixel select = 0;
            XtVaGetValues(w, XmNselectColor, &select, nullptr);
            EXPECT_EQ(select, bluepixel) << "select colour of " << below;
        }
    }
}

} // namespace reference_tree
using namespace reference_tree;
