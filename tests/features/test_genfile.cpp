// Generate ".gen" files packed by python's struct: the frame's record, the axis conventions,
// classes, the layouts and broken files.
#include "spot_fixture.hpp"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// A python program writing run.gen: a header with P at byte 232, then per frame a record and
// its reflections (h, k, l, partial, code, u, v) in the new (or old) layout.
std::string gen_program(const std::string &frames, bool old = false, float p = 1.0f, int ccx = 0,
                        int ccy = 0, float omega = 0, float xtofra = 1) {
    return "import struct\n"
           "header = bytearray(720)\n"
           "struct.pack_into('<f', header, 232, " +
           std::to_string(p) +
           ")\n"
           "out = bytes(header)\n"
           "frames = [" +
           frames +
           "]\n"
           "for frame, nspot, refl in frames:\n"
           "    rec = bytearray(180)\n"
           "    struct.pack_into('<iii', rec, 0, frame, nspot, 0)\n"
           "    struct.pack_into('<iiff', rec, 24, " +
           std::to_string(ccx) + ", " + std::to_string(ccy) + ", " + std::to_string(omega) + ", " +
           std::to_string(xtofra) +
           ")\n"
           "    out += bytes(rec)\n"
           "    for h, k, l, partial, code, u, v in refl:\n"
           "        r = bytearray(36)\n" +
           (old ? "        struct.pack_into('<hhhbbhh', r, 0, h, k, l, code, partial, u, v)\n"
                : "        struct.pack_into('<hhhhhhh', r, 0, h, k, l, partial, u, v, code)\n") +
           "        out += bytes(r)\n"
           "open('run.gen', 'wb').write(out)\n";
}

class genfiles : public spot_files {
  protected:
    void SetUp() override {
        spot_files::SetUp();
        snprintf(image_filename, sizeof image_filename, "%s", "/data/x_012.img");
        beam_x_pixels = 500;
        beam_y_pixels = 400;
        spindle_hor = 1;
        spindle_rot_clock = 1;
        oldgen = 0;
        data_format = FMT_SMV;
    }
    int load(std::string *err = nullptr) {
        CaptureStderr();
        int n = load_prediction_file("run.gen");
        std::string e = GetCapturedStderr();
        if (err) *err = e;
        return n;
    }
};

