// The colour bar of the Control window: the colour map as an 80 x 187 bar, highest index at
// the top, with green tick labels of the contrast window on a linear or logarithmic axis.
#include "render/render_x.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

// Paints the colour bar with its tick labels, and loads the font for them. draw_colorscale drives
// the work: it gets the font from init_fonts on its first drawing, fills colour strips from the
// top down, then has vscale_color write the labels over them through the same graphics context.
// init_fonts goes from the requested name to a widened pattern and then to "fixed", and calls
// end_run when that fails too, rather than returning null.
XFontStruct *init_fonts(const char *name) {
    if (!name) {
        XFontStruct *f = XLoadQueryFont(display, "*courier-medium-r-*-10-*");
        if (!f) f = XLoadQueryFont(display, "fixed");
        if (!f) end_run(255);
        return f;
    }
    if (XFontStruct *f = XLoadQueryFont(display, name)) return f;
    char tried[256];
    snprintf(tried, sizeof tried, "%s", name);
    const struct {
        const char *prefix, *replacement, *message;
    } fallbacks[] = {
        {"*courier", "*", "ryzo: Unable to open font \"%s\", trying \"%s\"...\n"},
        {"-*-lucidatypewriter", "-*-*", "ryzo: unable to open Font \"%s\", trying \"%s\"...\n"}};
    for (const auto &fb : fallbacks) {
        if (strncmp(name, fb.prefix, strlen(fb.prefix)) != 0) continue;
        std::string renamed = name;
        // Each occurrence is replaced, not just the leading one, and the search resumes past the
        // inserted text: "*courier-bold-r-*-14-*" becomes "*-bold-r-*-14-*".
        for (size_t p = renamed.find(fb.prefix); p != std::string::npos;
             p = renamed.find(fb.prefix, p + strlen(fb.replacement)))
            renamed.replace(p, strlen(fb.prefix), fb.replacement);
        if (debug) say(fb.message, name, renamed.c_str());
        snprintf(tried, sizeof tried, "%s", renamed.c_str());
        if (XFontStruct *f = XLoadQueryFont(display, tried)) return f;
        break;
    }
    say("ryzo: Unable to open Font \"%s\", trying \"fixed\"....\n", tried);
    if (XFontStruct *f = XLoadQueryFont(display, "fixed")) return f;
    say("ryzo: Unable To Open font \"fixed\".\n");
    end_run(255);
}

// p = 10^trunc(log10 |s|), the power of ten of a value's leading digit.
static double leading_power(double s) {
    // The exponent is cut toward zero: 250 gives 100, but 0.05 gives 0.1. Zero would give 0, so
    // callers test for it before they divide by the result.
    return std::pow(10.0, std::trunc(std::log10(std::fabs(s))));
}

// Rounded to one significant digit.
static double one_digit(double v) {
    // 347 has the power 100 and gives 300, while 350 gives 400; zero and negative values use the
    // power 1.
    const double p = leading_power(v <= 0 ? 1 : v);
    return std::trunc(std::trunc(v / p + 0.5) * p);
}

