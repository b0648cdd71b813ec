// SMV writer: smv_header brought up to date with the geometry settings and the beam centre,
// padded to a multiple of 512 bytes, then the values as unsigned 16-bit, signed 32-bit or
// CCP4 packed, in host byte order (the header says little_endian). The header's TYPE always
// matches what is written, and keys the writer sets replace their earlier lines, so saving
// the same image again never grows the header without bound.
#include "render/render.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <strings.h>

namespace {

// The header's element type as the reader sees it: the last TYPE or data_type line.
std::string header_type(const char *header) {
    std::string type;
    size_t limit = strcspn(header, "}");
    std::string text(header, limit);
    size_t pos = 0;
    while ((pos = text.find('\n', pos)) != std::string::npos) {
        pos++;
        size_t eq = text.find('=', pos), nl = text.find('\n', pos);
        if (eq == std::string::npos || (nl != std::string::npos && eq > nl)) continue;
        std::string key = text.substr(pos, eq - pos);
        key.erase(std::remove_if(key.begin(), key.end(), [](char c) { return isspace(c); }),
                  key.end());
        if (strcasecmp(key.c_str(), "TYPE") != 0 && strcasecmp(key.c_str(), "data_type") != 0)
            continue;
        size_t end = text.find_first_of(";\n", eq + 1);
        type = text.substr(eq + 1, end == std::string::npos ? std::string::npos : end - eq - 1);
        type.erase(0, type.find_first_not_of(" \t"));
    }
    return type;
}

// Every 32-bit spelling the reader accepts.
bool is_32bit_type(const std::string &type) {
    for (const char *p : {"signed_int", "long_integer", "signed_long", "unsigned_long",
                          "unsigned_int", "long int", "unsigned long int"})
        if (strncasecmp(type.c_str(), p, strlen(p)) == 0) return true;
    return false;
}

// Sets key=value, replacing every earlier line of the key.
void replace_key(const char *key, const char *value) { sethd(key, value, smv_header); }

void replace_type(const char *value) {
    drophd("data_type", smv_header); // the reader's other name for TYPE
    sethd("TYPE", value, smv_header);
}

// The reader keeps these values as floats: text that reads back as the same float.
bool reads_back(const char *text, double v) {
    return static_cast<float>(strtod(text, nullptr)) == static_cast<float>(v);
}

// DISTANCE, PIXEL_SIZE, WAVELENGTH: a new value only when the setting moved by over `slack`
// from the header's value and that value does not read back as the setting either (the reader
// keeps a float: 99999.99 comes back as 99999.992); a missing key reads 0; in fmt when that reads
// back as the setting, else in the fewest digits that do. The settings are refused where they
// are given when outside their ranges; should one be outside all the same, the header's line
// stays when the reader takes it, and goes when it would refuse it.
void update_geometry_key(const char *key, double setting, const char *fmt, real_range range,
                         double slack) {
    char old[512];
    gethd(key, old, smv_header);
    if (!in_real_range(setting, range)) {
        double kept = 0;
        if (read_real_in_range(old, 1.0, range, &kept) != NUMBER_OK) drophd(key, smv_header);
        return;
    }
    if (std::fabs(setting - strtod(old, nullptr)) <= slack || reads_back(old, setting)) return;
    char value[64];
    snprintf(value, sizeof value, fmt, setting);
    for (int digits = 1; !reads_back(value, setting) && digits <= 9; digits++)
        snprintf(value, sizeof value, "%.*g", digits, setting);
    replace_key(key, value);
}

// The pixel size, mm, that the SMV reader takes from smv_header: its PIXEL_SIZE as a float, by
// the micrometre rule; the setting when the header holds no pixel size the reader takes.
double written_pixel_size(double setting) {
    char value[512];
    gethd("PIXEL_SIZE", value, smv_header);
    double v = 0;
    if (read_real_in_range(value, 1.0, PIXEL_SIZE_RANGE, &v) != NUMBER_OK || v == 0) return setting;
    return pixel_size_mm(static_cast<float>(v));
}

// A centre coordinate in mm as "%1.2f", with more decimals while it would stray a quarter of a
// pixel of pixel_mm, so that it reads back as the same pixel.
void put_beam_mm(const char *key, double mm, double pixel_mm) {
    char value[64];
    for (int decimals = 2;; decimals++) {
        snprintf(value, sizeof value, "%1.*f", decimals, mm);
        if (decimals == 9 || !(pixel_mm > 0) ||
            std::fabs(strtod(value, nullptr) - mm) <= pixel_mm / 4)
            break;
    }
    replace_key(key, value);
}

void write_error(const char *path, bool two_blanks) {
    say(two_blanks ? "%s: write error on  %s\n" : "%s: write error on %s\n", progname,
        path && *path ? path : "stdout");
}

// Values clamped to unsigned 16 bits: below 0 gives 0, 65535 and above give 65535.
void to_words(const int32_t *values, size_t count, uint16_t *words) {
    for (size_t i = 0; i < count; i++)
        words[i] = static_cast<uint16_t>(values[i] < 0        ? 0
                                         : values[i] >= 65535 ? 65535
                                                              : values[i]);
}

// DISTANCE, PIXEL_SIZE, WAVELENGTH from the settings, SIZE1 and SIZE2 from the record's w x h.
void update_geometry_keys(int w, int h) {
    update_geometry_key("DISTANCE", distance, "%1.3f", DISTANCE_RANGE_MM, 0.001);
    // Kept only when it is the setting: the centre is written in the pixel size the header
    // says, and a pixel size kept within 0.001 mm of the setting would move a centre given in
    // the setting's pixels (by 13 pixels of 0.1009 mm, 1500 from the edge).
    update_geometry_key("PIXEL_SIZE", pixelsize, "%1.6f", PIXEL_SIZE_RANGE, 0);
    update_geometry_key("WAVELENGTH", wavelength, "%1.6f", WAVELENGTH_RANGE_A, 0.001);
    // The sizes follow the record (a rotated SMV image no longer has the sizes it was read with).
    char value[64], old[512];
    gethd("SIZE1", old, smv_header);
    if (atoi(old) != w) {
        snprintf(value, sizeof value, "%d", w);
        replace_key("SIZE1", value);
    }
    gethd("SIZE2", old, smv_header);
    if (atoi(old) != h) {
        snprintf(value, sizeof value, "%d", h);
        replace_key("SIZE2", value);
    }
}

// Settles the beam centre as for a newly loaded image (the image centre when unknown) and
// writes it as BEAM_CENTER_X and BEAM_CENTER_Y; path names the output in the message on a
// centre no reader would take.
void put_beam_centre(const char *path) {
    get_beam_position(&beam_x_pixels, &beam_y_pixels);
    if (beam_x_pixels == -1 && beam_y_pixels == -1) {
        beam_x_pixels = image_width / 2;
        beam_y_pixels = image_height / 2;
    }
    ryzo_to_mm(&beam_x_mm, &beam_y_mm, beam_x_pixels, beam_y_pixels);
    if (beam_centre_usable(beam_x_pixels, beam_y_pixels)) {
        // In the pixel size the header now says, as the reader will take it, so that the
        // centre reads back as the same pixel.
        const double header_pixel_mm = written_pixel_size(pixelsize);
        double x_mm = 0, y_mm = 0;
        ryzo_to_mm_at(&x_mm, &y_mm, beam_x_pixels, beam_y_pixels, header_pixel_mm);
        put_beam_mm("BEAM_CENTER_X", x_mm, header_pixel_mm);
        put_beam_mm("BEAM_CENTER_Y", y_mm, header_pixel_mm);
    } else {
        // A centre no reader takes (one moved far off by a detector swing): none is written,
        // and none kept from the header.
        say_unusable_centre(image_filename[0] ? image_filename : path, beam_x_pixels,
                            beam_y_pixels, 0);
        drophd("BEAM_CENTER_X", smv_header);
        drophd("BEAM_CENTER_Y", smv_header);
    }
}

// How the values go out after the header.
enum class smv_values {
    words,  // unsigned 16-bit, clamped
    longs,  // signed 32-bit as they are: -smv32bits or a 32-bit TYPE in the header
    packed, // CCP4 packed 16-bit: a packed SMV image read (smvpck)
};

// Chooses the values' form from the settings and the header's TYPE, and makes the header's
// TYPE and DATA_FORMAT lines say it.
smv_values choose_values_form() {
    const std::string type = header_type(smv_header);
    const bool values32 = smv32bits || is_32bit_type(type);
    const smv_values form = values32 ? smv_values::longs
                            : smvpck ? smv_values::packed
                                     : smv_values::words;
    if (smv32bits)
        replace_type("long_integer");
    else if (!values32 && strncasecmp(type.c_str(), "unsigned_short", 14) != 0)
        replace_type("unsigned_short");
    // Only packed output may keep a header that announces packed data.
    if (form != smv_values::packed) {
        char fmt[512];
        gethd("DATA_FORMAT", fmt, smv_header);
        if (strncasecmp(fmt, "PCK", 3) == 0) drophd("DATA_FORMAT", smv_header);
    }
    return form;
}

// Writes the n values of rec (or smv_words when from_words) after the header in form;
// packed_words holds room for n words. 1, or -1 after the message.
int write_values(const char *path, FILE *out, const image_record &rec, size_t n, smv_values form,
                 bool from_words, std::vector<uint16_t> &packed_words) {
    switch (form) {
    case smv_values::longs:
        if (fwrite(rec.idata.data(), 4, n, out) != n) {
            write_error(path, !smv32bits);
            return -1;
        }
        return 1;
    case smv_values::packed:
        to_words(rec.idata.data(), n, packed_words.data());
        // The packer opens path again to append: the header must be in the file first.
        if (fflush(out) != 0) {
            write_error(path, false);
            return -1;
        }
        if (pack_wordimage_c(packed_words.data(), rec.total_pixels_x, rec.total_pixels_y, path) < 0)
            return -1;
        return 1;
    case smv_values::words:
        break;
    }
    if (from_words) {
        // Unsigned 16-bit values are their own clamped form.
        if (fwrite(smv_words.data(), 2, n, out) != n) {
            write_error(path, false);
            return -1;
        }
        return 1;
    }
    // Plain 16-bit values go out through one small buffer, converted a slice at a time.
    constexpr size_t slice = 32768;
    uint16_t words[slice];
    for (size_t done = 0; done < n; done += slice) {
        const size_t count = std::min(slice, n - done);
        to_words(rec.idata.data() + done, count, words);
        if (fwrite(words, 2, count, out) != count) {
            write_error(path, false);
            return -1;
        }
    }
    return 1;
}

} // namespace

