// Clicks on the spot list: add a spot at the nearby maximum, remove the nearest spot, or show
// its indices and position; after an edit the peak files are written again. Also the Find
// Peaks command, which runs the search with the Predictions window's parameters and reads its
// result back as the spot list.
#include "features/features.hpp"

#include <cmath>
#include <new>

namespace {

void empty_field(Widget field) {
    // Does nothing when running standalone, without the hook, or for a field that was not created.
    if (!standalone && field_set_hook && field) field_set_hook(field, "");
}

} // namespace

// Finds the highest pixel in the 7 x 7 square around (x, y), leaving out parts beyond the image.
// Equal maxima are averaged with whole-number division: two at x = 10 and x = 13 give 11. If the
// square misses the image entirely, the clicked point comes back.
void peak_max_old(const int32_t *data, int width, int height, int x, int y, int *px, int *py) {
    long sx = x, sy = y, n = 1;
    int32_t best = -10000;
    for (int j = y - 3; j <= y + 3; j++) {
        if (j < 0 || j >= height) continue;
        for (int i = x - 3; i <= x + 3; i++) {
            if (i < 0 || i >= width) continue;
            // The index is computed in size_t so that a large image cannot overflow int.
            const int32_t v = data[size_t(j) * size_t(width) + size_t(i)];
            if (v > best) {
                best = v;
                sx = i;
                sy = j;
                n = 1;
            } else if (v == best) {
                sx += i;
                sy += j;
                n++;
            }
        }
    }
    *px = static_cast<int>(sx / n);
    *py = static_cast<int>(sy / n);
}

