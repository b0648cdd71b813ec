// Writes the Line window's profiles of the shared detector frames to one binary file: for every
// radial, Q, circle and line profile of a fixed list (interpolations, over-samplings, band
// widths, centres inside and outside the image), the record's fields, its samples and their q.
// Built from two versions of the program, the two files must be byte for byte the same
// (bench/profile_samples_identical.sh). No display: the profiles are sampled, not plotted.
// Run: bench_profile_samples_x OUT [quick]
#include "shell/shell.hpp"

#include "bench/bench_inputs.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

FILE *out = nullptr;
long profiles = 0;

void dump(const char *what) {
    const int n = line_struct.n;
    const int head[7] = {n,
                         line_struct.x1,
                         line_struct.y1,
                         line_struct.x2,
                         line_struct.y2,
                         line_struct.width,
                         line_struct.interp};
    fwrite(what, 1, strlen(what) + 1, out);
    fwrite(head, sizeof head, 1, out);
    if (n > 0 && n <= (int)line_struct.data.size()) fwrite(line_struct.data.data(), 4, n, out);
    if (n > 0 && n <= (int)q2_line.size()) fwrite(q2_line.data(), 4, n, out);
    profiles++;
}

void frame(const std::string &path, bool quick) {
    if (load_data(path.c_str(), mar) != 1) return;
    image_width = mar.total_pixels_x;
    image_height = mar.total_pixels_y;
    if (!(pixelsize > 0)) pixelsize = 0.1;
    if (!(distance > 0)) distance = 200;
    if (!(wavelength > 0)) wavelength = 1;
    const double w = image_width, h = image_height, bx = beam_x_pixels, by = beam_y_pixels;
    const double far = std::max({std::hypot(bx, by), std::hypot(w - bx, by), std::hypot(bx, h - by),
                                 std::hypot(w - bx, h - by)});
    const double centres[][2] = {{bx, by}, {w * 0.3 + 0.25, h * 0.6 + 0.5}, {-40.5, h / 2}};
    for (int interp = 0; interp < 3; interp++) {
        lineinterp = interp;
        for (const int sample : {1, 2, 8}) {
            for (const int width : {1, 3, 40}) {
                linewidth = width;
                // The full radius for the cheap ones, shorter ones where the direct form is slow.
                const double cost = (interp == 2 ? 10 : 1) * sample * sample * (width / 2 + 1);
                const double rmax = std::min(far, (quick ? 600 : 2000) / std::sqrt(cost));
                for (const auto &c : centres) {
                    // Q mode changes the plot's axis only: one in each group is drawn so.
                    q_mode = width == 3;
                    draw_radius(sample, 0, c[0], c[1], std::floor(rmax));
                    dump(q_mode ? "q" : "radial");
                    q_mode = 0;
                    for (const double r : {5.0, 173.4, far * 0.7})
                        if (cost * r < (quick ? 2e4 : 2e5)) {
                            draw_circle(sample, 0, c[0], c[1], r);
                            dump("circle");
                        }
                    draw_line(width, sample, 0, c[0], c[1], w - 3.5, 2.25);
                    dump("line");
                    draw_line(width, sample, 0, 0, c[1], w - 1, c[1]);
                    dump("row");
                }
            }
        }
        // Bands wider than the image.
        linewidth = 5000;
        draw_line(5000, 1, 0, 10, 20, w - 10, h - 30);
        dump("wide line");
        draw_circle(1, 0, bx, by, 50);
        dump("wide circle");
    }
    linewidth = 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s OUT [quick]\n", argv[0]);
        return 2;
    }
    const bool quick = argc > 2 && strcmp(argv[2], "quick") == 0;
    standalone = 1;
    out = fopen(argv[1], "wb");
    if (!out) return 1;
    const std::string pilatus = pilatus_frame();
    for (const std::string &path :
         {(shared_data_dir() / "timepix_512.img").string(),
          (shared_data_dir() / "fit2d_uncompressed.cbf").string(),
          (shared_data_dir() / "pilatus300k.edf").string(), pilatus}) {
        if (path.empty() || access(path.c_str(), R_OK) != 0) continue;
        fprintf(stderr, "profiles of %s\n", path.c_str());
        frame(path, quick);
    }
    if (!pilatus.empty()) std::remove(pilatus.c_str());
    printf("%ld profiles\n", profiles);
    return fclose(out) == 0 ? 0 : 1;
}
