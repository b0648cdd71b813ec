// Draws the caption bitmaps of the windows and writes them as C++ data (windows/caption_data.cpp
// and windows/caption_pixmaps.hpp). Run by tools/make_captions.sh under a private Xvfb; its
// output is committed and the build never runs it.
//
// Each caption is its label text drawn with the slot-0 interface font, the bold proportional
// 12-point face "-*-lucida-bold-r-*-*-*-120-75-75-*-*-iso8859-1" (Debian's xfonts-75dpi:
// -b&h-lucida-bold-r-normal-sans-12-120-75-75-p-79-iso8859-1), 13 rows high with the
// baseline on row 10, the text starting one column from the left edge.
//
// Licence of that font (/usr/share/doc/xfonts-75dpi/copyright, font-bh-75dpi): users are
// granted a nonexclusive, royalty-free licence to use it in individual and commercial
// software, provided these notices appear in the user documentation and in comments of the
// code that uses it (they are repeated in the generated file and in the README):
//   (c) Copyright 1989 Sun Microsystems, Inc. Sun design patents pending in the U.S. and
//   foreign countries. OPEN LOOK is a trademark of AT&T. Used by written permission of the
//   owners.
//   (c) Copyright Bigelow & Holmes 1986, 1985. Lucida is a registered trademark of Bigelow &
//   Holmes. Permission to use the Lucida trademark is hereby granted only in association with
//   the images and fonts described in this file.
// The glyph images are used unmodified.
#include "windows/caption_name.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct caption {
    const char *text;
    int peach_puff; // background: 1 Peach Puff (buttons, menu entries), 0 Papaya Whip
    int greyable;   // a greyed copy is made for insensitive widgets
};

