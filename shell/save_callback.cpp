// The Save window's Apply: the Image, Magnify or Line window as ASCII, Binary (SMV),
// PostScript, TIFF or JPEG, into a new file. The choice is checked and the picture read back
// before anything is created; a write that fails removes the new file and says so.
#include "shell/shell.hpp"

#include <unistd.h>

#include <cmath>
#include <functional>

namespace {

// The Magnify region: box_dx x box_dy image pixels centred on mag_xpos, mag_ypos.
struct region {
    int x, y, width, height;
};
region magnify_region() { return {mag_xpos - box_dx / 2, mag_ypos - box_dy / 2, box_dx, box_dy}; }

// Region values cut from the image (pixels outside it are 0).
std::vector<int32_t> region_values(const region &r) {
    std::vector<int32_t> v((size_t)std::max(r.width, 0) * std::max(r.height, 0));
    if (!v.empty())
        icut(mar.idata.data(), image_width, image_height, v.data(), r.width, r.height, r.x, r.y);
    return v;
}

// Reads the chosen window's picture back: the Image window's scaled picture (no margin), or
// the whole Magnify or Line drawing area.
int window_picture_of(int window, window_picture &pic) {
    if (window == 0) {
        const float s = (float)scale_factor;
        const int w = (int)std::nearbyint((float)image_width * s);
        const int h = (int)std::nearbyint((float)image_height * s);
        return read_window_picture(image_dA_drawable, image_xpos, image_ypos, w, h, pic);
    }
    if (window == 1) {
        const Drawable d =
            magnify_display == 4 && use_gl ? (Drawable)magnify_dA_window : magnify_dA_drawable;
        return read_window_picture(d, 0, 0, magnifyWindow_width, magnifyWindow_height, pic);
    }
    return read_window_picture(line_dA_drawable, 0, 0, lineWindow_width, lineWindow_height, pic);
}

// What a save writes into its new file; 1, or -1 when it failed (already reported).
using save_writer = std::function<int(FILE *fp, const std::string &path)>;

// Builds the writer for the window and format, refusing what it cannot write before a file
// exists. Null after a message.
save_writer writer_for(int window, int format) {
    if (format == 0) {
        if (window == 0)
            return [](FILE *fp, const std::string &path) {
                return write_ascii_data(path.c_str(), fp, mar);
            };
        if (window == 1) {
            const region r = magnify_region();
            if ((int64_t)r.width * r.height < 1) {
                text("ryzo: the Magnify region is empty; nothing saved");
                return nullptr;
            }
            return [r](FILE *fp, const std::string &) {
                std::vector<int32_t> v = region_values(r);
                return write_ascii_values(fp, v.data(), r.width, r.height);
            };
        }
        if (linewindowstatus == 2 || linewindowstatus == 3) {
            if (rb_mode != 4 && rb_mode != 0 && rb_mode != 1 && rb_mode != 3) {
                say("Bad rb_mode: %d\n", rb_mode);
                return nullptr;
            }
            return [](FILE *fp, const std::string &) {
                return write_ascii_profile(fp, rb_mode, image_filename, line_struct);
            };
        }
        return [](FILE *fp, const std::string &) {
            return write_ascii_histogram(fp, image_filename, hist_data, hist_offset, hist_factor);
        };
    }
    if (format == 1)
        return [](FILE *fp, const std::string &path) {
            if (data_format != FMT_SMV) make_smv_header();
            return write_smv_data(path.c_str(), fp, mar); // closes fp
        };
    if (format == 3 && tiff32 && window != 2) {
        if (window == 0)
            return [](FILE *fp, const std::string &path) {
                return tiffout_standalone32(mar.idata.data(), image_width, image_height,
                                            path.c_str(), fileno(fp));
            };
        const region r = magnify_region();
        return [r](FILE *fp, const std::string &path) {
            std::vector<int32_t> v = region_values(r);
            return tiffout_standalone32(v.data(), r.width, r.height, path.c_str(), fileno(fp));
        };
    }
    auto pic = std::make_shared<window_picture>();
    if (window_picture_of(window, *pic) != 1) return nullptr;
    auto table = std::make_shared<std::vector<color_cell>>(PIXEL_RGB_ENTRIES);
    if (!readonly_visual) setup_ps_colors(table->data());
    if (format == 2)
        return [pic, table](FILE *fp, const std::string &) {
            return psout(*pic, table->data(), fp, image_filename) == 0 ? 1 : -1;
        };
    if (format == 3)
        return [pic, table](FILE *fp, const std::string &path) {
            return tiffout(*pic, table->data(), path.c_str(), fileno(fp));
        };
    return [pic, table](FILE *fp, const std::string &path) {
        return write_jpeg_data(*pic, table->data(), path.c_str(), fp);
    };
}

} // namespace

void savefile_Callback(Widget, XtPointer, XtPointer) {
    if (!image_up) return;
    if (save_choice_ok(save_window, save_format) != 1) return;
    std::string path;
    if (build_save_path(field_text(savedir_textField).c_str(),
                        field_text(savefile_textField).c_str(), path) != 1)
        return;
    save_writer write = writer_for(save_window, save_format);
    if (!write) return;
    FILE *fp = open_new_output(path);
    if (!fp) return;
    busylabel(ryzoworking_text, 1);
    int rc = write(fp, path);
    if (save_format != 1 && fclose(fp) != 0) rc = -1; // the SMV writer closes its own
    if (rc != 1) {
        unlink(path.c_str());
        snprintf(buf, sizeof buf, "ryzo: could not write %s; the file was removed", path.c_str());
        text(buf);
    }
    busylabel(ryzoworking_text, 0);
}
