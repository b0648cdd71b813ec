// The Info window: the current image's header text, or for HDF5 files the list of the file's
// objects (data sets of two or more dimensions in bold; a double-click reads that data set),
// and the window effects the loader asks for through info_text_hook.
#include "shell/shell.hpp"

#include <Xm/List.h>
#include <Xm/Text.h>

#include <cstdio>

int info_line_is_bold(const char *line) {
    const char *eq = strchr(line, '=');
    if (!eq) return 0;
    int a = 0, b = 0;
    return sscanf(eq, "%*[=]%*[ ]%d%*[ ]%*[x]%*[ ]%d", &a, &b) == 2 ? 1 : 0;
}

std::string info_list_line(const std::string &line) {
    constexpr size_t longest = 1000;
    if (line.size() <= longest) return line;
    return line.substr(0, longest) + "...";
}

void show_hdf5_header() {
    // The list's two fonts (medium and bold label fonts, by tag), made on the first use.
    static XmFontList fontlist = nullptr;
    static bool init = false;
    if (skip_redraw_hdf5_header == 1 || hdf5header.empty() || !infolist || !infotext) return;
    XtUnmanageChild(infotext);
    if (ScrolledinfoWindow) XtUnmanageChild(ScrolledinfoWindow);
    XmTextInsert(infotext, XmTextGetLastPosition(infotext), const_cast<char *>(hdf5header.c_str()));
    if (!init) {
        init = true;
        if (ryzo_fontStruct[2] && ryzo_fontStruct[0]) {
            XmFontListEntry medium = XmFontListEntryCreate(const_cast<char *>("MY_FONT"),
                                                           XmFONT_IS_FONT, ryzo_fontStruct[2]);
            XmFontListEntry bold = XmFontListEntryCreate(const_cast<char *>("MY_BOLD_FONT"),
                                                         XmFONT_IS_FONT, ryzo_fontStruct[0]);
            fontlist = XmFontListAppendEntry(nullptr, medium);
            fontlist = XmFontListAppendEntry(fontlist, bold);
            XmFontListEntryFree(&medium);
            XmFontListEntryFree(&bold);
            XtVaSetValues(infolist, XmNfontList, fontlist, nullptr);
        }
    }
    XmListDeleteAllItems(infolist);
    constexpr int group = 10; // items handed to the list at a time
    XmString items[group];
    int n = 0;
    auto flush = [&] {
        XmListAddItems(infolist, items, n, 0);
        for (int i = 0; i < n; i++)
            XmStringFree(items[i]);
        n = 0;
    };
    size_t pos = 0;
    // Lines end with a newline; a last piece without one is not listed.
    for (size_t end; (end = hdf5header.find('\n', pos)) != std::string::npos; pos = end + 1) {
        const std::string line = info_list_line(hdf5header.substr(pos, end - pos));
        const char *tag = info_line_is_bold(line.c_str()) ? "MY_BOLD_FONT" : "MY_FONT";
        items[n++] = XmStringCreate(const_cast<char *>(line.c_str()), const_cast<char *>(tag));
        if (n == group) flush();
    }
    if (n) flush();
    XtManageChild(infolist);
}

namespace {

// Empties the text, then shows the HDF5 list or the given header text, from its start.
void fill_info_window(const char *text, bool hdf5_list) {
    XmTextSetString(infotext, const_cast<char *>(""));
    if (hdf5_list) {
        show_hdf5_header();
    } else {
        if (ScrolledinfoWindow) XtManageChild(ScrolledinfoWindow);
        XtManageChild(infotext);
        XmTextInsert(infotext, 0, const_cast<char *>(text ? text : ""));
    }
    XmTextShowPosition(infotext, 0);
    XSync(display, False);
}

} // namespace

void info_window_text(const char *text, int raise) {
    if (!infoWindow || !infotext) return;
    if (raise)
        raise_window(infoWindow);
    else if (!XtIsManaged(infoWindow))
        return;
    fill_info_window(text, text == hdf5header.c_str());
}

void show_header_text(int raise) {
    info_window_text(data_format == FMT_HDF5 ? hdf5header.c_str() : header_info.c_str(), raise);
}

void infoWindowClose(Widget, XtPointer, XtPointer) { close_window(infoWindow); }