TEST_F(genfiles, frame_record_classes_and_summary) {
    // Frame 11 comes first with reflections that must be passed over.
    python(gen_program("(11, 2, [(5,5,5,0,0,9,9), (5,5,5,0,0,9,9)]),"
                       "(12, 6, [(1,2,3,0,0,0,0), (1,1,1,1,0,10,0), (2,2,2,0,2,0,20),"
                       "        (3,3,3,0,3,-5,0), (4,4,4,0,1,1,1), (6,6,6,0,4,1,1)])"));
    std::string err;
    EXPECT_EQ(load(&err), 4);
    EXPECT_NE(err.find("4 spots. (1 full, 1 partial, 1 overlap, 1 too wide)\n"
                       "Blue: fulls, Yellow: partials, Red: overlaps\nGreen: too wide in phi.\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(prediction_format, 5);
    EXPECT_EQ(reflection.raster_width, 7);
    const int types[4] = {0, 1, 2, 3};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(at(i).type, types[i]) << i;
    // Default conventions: matrix (1, 0, 0, 1), x = v + beam x, y = u + beam y.
    EXPECT_FLOAT_EQ(at(0).x, 500);
    EXPECT_FLOAT_EQ(at(0).y, 400);
    EXPECT_FLOAT_EQ(at(1).x, 500);
    EXPECT_FLOAT_EQ(at(1).y, 410);
    EXPECT_FLOAT_EQ(at(2).x, 520);
    EXPECT_FLOAT_EQ(at(3).y, 395);
    EXPECT_EQ(at(0).h, 1);
    EXPECT_EQ(at(3).l, 3);
}

TEST_F(genfiles, scale_offsets_rotation_and_conventions) {
    // P = 2 halves positions; ccx is subtracted along G, ccy added along H; xtofra scales.
    python(gen_program("(12, 1, [(1,2,3,0,0,10,20)])", false, 2.0f, 4, 6, 0, 2));
    EXPECT_EQ(load(), 1);
    EXPECT_FLOAT_EQ(at(0).x, 500 + (20 - 4) * 2 / 2.0f);
    EXPECT_FLOAT_EQ(at(0).y, 400 + (10 + 6) * 2 / 2.0f);
    // A quarter turn: G = u, H = -v.
    python(gen_program("(12, 1, [(1,2,3,0,0,10,20)])", false, 1.0f, 0, 0, 90));
    EXPECT_EQ(load(), 1);
    EXPECT_NEAR(at(0).x, 510, 1e-3);
    EXPECT_NEAR(at(0).y, 380, 1e-3);
    // Lower-right origin, counterclockwise: (1, 0, 0, 1) as in the table.
    scan_origin_px = 4;
    spindle_rot_clock = 0;
    python(gen_program("(12, 1, [(1,2,3,0,0,10,20)])"));
    EXPECT_EQ(load(), 1);
    EXPECT_FLOAT_EQ(at(0).x, 520);
    EXPECT_FLOAT_EQ(at(0).y, 410);
    // Upper left, fast direction vertical, spindle vertical, clockwise: -(-1, 0, 0, 1).
    scan_origin_px = 1;
    fast_scan_px = 0;
    spindle_hor = 0;
    spindle_rot_clock = 1;
    EXPECT_EQ(load(), 1);
    EXPECT_FLOAT_EQ(at(0).x, 520);
    EXPECT_FLOAT_EQ(at(0).y, 390);
}

TEST_F(genfiles, old_layout_is_recognised) {
    // Old when every record is kept in the old reading but not in the new one: byte 12 (the
    // new layout's class code, unused by the old) of the first record is made 4.
    python(gen_program("(12, 2, [(1,2,3,0,0,10,20), (2,3,4,1,0,5,5)])", true));
    python("d = bytearray(open('run.gen','rb').read())\n"
           "d[720 + 180 + 12] = 4\n"
           "open('run.gen','wb').write(bytes(d))\n");
    EXPECT_EQ(load(), 2);
    EXPECT_EQ(at(1).type, 1); // the old layout's partial flag at byte 7
    EXPECT_FLOAT_EQ(at(0).x, 520);
    oldgen = 2; // forced new layout: the patched record is dropped
    EXPECT_EQ(load(), 1);
}

TEST_F(genfiles, broken_and_ending_records) {
    const struct {
        const char *what;
        std::string program;
        int count;
        const char *message;
    } cases[] = {
        {"no record for the frame", gen_program("(11, 1, [(1,2,3,0,0,0,0)])"), 0,
         "ryzo: load_pred_file: read error.\n"},
        {"negative count to skip", gen_program("(11, -1, []), (12, 1, [(1,2,3,0,0,0,0)])"), 0,
         "ryzo: load_pred_file: read error.\n"},
        {"empty record", gen_program("(12, 0, [])"), 0, "warning: 0 reflections in genfile\n"},
        {"short header", "open('run.gen','wb').write(b'x' * 100)\n", 0,
         "ryzo: load_genfile: read error.\n"},
        {"h of 999 ends the load",
         gen_program("(12, 3, [(1,2,3,0,0,0,0), (999,0,0,0,0,0,0),"
                     " (4,5,6,0,0,0,0)])"),
         1, nullptr},
        {"short reflections", gen_program("(12, 5, [(1,2,3,0,0,0,0)])"), 1,
         "ryzo: load_pred_file: read error.\n"},
    };
    for (const auto &c : cases) {
        python(c.program);
        std::string err;
        EXPECT_EQ(load(&err), c.count) << c.what;
        if (c.message) {
            EXPECT_NE(err.find(c.message), std::string::npos) << c.what << err;
        } else {
            EXPECT_EQ(err.find(" spots. ("), std::string::npos) << c.what;
        }
    }
}

TEST_F(genfiles, reflections_beyond_the_cap_are_not_kept) {
    spot_cap = 2;
    python(gen_program("(12, 3, [(1,2,3,0,0,0,0), (4,5,6,0,0,0,0), (7,8,9,0,0,0,0)])"));
    std::string err;
    const int n = load(&err);
    spot_cap = MAX_SPOTS;
    EXPECT_EQ(n, 2);
    EXPECT_NE(err.find("ryzo: a spot list holds at most 2 spots; the rest are not read\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(at(1).h, 4);
}

} // namespace
