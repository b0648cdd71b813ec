// Forgetting the windows: every hook to the windows goes back to null, the exit hook stays.
#include "core/core.hpp"
#include "features/features.hpp"
#include "formats/formats.hpp"
#include "render/render.hpp"

#include <gtest/gtest.h>

namespace {

void never_called() {}

// Every hook by which core, features, render and formats reach the windows.
template <class Visit> void each_window_hook(Visit visit) {
    visit(text_log_hook);
    visit(busy_hook);
    visit(raise_hook);
    visit(lower_hook);
    visit(field_set_hook);
    visit(field_get_hook);
    visit(slab_labels_hook);
    visit(twotheta_field_hook);
    visit(twotheta_axis_hook);
    visit(ovf_field_hook);
    visit(load_image_file_hook);
    visit(cmass_box_hook);
    visit(load_window_hook);
    visit(group_frame_hook);
    visit(info_text_hook);
    visit(peak_switches_hook);
    visit(spots_redisplay_hook);
    visit(spots_toggle_on_hook);
    visit(spots_draw_hook);
    visit(spots_magnify_hook);
    visit(spots_readout_hook);
    visit(spots_beam_cross_hook);
    visit(contrast_shown_hook);
    visit(compose_pixel_hook);
    visit(slabs_field_hook);
}

// A non-null value of the hook's type; never called.
template <class F> void plant(F *&hook) { hook = reinterpret_cast<F *>(&never_called); }

TEST(forget_window_hooks, clears_every_window_hook_and_keeps_the_exit_hook) {
    each_window_hook([](auto &hook) { plant(hook); });
    plant(exit_hook);
    forget_window_hooks();
    int left = 0;
    each_window_hook([&](auto &hook) { left += hook != nullptr; });
    EXPECT_EQ(left, 0);
    EXPECT_NE(exit_hook, nullptr);
    exit_hook = nullptr;
}

} // namespace