// The 161 captions, in table order.
const caption captions[] = {
    {"  Ryzo", 1, 0},
    {"Apply", 1, 0},
    {"  Background", 1, 0},
    {"Background...", 1, 0},
    {"Close", 1, 0},
    {"  Control", 1, 0},
    {"Displayed", 1, 0},
    {"Exit...", 1, 0},
    {"Find Peaks", 1, 0},
    {"Histogram", 1, 0},
    {"  Histogram", 1, 0},
    {"  Image Header", 1, 0},
    {"Image Header...", 1, 0},
    {"  Line", 1, 0},
    {"List", 1, 0},
    {"Load", 1, 0},
    {"  Load", 1, 0},
    {"Load...", 1, 0},
    {"  Magnify", 1, 0},
    {"Original", 1, 0},
    {"  Predictions", 1, 0},
    {"Predictions...", 1, 0},
    {"  Properties", 1, 0},
    {"Properties...", 1, 0},
    {"  Save", 1, 0},
    {"Save...", 1, 0},
    {"  Settings", 1, 0},
    {"Settings...", 1, 0},
    {"Sort Alphabetically", 1, 0},
    {"Sort by Time", 1, 0},
    {"  Statistics", 1, 0},
    {"Statistics...", 1, 0},
    {"Auto ", 1, 0},
    {"Fix Contrast ", 1, 0},
    {"1 ", 0, 1},
    {"100%", 0, 0},
    {"16", 0, 1},
    {"2 ", 0, 1},
    {"25%", 0, 0},
    {"2-Theta", 0, 0},
    {"32", 0, 1},
    {"3-D", 0, 0},
    {"4 ", 0, 1},
    {"50%", 0, 0},
    {"64", 0, 1},
    {"8 ", 0, 1},
    {" Add Peaks", 0, 0},
    {"Ryzo", 0, 0},
    {"Apply to", 0, 0},
    {" Ascii", 0, 0},
    {"Auto", 0, 0},
    {"Automatic Peak Search", 0, 0},
    {"Average:", 0, 0},
    {"Avoid Zero Pixels:", 0, 0},
    {"Background", 0, 0},
    {"Background Calculation", 0, 1},
    {"Background File", 0, 1},
    {"Beam Center", 0, 0},
    {" Binary", 0, 1},
    {"Box Size:", 0, 0},
    {" Calculate", 0, 1},
    {"Center of Mass:", 0, 0},
    {"Colormap", 0, 0},
    {"Directory:", 0, 1},
    {"Display", 0, 0},
    {"Distance:", 0, 0},
    {"Divide", 0, 0},
    {"Dots", 0, 0},
    {"Edit", 0, 0},
    {"Fast Peak Search:", 0, 0},
    {"File", 0, 0},
    {" File", 0, 1},
    {"File:", 0, 1},
    {"Fix", 0, 0},
    {"Fix Contrast", 0, 0},
    {"Format", 0, 0},
    {"Gray", 0, 0},
    {"Heat", 0, 0},
    {"Help", 0, 0},
    {"Horiz.", 0, 0},
    {"H:", 0, 0},
    {"Ignore Ice Rings:", 0, 0},
    {"Image", 0, 0},
    {" Image", 0, 0},
    {"Interpolation:", 0, 0},
    {"Invert", 0, 0},
    {" Jpeg", 0, 0},
    {" Tiff", 0, 0},
    {"K:", 0, 0},
    {"Line", 0, 0},
    {" Line", 0, 0},
    {"Linear", 0, 0},
    {"Local", 0, 1},
    {"L:", 0, 0},
    {"Magnify", 0, 0},
    {" Magnify", 0, 0},
    {"Manual Peak Picking", 0, 0},
    {"Max", 0, 0},
    {"Max. # of Spots:", 0, 0},
    {"Min. I/Sigma:", 0, 0},
    {"Min. Spot Spacing:", 0, 0},
    {"mm", 0, 0},
    {"None", 0, 0},
    {"Number of Colors:", 0, 0},
    {"Off", 0, 0},
    {"On  ", 0, 0},
    {"Over Sampling:", 0, 0},
    {"Pattern:", 0, 0},
    {"Pixel", 0, 0},
    {"pixels", 0, 0},
    {"Pixels", 0, 0},
    {"Pixel Size:", 0, 0},
    {"Plot Mode:", 0, 0},
    {"Plot Type:", 0, 0},
    {" Postscript", 0, 0},
    {"Radial", 0, 1},
    {"Rainbow", 0, 0},
    {" Remove Peaks", 0, 0},
    {"Resolution Rings:", 0, 0},
    {"( A )", 0, 0},
    {"Scale", 0, 0},
    {"( deg )", 0, 0},
    {"Show Pixels >", 0, 0},
    {"Show Pixels <", 0, 0},
    {"Magnification", 0, 0},
    {"Show Predictions", 0, 0},
    {"( mm )", 0, 0},
    {"(Moving Average)", 0, 1},
    {"Source", 0, 1},
    {" Spot Info", 0, 0},
    {"Spot Info", 0, 0},
    {"(Symmetry about Beam Center)", 0, 1},
    {"Std. Deviation:", 0, 0},
    {"Subtract", 0, 0},
    {"Thickness:", 0, 0},
    {"Values", 0, 0},
    {"Vert.", 0, 0},
    {"View", 0, 0},
    {".", 0, 0},
    {"Wavelength:", 0, 0},
    {"Window", 0, 0},
    {"X", 0, 0},
    {"X:", 0, 0},
    {"Y:", 0, 0},
    {"%", 0, 0},
    {"Small Spots", 0, 0},
    {"Slab Combine:", 0, 0},
    {"Sum ", 0, 0},
    {"Avg ", 0, 0},
    {"Slab:", 0, 1},
    {"Slabs:", 0, 1},
    {"+Slabs", 0, 1},
    {"Stride:", 0, 1},
    {"Anchor1", 0, 0},
    {"Files:", 0, 0},
    {"Weak Data", 0, 0},
    {"Min:", 0, 0},
    {"Max:", 0, 0},
    {"Scale:", 0, 0},
    {"Log", 0, 0},
    {"Linear ", 0, 0},
};

constexpr const char *font_name = "-*-lucida-bold-r-*-*-*-120-75-75-*-*-iso8859-1";
constexpr int rows = 13, baseline = 10, left = 1;

// The caption's name, by the windows' own rule: "X", then the text through fixstring.
std::string caption_name(const char *text) {
    std::string name = std::string("X") + text;
    fixstring(name.data() + 1);
    return name;
}

