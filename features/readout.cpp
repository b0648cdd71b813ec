// The pixel read-out's texts and places, without X: value, I/sigma and resolution; the
// position in millimetres and in the user's pixel frame; and which characters change between
// two read-outs.
#include "features/features.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

void readout_texts(readout_lines &out, int x, int y, int value, double isigma, double resolution,
                   int outlined) {
    const float s = static_cast<float>(isigma), r = static_cast<float>(resolution);
    // The sigma loses its decimal only when it is at least 10 and the value has six digits or
    // more: 123456 with 12.3 gives "[12]", while 99999 keeps "[12.3]".
    const bool whole = s >= 10 && value > 99999;
    const char *format = outlined ? (whole ? "I: %d [%1.0f], %1.2f^A" : "I: %d [%1.1f], %1.2f^A")
                                  : (whole ? "I: %d [%1.0f], %1.2f A" : "I: %d [%1.1f], %1.2f A");
    snprintf(out.text[0], sizeof out.text[0], format, value, static_cast<double>(s),
             static_cast<double>(r));
    double xmm = 0, ymm = 0;
    ryzo_to_mm(&xmm, &ymm, x, y);
    snprintf(out.text[1], sizeof out.text[1], "   Mm: %1.1f,%1.1f", xmm, ymm);
    const int W = image_width, H = image_height;
    int px = 0, py = 0;
    // Mirroring counts from the far edge, so with W = 100 an x of 10 becomes 89. An origin outside
    // 1 to 4 leaves both at 0.
    switch (scan_origin_px) {
    case 1:
        px = x, py = y;
        break;
    case 2:
        px = W - 1 - x, py = y;
        break;
    case 3:
        px = x, py = H - 1 - y;
        break;
    case 4:
        px = W - 1 - x, py = H - 1 - y;
        break;
    default:
        break;
    }
    // Swapping comes after mirroring, because W belongs to x and H to y.
    if (fast_scan_px != 1) std::swap(px, py);
    snprintf(out.text[2], sizeof out.text[2], "Pixel: %d,%d", px, py);
}

void readout_places(readout_lines &out, const readout_metrics &m, int pixmap_x, int pixmap_y,
                    int pixmap_w, int pixmap_h, int window_h) {
    const int a = m.ascent, x0 = 5 - pixmap_x;
    const int widths[3] = {m.w1, m.w2, m.w3};
    // The outer max wins, so a text too wide for the pixmap still starts at 5 and overruns on the
    // right.
    for (int i = 0; i < 3; i++)
        out.x[i] = std::max(std::min(x0, pixmap_w - widths[i] - 10), 5);
    out.y[0] = std::max(std::min(a - pixmap_y, pixmap_h - 10), a + 10);
    out.y[1] = std::max(std::min(static_cast<int>(window_h - 3.5 * a - pixmap_y), pixmap_h - 2 * a),
                        a + 10);
    const int line3 = window_h - 2 * a - pixmap_y;
    out.y[2] = std::max(std::min(line3, pixmap_h - 2 * a), a + 10);
    // Once the pixmap's bottom limits line three, line two is placed again to stay 1.5 ascents
    // above it: ascent 12 and height 200 give 176 and 158.
    if (line3 > pixmap_h - 2 * a) out.y[1] = std::max(static_cast<int>(pixmap_h - 3.5 * a), a + 10);
}

// From "I: 12" to "I: 15", erase gets only the 2 and draw only the 5, each in its old column. Both
// buffers need size bytes, and size must be at least 1 or size - 1 wraps.
void readout_changes(const char *old_text, const char *new_text, char *erase, char *draw,
                     size_t size) {
    const size_t no = strnlen(old_text, size - 1), nn = strnlen(new_text, size - 1);
    const size_t n = std::max(no, nn);
    for (size_t i = 0; i < n; i++) {
        const char o = i < no ? old_text[i] : ' ', c = i < nn ? new_text[i] : ' ';
        if (i < no && i < nn && o == c) {
            // An unchanged '^' stays in both strings instead of turning into a blank.
            erase[i] = draw[i] = c == '^' ? '^' : ' ';
        } else {
            erase[i] = i < no ? o : ' ';
            draw[i] = i < nn ? c : ' ';
        }
    }
    erase[n] = draw[n] = '\0';
}