// Handles a click at image pixel (x, y) by hkl_spot_mode: 1 adds a spot, 2 removes the nearest, 3
// only shows it. Returns the entry's index, or -1 when nothing was done. Spots must be loaded and
// shown, so a first spot cannot be added to an empty list.
int find_reflection(int x, int y) {
    spot_list &list = reflection;
    const int count = std::min<int>(list.count, static_cast<int>(list.entries.size()));
    if (count < 1 || show_predictions != 1 || predictions_loaded != 1) return -1;
    if (hkl_spot_mode == 1) {
        if (!data_ptr || image_width <= 0 || image_height <= 0) return -1;
        int px = x, py = y;
        peak_max_old(data_ptr, image_width, image_height, x, y, &px, &py);
        // The search for the maximum gives a whole pixel; cmass then refines it from there, and
        // the fractional result is what gets stored.
        double cx = px, cy = py;
        cmass(data_ptr, image_width, image_height, px, py, &cx, &cy, 7, 7);
        // The distance test uses the rounded centre: (100.4, 200.7) is compared as (100, 201).
        const double rx = static_cast<int>(cx + 0.5), ry = static_cast<int>(cy + 0.5);
        double nearest = 1e300;
        for (int i = 0; i < count; i++) {
            const spot_entry &e = list.entries[size_t(i)];
            nearest = std::min(nearest, std::hypot(e.x - rx, e.y - ry));
        }
        // A spot less than 2 pixels away counts as the same one, so clicking a peak twice does not
        // list it twice.
        if (nearest < 2) return -1;
        if (count >= static_cast<int>(list.entries.size())) {
            try {
                list.entries.resize(size_t(count) + SPOT_CHUNK);
            } catch (const std::bad_alloc &) {
                say("%s", "Not enough memory for all reflections.\n");
                return count;
            }
        }
        // Taken after the resize, which can move the entries and would leave an earlier reference
        // dangling. The slot is reset before the position goes in, so nothing from a former use
        // remains.
        spot_entry &e = list.entries[size_t(count)];
        e = spot_entry{};
        e.x = static_cast<float>(cx);
        e.y = static_cast<float>(cy);
        // The count goes up before the hooks run, so that the list already includes the new spot
        // when they draw it.
        list.count = count + 1;
        if (spots_draw_hook) spots_draw_hook(count);
        if (spots_magnify_hook) spots_magnify_hook(MAGNIFY_PANNED, MAGNIFY_PANNED, 0, 0, 0);
        if (spots_readout_hook) spots_readout_hook();
        (void)update_peaks_file();
        return count;
    }
    if (hkl_spot_mode != 2 && hkl_spot_mode != 3) {
        say("%s", "find_reflection: Bad data\n");
        return -1;
    }
    double nearest = 1000000;
    int index = -1;
    for (int i = 0; i < count; i++) {
        const spot_entry &e = list.entries[size_t(i)];
        const double d = std::sqrt((e.x - double(x)) * (e.x - double(x)) +
                                   (e.y - double(y)) * (e.y - double(y)));
        // The strict comparison keeps the first of several spots at equal distance.
        if (d < nearest) {
            nearest = d;
            index = i;
        }
    }
    // A click more than 10 pixels from its nearest spot selects nothing, and the fields are
    // emptied so they don't show an earlier spot.
    if (index < 0 || nearest > 10) {
        for (Widget f : {spot_fields.h, spot_fields.k, spot_fields.l, spot_fields.x, spot_fields.y})
            empty_field(f);
        return -1;
    }
    spot_entry &e = list.entries[size_t(index)];
    TextFieldSetInt(spot_fields.h, e.h);
    TextFieldSetInt(spot_fields.k, e.k);
    TextFieldSetInt(spot_fields.l, e.l);
    double sx = e.x, sy = e.y;
    // Converts only the copies for display; the entry stays in pixels.
    if (hkl_pixel_mode != 1) ryzo_to_mm(&sx, &sy, e.x, e.y);
    TextFieldSetFloat(spot_fields.x, sx);
    TextFieldSetFloat(spot_fields.y, sy);
    if (hkl_spot_mode == 2) {
        // The entry stays in its slot with its position marked unset, so the count and the other
        // spots' indices do not change. The fields were filled beforehand and still show the
        // removed spot.
        e.x = e.y = NOT_SET;
        if (image_up) {
            if (spots_redisplay_hook) spots_redisplay_hook();
            if (spots_magnify_hook) spots_magnify_hook(MAGNIFY_AT_LAST, MAGNIFY_AT_LAST, 0, 0, 1);
            if (spots_readout_hook) spots_readout_hook();
        }
        (void)update_peaks_file();
    }
    return index;
}

void ryzo_peak_search() {
    busylabel(spot_fields.busy, 1);
    DPSMaxSpots = TextFieldGetInt(spot_fields.max_spots);
    DPSMinSigma = TextFieldGetFloat(spot_fields.min_isigma);
    // Saturating keeps a huge typed spacing within int range.
    DPSSpotSpacing = saturate_to_int32(TextFieldGetFloat(spot_fields.min_spacing));
    if (data_ptr && image_width > 0 && image_height > 0)
        (void)dps_peaksearch(data_ptr, image_width, image_height, DPSMaxSpots, DPSSpotSpacing,
                             DPSMinSigma);
    // The spots come back through a file, and its name and the reader's mode must agree: 0 for the
    // x-y list, 1 for the peak file with its header line and y before x.
    const char *file = peaks_ryz == 1 ? "peaks.ryz" : "peaks.file";
    if (load_predictions_ryz(file, &reflection, peaks_ryz == 1 ? 0 : 1) == -1) {
        say("Problems with peak search file: %s\n", file);
        busylabel(spot_fields.busy, 0);
    }
    if (reflection.count >= 1) {
        char line[64];
        snprintf(line, sizeof line, "%d Peaks", reflection.count);
        text(line);
        // Turns the display on even when dont_turn_predictions_on is 1, a setting that stops
        // spots_loaded from doing so.
        if (spots_toggle_on_hook) spots_toggle_on_hook();
        show_predictions = 1;
    }
    busylabel(spot_fields.busy, 0);
}