void vscale_color(Drawable d, GC gc, XFontStruct *font, int width, int height, int begin, int end,
                  int log) {
    if (begin == 0 && end == 0) return;
    XSetFont(display, gc, font->fid);
    XSetForeground(display, gc, greenpixel);
    const int h = height - 3, ascent = font->ascent;
    auto label = [&](const char *text, int y) {
        const int tw = XTextWidth(font, text, static_cast<int>(strlen(text)));
        const int x = static_cast<int>((width - 1 - tw) * 0.5 + 0.5);
        XDrawString(display, d, gc, x, y, text, static_cast<int>(strlen(text)));
    };
    char text[64];
    if (!log) {
        const double range = static_cast<double>(end) - begin;
        const double s = range / 10;
        double m = 1;
        if (s != 0) {
            const double p = leading_power(s);
            // The step is a tenth of the range rounded up in its leading digit, so a range of 250
            // gives s = 25, p = 10 and a step of 30.
            m = std::max(1.0, std::trunc(std::ceil(s / p) * p));
        }
        if (range > 50) m = std::max(m, 10.0);
        if (range > 10) m = std::max(m, 2.0);
        // A begin of 0 or more starts at a multiple of the step not below it: begin 5 with step 30
        // gives 34 / 30, rounded to 1, so the first label is 30.
        const double t = begin >= 0 ? (begin + m - 1) / m : (begin - m + 1) / m;
        double v = std::rint(t) * m;
        if (end == NOT_SET && std::trunc(t) * m == NOT_SET) return;
        if (end < v) return;
        for (; v <= end; v += m) {
            if (end >= -100000 && end <= 100000)
                snprintf(text, sizeof text, "%d", static_cast<int>(v));
            else
                snprintf(text, sizeof text, "%1.1e", v);
            // begin lies at the bottom and end at the top: 30 in 0..250 with h = 184 is 22 pixels
            // up. Equal limits leave no range to divide by, so their label goes to the middle.
            const int y = begin == end ? ascent / 2 + h - h / 2
                                       : ascent / 2 + h -
                                             static_cast<int>(std::rint((v - begin) * h / range));
            label(text, y);
        }
        return;
    }
    // Logarithms need positive limits, so both are raised to at least 1; sorting them lets a
    // reversed window be labelled too.
    const double b = std::max(begin, 1), e = std::max(end, 1);
    const double lo = std::min(b, e), hi = std::max(b, e);
    double low_label = one_digit(lo);
    if (low_label < 10) low_label = 10;
    if (hi == lo || hi == low_label) return;
    double v, q = 0, m = 0;
    const bool geometric = static_cast<long long>(hi) / static_cast<long long>(lo) >= 4;
    if (geometric) {
        v = low_label;
        // The factor is cut to a multiple of one half: 10 to 10000 gives 1000^(1/8) = 2.37, so 2.
        // The floor of 1.1 keeps the labels advancing.
        q = std::max(1.1, std::trunc(2 * std::pow(hi / low_label, 1.0 / 8)) * 0.5);
    } else {
        const double s = (hi - lo) / 10;
        m = s == 0 ? 1 : std::trunc(std::ceil(s / leading_power(s)) * leading_power(s));
        // A span of 1 gives s = 0.1 and a step cut to 0, with which the loop below would not end.
        if (m <= 0) return;
        if (hi - lo > 50) m = std::max(m, 10.0);
        v = std::ceil(lo / m) * m;
    }
    if (hi + 1 < v) return;
    for (; v <= hi + 1; v = geometric ? v * q : v + m) {
        // The label is placed by the rounded value it shows, not by v, so text and height agree.
        const double u = one_digit(v);
        snprintf(text, sizeof text, "%d", static_cast<int>(u));
        const int y = ascent / 2 + h -
                      static_cast<int>(std::rint(std::log10(u / lo) * h / std::log10(hi / lo)));
        label(text, y);
    }
}

void draw_colorscale() {
    if (debug) {
        say("In draw_colorscale ncolors=%d\n", ncolors);
    }
    // Tested before the static font, whose loading already needs the display.
    if (!display || !color_dA_drawable || !image_dA_gc) return;
    // The bar's font, loaded on the first drawing and kept for the run.
    static XFontStruct *font = init_fonts("*courier-bold-r-*-14-*");
    const int n = ncolors;
    const double step = 187.0 / n;
    // One pixel more than the rounded step, so neighbouring strips overlap and rounding leaves no
    // gaps.
    const int h = static_cast<int>(std::rint(step)) + 1;
    int previous_y = -1;
    for (int i = 0; i < n; i++) {
        const int y = static_cast<int>(std::rint(i * step));
        // With more than 187 colours several indices round to one row; the first, which is the
        // highest index, keeps it.
        if (y == previous_y) continue;
        previous_y = y;
        const int index = n - 1 - i;
        XSetForeground(display, image_dA_gc, readonly_visual ? colors[index].pixel : pixels[index]);
        XFillRectangle(display, color_dA_drawable, image_dA_gc, 0, y, 80, static_cast<unsigned>(h));
    }
    vscale_color(color_dA_drawable, image_dA_gc, font, 80, 187, hist_begin, hist_end, logscale);
    // The labels left the shared context green.
    XSetForeground(display, image_dA_gc, blackpixel);
}
