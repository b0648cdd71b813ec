// Generate ".gen" prediction files: a 720-byte header (a float at byte 232 divides the
// positions), then for every image a 180-byte record (frame, reflection count, full count,
// offsets, rotation, scale) followed by its 36-byte reflection records, in a new layout (class
// code at byte 12, 16-bit partial flag at 6) or an old one (8-bit class code at 6, flag at 7).
// Numbers are read as stored, without byte swapping.
#include "features/features.hpp"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// Turns the stored predictions for one image into screen-ready entries appended to a spot list.
// load_genfile walks the image records until one has the frame number taken from image_filename,
// settles the reflection layout, then decodes, filters, rotates and scales that record's
// reflections. The stream position carries state between the steps: isoldgen must start at the
// first reflection and puts the stream back there, so the real pass reads the same bytes again.
// Both passes share decode, so a layout is judged by the rules it is later read with.
constexpr size_t HEADER_BYTES = 720, RECORD_BYTES = 180, REFLECTION_BYTES = 36;

// Copying through memcpy lets a value sit at an unaligned offset. Nothing checks bounds: offset
// plus sizeof(T) must stay within the buffer.
template <typename T> T field(const unsigned char *bytes, size_t offset) {
    T v;
    memcpy(&v, bytes + offset, sizeof v);
    return v;
}

struct gen_reflection {
    int h, k, l;
    int partial; // partial flag
    int code;    // class code
    int u, v;
};

// Layout 1 is the old form; any other value selects the new one. The indices and u, v sit at the
// same offsets in both, so a wrong layout spoils only the class code and partial flag.
gen_reflection decode(const unsigned char *r, int layout) {
    gen_reflection g{};
    g.h = field<int16_t>(r, 0);
    g.k = field<int16_t>(r, 2);
    g.l = field<int16_t>(r, 4);
    g.u = field<int16_t>(r, 8);
    g.v = field<int16_t>(r, 10);
    if (layout == 1) {
        g.code = field<int8_t>(r, 6);
        g.partial = field<int8_t>(r, 7);
    } else {
        g.partial = field<int16_t>(r, 6);
        g.code = field<int16_t>(r, 12);
    }
    return g;
}

void read_error() { say("%s", "ryzo: load_pred_file: read error.\n"); }

// Counts the kept (class code not 1 or 4) and full records of nspot in one layout. 0 on a
// short read (reported).
int count_layout(FILE *fp, int nspot, int layout, int *kept, int *full) {
    *kept = *full = 0;
    unsigned char r[REFLECTION_BYTES];
    for (int i = 0; i < nspot; i++) {
        if (fread(r, 1, sizeof r, fp) != sizeof r) {
            // The counts gathered so far stay in *kept and *full, and isoldgen still compares
            // them.
            read_error();
            return 0;
        }
        gen_reflection g = decode(r, layout);
        if (g.code == 1 || g.code == 4) continue;
        (*kept)++;
        if (g.code != 2 && g.code != 3 && g.partial == 0) (*full)++;
    }
    return 1;
}

// The axis matrix (m00, m01, m10, m11) of the user's pixel convention and spindle.
void axis_matrix(double m[4]) {
    static const int table[4][4][4] = {
        {{-1, 0, 0, -1}, {0, 1, -1, 0}, {0, -1, -1, 0}, {-1, 0, 0, 1}},
        {{1, 0, 0, -1}, {0, -1, -1, 0}, {0, -1, 1, 0}, {-1, 0, 0, -1}},
        {{-1, 0, 0, 1}, {0, 1, 1, 0}, {0, 1, -1, 0}, {1, 0, 0, 1}},
        {{1, 0, 0, 1}, {0, 1, 1, 0}, {0, -1, 1, 0}, {1, 0, 0, -1}},
    };
    // An origin outside 1 to 4 falls back to the first row. Origin 3 with fast_scan_px 2 and
    // spindle_hor 0 gives row 2, column 2 + 1 = 3, hence {1, 0, 0, 1}.
    const int origin = scan_origin_px >= 1 && scan_origin_px <= 4 ? scan_origin_px - 1 : 0;
    const int column = (fast_scan_px == 1 ? 0 : 2) + (spindle_hor ? 0 : 1);
    for (int i = 0; i < 4; i++)
        m[i] = table[origin][column][i];
    if (spindle_rot_clock == 1)
        for (int i = 0; i < 4; i++)
            m[i] = -m[i];
    if (data_format == FMT_MAR && rotate_image) {
        // The first row is saved because it is overwritten before its negative becomes the second
        // row; the effect is to turn (x, y) into (y, -x).
        const double a = m[0], b = m[1];
        m[0] = m[2];
        m[1] = m[3];
        m[2] = -a;
        m[3] = -b;
    }
}

} // namespace