int write_smv_data(const char *path, FILE *file, image_record &rec) {
    unique_file out(file);
    const int w = rec.total_pixels_x, h = rec.total_pixels_y;
    const size_t n = w > 0 && h > 0 ? static_cast<size_t>(w) * static_cast<size_t>(h) : 0;
    // A batch 16-bit copy holds its values as read (smv_words), not in idata.
    bool have_words = &rec == &mar && n > 0 && smv_words.size() == n;
    if (n > rec.idata.size() && !have_words) { // never read past the record's values
        write_error(path, false);
        return -1;
    }

    update_geometry_keys(w, h);
    put_beam_centre(path);
    const smv_values form = choose_values_form();
    std::vector<uint16_t> packed_words; // the packer needs the whole 16-bit image at once
    try {
        if (have_words && form != smv_values::words) {
            // Those forms are written from idata: widen the values after all.
            rec.idata.assign(smv_words.begin(), smv_words.end());
            smv_words.clear();
            have_words = false;
        }
        if (form == smv_values::packed) packed_words.resize(n);
    } catch (const std::bad_alloc &) {
        text("Not enough memory.");
        return -1;
    }
    const size_t header_len = static_cast<size_t>(padhd(smv_header, 512));

    if (fwrite(smv_header, 1, header_len, out.get()) != header_len) {
        write_error(path, false);
        return -1;
    }
    if (write_values(path, out.get(), rec, n, form, have_words, packed_words) < 0) return -1;
    if (fflush(out.get()) != 0) {
        write_error(path, false);
        return -1;
    }
    return 1;
}