std::string c_string(const char *text) {
    std::string s = "\"";
    for (const char *p = text; *p; p++) {
        if (*p == '"' || *p == '\\') s += '\\';
        s += *p;
    }
    return s + "\"";
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: make_captions caption_data.cpp caption_pixmaps.hpp\n");
        return 2;
    }
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        fprintf(stderr, "make_captions: no display\n");
        return 1;
    }
    XFontStruct *font = XLoadQueryFont(dpy, font_name);
    if (!font) {
        fprintf(stderr, "make_captions: font %s not found\n", font_name);
        return 1;
    }
    FILE *data = fopen(argv[1], "w");
    FILE *header = fopen(argv[2], "w");
    if (!data || !header) {
        perror("make_captions");
        return 1;
    }
    fprintf(data,
            "// The caption bitmaps: the label texts drawn with the slot-0 interface font by\n"
            "// tools/make_captions.cpp (run it again with tools/make_captions.sh; never edit).\n"
            "// Bits are stored as a negative: a set bit is background. Font notices:\n"
            "//   (c) Copyright 1989 Sun Microsystems, Inc. Sun design patents pending in the\n"
            "//   U.S. and foreign countries. OPEN LOOK is a trademark of AT&T. Used by\n"
            "//   written permission of the owners.\n"
            "//   (c) Copyright Bigelow & Holmes 1986, 1985. Lucida is a registered trademark\n"
            "//   of Bigelow & Holmes. Permission to use the Lucida trademark is hereby granted\n"
            "//   only in association with the images and fonts described in this file.\n"
            "#include \"windows/windows.hpp\"\n\n// clang-format off\n");
    fprintf(header,
            "// The caption pixmaps, one global per caption, made by init_xbm in caption mode.\n"
            "// Written by tools/make_captions.cpp; never edit.\n#pragma once\n\n"
            "#include <X11/Xlib.h>\n\n// clang-format off\n");
    const Window root = DefaultRootWindow(dpy);
    std::vector<std::string> entries;
    for (const caption &c : captions) {
        const int len = static_cast<int>(strlen(c.text));
        const int width = std::max(3, left + XTextWidth(font, c.text, len));
        Pixmap p = XCreatePixmap(dpy, root, static_cast<unsigned>(width), rows, 1);
        XGCValues values = {};
        values.font = font->fid;
        values.foreground = 0;
        GC gc = XCreateGC(dpy, p, GCFont | GCForeground, &values);
        XFillRectangle(dpy, p, gc, 0, 0, static_cast<unsigned>(width), rows);
        XSetForeground(dpy, gc, 1);
        XDrawString(dpy, p, gc, left, baseline, c.text, len);
        XImage *img = XGetImage(dpy, p, 0, 0, static_cast<unsigned>(width), rows, 1, XYPixmap);
        const std::string name = caption_name(c.text);
        fprintf(data, "static const unsigned char %s_bits[] = {", name.c_str());
        const int row_bytes = (width + 7) / 8;
        int count = 0;
        for (int y = 0; y < rows; y++)
            for (int b = 0; b < row_bytes; b++) {
                unsigned byte = 0;
                for (int k = 0; k < 8; k++) {
                    const int x = b * 8 + k;
                    const bool text = x < width && XGetPixel(img, x, y) != 0;
                    if (!text) byte |= 1u << k; // negative: background bits set
                }
                fprintf(data, "%s0x%02x",
                        count == 0 ? "\n    " : (count % 12 == 0 ? ",\n    " : ", "), byte);
                count++;
            }
        fprintf(data, "};\nPixmap %s_pixmap = 0;\n", name.c_str());
        fprintf(header, "extern Pixmap %s_pixmap;\n", name.c_str());
        char entry[512];
        snprintf(entry, sizeof entry, "    {%s, %d, %d, %s_bits, %d, %d, &%s_pixmap},",
                 c_string(name.c_str()).c_str(), width, rows, name.c_str(), c.peach_puff,
                 c.greyable, name.c_str());
        entries.push_back(entry);
        XDestroyImage(img);
        XFreeGC(dpy, gc);
        XFreePixmap(dpy, p);
    }
    fprintf(data, "\nconst label_bitmap label_bitmaps[] = {\n");
    for (const auto &e : entries)
        fprintf(data, "%s\n", e.c_str());
    fprintf(data, "};\nconst int label_bitmap_count = %zu;\n// clang-format on\n", entries.size());
    fprintf(header, "// clang-format on\n");
    fclose(data);
    fclose(header);
    XCloseDisplay(dpy);
    return 0;
}
