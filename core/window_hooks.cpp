// Forgetting the windows: every hook by which core, features, render and formats reach the
// viewer's windows set back to null, for a process that has none of them.
#include "core/core.hpp"
#include "features/features.hpp"
#include "formats/formats.hpp"
#include "render/render.hpp"

void forget_window_hooks() {
    text_log_hook = nullptr;
    busy_hook = nullptr;
    raise_hook = nullptr;
    lower_hook = nullptr;
    field_set_hook = nullptr;
    field_get_hook = nullptr;
    slab_labels_hook = nullptr;
    twotheta_field_hook = nullptr;
    twotheta_axis_hook = nullptr;
    ovf_field_hook = nullptr;
    load_image_file_hook = nullptr;
    cmass_box_hook = nullptr;
    load_window_hook = nullptr;
    group_frame_hook = nullptr;
    info_text_hook = nullptr;
    peak_switches_hook = nullptr;
    spots_redisplay_hook = nullptr;
    spots_toggle_on_hook = nullptr;
    spots_draw_hook = nullptr;
    spots_magnify_hook = nullptr;
    spots_readout_hook = nullptr;
    spots_beam_cross_hook = nullptr;
    contrast_shown_hook = nullptr;
    compose_pixel_hook = nullptr;
    slabs_field_hook = nullptr;
}