int isoldgen(FILE *stream, int nspot, int nfull) {
    const long pos = ftell(stream);
    int n_new = 0, f_new = 0, n_old = 0, f_old = 0;
    // The count runs whether or not debug is set, since the result below depends on it; debug only
    // controls the message.
    if (count_layout(stream, nspot, 2, &n_new, &f_new) && debug)
        say("NEW GEN: nspots: %d nfull %d\n", n_new, f_new);
    fseek(stream, pos, SEEK_SET);
    if (count_layout(stream, nspot, 1, &n_old, &f_old) && debug) {
        say("OLD GEN: nspots: %d nfull %d\n", n_old, f_old);
        say("PACK   : nspots: %d nfull %d\n", nspot, nfull);
    }
    fseek(stream, pos, SEEK_SET);
    // The old layout is chosen only when it alone keeps exactly nspot reflections. If both or
    // neither match, the new layout wins.
    return n_old == nspot && n_new != nspot ? 1 : 2;
}

void load_genfile(FILE *stream, spot_list *list) {
    int layout = oldgen;
    const int frame = get_frame_number(image_filename);
    unsigned char header[HEADER_BYTES];
    if (fread(header, 1, sizeof header, stream) != sizeof header) {
        say("%s", "ryzo: load_genfile: read error.\n");
        return;
    }
    const float s = 1.0f / field<float>(header, 232);
    double m[4];
    axis_matrix(m);
    unsigned char rec[RECORD_BYTES];
    // On leaving this loop rec holds the matching record and the stream stands at its first
    // reflection. A frame that is absent ends in a short read, reported as a read error.
    for (;;) {
        if (fread(rec, 1, sizeof rec, stream) != sizeof rec) {
            read_error();
            return;
        }
        const int nspot = field<int32_t>(rec, 4);
        if (field<int32_t>(rec, 0) == frame) break;
        // A negative count could only skip backwards: the file is broken.
        if (nspot < 0 || fseek(stream, long(nspot) * long(REFLECTION_BYTES), SEEK_CUR) != 0) {
            read_error();
            return;
        }
    }
    const int nspot = field<int32_t>(rec, 4), nfull = field<int32_t>(rec, 8);
    const int ccx = field<int32_t>(rec, 24), ccy = field<int32_t>(rec, 28);
    const float ccomega = field<float>(rec, 32);
    float xtofra = field<float>(rec, 36);
    if (debug) {
        say("PACK: nspot=%d nfull=%d ccx=%d ccy=%d ccomega=%f xtofra=%f\n", nspot, nfull, ccx, ccy,
            ccomega, xtofra);
    }
    // A non-zero oldgen forces the layout; zero has it detected from the reflections themselves.
    if (layout == 0) layout = isoldgen(stream, nspot, nfull);
    if (nspot < 1) {
        say("warning: %d reflections in genfile\n", nspot);
        return;
    }
    // Written as a negated test so that a NaN scale is replaced by 1 as well as zero or a negative
    // one.
    if (!(xtofra > 0)) xtofra = 1;
    const double omega = 2 * M_PI * ccomega / 360;
    const double co = cos(omega), so = sin(omega);
    int tally[4] = {};
    for (int i = 0; i < nspot; i++) {
        unsigned char r[REFLECTION_BYTES];
        if (fread(r, 1, sizeof r, stream) != sizeof r) {
            read_error();
            return;
        }
        const gen_reflection g = decode(r, layout);
        if (g.code == 1 || g.code == 4) continue;
        // The class code outranks the partial flag: code 2 with the flag set is type 2, not 1. The
        // type also indexes tally: 0 full, 1 partial, 2 overlap, 3 too wide.
        const int type = g.code == 2 ? 2 : g.code == 3 ? 3 : g.partial != 0 ? 1 : 0;
        // With ccomega 0, ccx 100, xtofra 1 and v 300, G is 200; under matrix {-1, 0, 0, -1} and s
        // 0.5, x becomes beam_x_pixels - 100.
        const float G = static_cast<float>((g.v * co + g.u * so - ccx) * xtofra);
        const float H = static_cast<float>((g.u * co - g.v * so + ccy) * xtofra);
        // An h above 998 ends the load without the summary; spots already added stay. Reaching the
        // cap below only leaves the loop, so the summary is still printed.
        if (g.h > 998) return;
        if (list->count >= spot_cap) {
            report_spot_cap();
            break;
        }
        if (list->count >= static_cast<int>(list->entries.size())) {
            try {
                list->entries.resize(list->entries.size() + SPOT_CHUNK);
            } catch (const std::bad_alloc &) {
                say("%s", "not enough memory for all reflections.\n");
                return;
            }
        }
        spot_entry &e = list->entries[static_cast<size_t>(list->count)];
        e = spot_entry{};
        e.x = static_cast<float>((m[0] * G + m[1] * H) * s + beam_x_pixels);
        e.y = static_cast<float>((m[2] * G + m[3] * H) * s + beam_y_pixels);
        e.h = g.h;
        e.k = g.k;
        e.l = g.l;
        e.type = type;
        tally[type]++;
        list->count++;
    }
    // The total includes spots that were in the list before this call, while the four tallies
    // cover only those added here.
    say("%d spots. (%d full, %d partial, %d overlap, %d too wide)\n", list->count, tally[0],
        tally[1], tally[2], tally[3]);
    say("%s", "Blue: fulls, Yellow: partials, Red: overlaps\n");
    say("%s", "Green: too wide in phi.\n");
}
