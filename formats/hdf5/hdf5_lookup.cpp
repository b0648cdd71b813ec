// Experiment geometry of an HDF5 file, taken from its listing text: each look-up tries keys
// that NeXus, Eiger and facility writers use, converts to mm, Angstrom and pixels, and accepts
// a value only in its sane range; a value its quantity cannot have (NaN, infinite, absurd) is
// said, naming the file, and the next key is tried. A setting fixed by the user is returned
// unchanged; NOT_SET (-9999) means nothing usable was found.
#include "formats/hdf5/hdf5.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace {

// A key rule: the key, the conversion of the number found, and whether the result is taken.
struct key_rule {
    const char *key;
    double (*convert)(double);
    bool (*accept)(double);
};

double as_is(double v) { return v; }
double ev_to_angstrom(double v) { return 12398.4193 / v; }
double joule_to_angstrom(double v) { return 1.98645e-15 / v; }
double metres_below_1(double v) { return v < 1 ? v * 1000 : v; }
double metres_below_001(double v) { return v < 0.01 ? v * 1000 : v; }
bool below_20(double v) { return v > 0 && v < 20; }
bool below_100(double v) { return v > 0 && v < 100; }
bool not_zero(double v) { return v != 0; }
bool always(double) { return true; }

// The number after the first '=' that follows the first occurrence of key (any case), and in
// text where it is written; false when the key or the '=' is missing. Text that holds no
// number reads as 0; "nan" and "inf" read as themselves.
bool value_after(const char *key, double &v, const char *&text) {
    std::string_view k(key);
    auto hit =
        std::search(hdf5header.begin(), hdf5header.end(), k.begin(), k.end(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) ==
                   std::tolower(static_cast<unsigned char>(b));
        });
    if (hit == hdf5header.end()) return false;
    size_t eq = hdf5header.find('=', size_t(hit - hdf5header.begin()) + k.size());
    if (eq == std::string::npos) return false;
    text = hdf5header.c_str() + eq + 1;
    while (*text == ' ' || *text == '\t')
        text++;
    char *end = nullptr;
    v = *text == '\n' ? 0 : strtod(text, &end); // never a number of the next line
    if (end == text) v = 0;
    return true;
}

// The first key's value that converts to an accepted one within range. A value the rule does
// not accept is passed over, and so is 0 ("not given"); any other value outside range (NaN and
// infinities too) is said once (naming path and the key; keys that find the same line say
// nothing more) and the next key is tried.
template <size_t N>
double look_up(const char *path, const key_rule (&rules)[N], real_range range) {
    if (!hdf5header_exists) return NOT_SET;
    const char *said = nullptr; // the value last refused
    for (const auto &r : rules) {
        double v;
        const char *text = nullptr;
        if (!value_after(r.key, v, text)) continue;
        const double c = std::isfinite(v) ? r.convert(v) : v;
        const bool sane = in_real_range(c, range);
        if (sane && r.accept(c)) return c;
        if (sane || v == 0 || text == said) continue;
        said = text;
        std::string key(r.key);
        key.erase(0, key.find_first_not_of('/'));
        key.erase(key.find_last_not_of(' ') + 1);
        (void)header_value_refused(path, key.c_str(), text);
    }
    return NOT_SET;
}

} // namespace

double find_wavelength_in_hdf5_header(const char *path) {
    static constexpr key_rule rules[] = {
        {"/wavelength ", as_is, below_20},
        {"/detector_energy_in_eV ", ev_to_angstrom, below_20},
        {"photon_wavelength ", as_is, below_20},
        {"photon_energy_ev ", ev_to_angstrom, below_20},
        {"wavelength ", as_is, below_20},
        {"/energy ", joule_to_angstrom, below_100},
        {"wavelength", as_is, below_20},
    };
    return wavelength_set ? wavelength : look_up(path, rules, WAVELENGTH_RANGE_A);
}

double find_distance_in_hdf5_header(const char *path) {
    static constexpr key_rule rules[] = {
        {"/detector_distance ", metres_below_1, not_zero},
        {"DISTANCE ", metres_below_1, not_zero},
    };
    return distance_set ? distance : look_up(path, rules, DISTANCE_RANGE_MM);
}

double find_pixelsize_in_hdf5_header(const char *path) {
    static constexpr key_rule rules[] = {
        {"detector_pixelsize ", metres_below_001, not_zero},
        {"PIXEL_SIZE ", metres_below_001, not_zero},
    };
    return pixelsize_set ? pixelsize : look_up(path, rules, PIXEL_SIZE_RANGE);
}

double find_beam_center_x_in_hdf5_header(const char *path) {
    static constexpr key_rule rules[] = {
        {"/detector_beam_center_x ", as_is, always},
        {"BEAM_CENTER_X ", as_is, always},
        {"BEAM_CENTRE_X ", as_is, always},
    };
    return beam_center_set ? beam_x_pixels : look_up(path, rules, BEAM_RANGE_PX);
}

double find_beam_center_y_in_hdf5_header(const char *path) {
    static constexpr key_rule rules[] = {
        {"/detector_beam_center_y ", as_is, always},
        {"BEAM_CENTER_Y ", as_is, always},
        {"BEAM_CENTRE_Y ", as_is, always},
    };
    return beam_center_set ? beam_y_pixels : look_up(path, rules, BEAM_RANGE_PX);
}

double find_overload_in_hdf5_header(const char *path) {
    static constexpr key_rule rules[] = {
        {"/saturation_value ", as_is, not_zero},
        {"/detector_overload ", as_is, not_zero},
        {"/detectorSpecific/countrate_correction_cutoff ", as_is, not_zero},
        {"/countrate_correction_cutoff ", as_is, not_zero},
    };
    return ovf_value_set ? ovf_value : look_up(path, rules, FINITE_REAL);
}

namespace {

// The setting while it is fixed; else the file's value, looked up the first time it is asked.
double kept_value(hdf5_header_values::found &f, int set, double setting,
                  double (*find)(const char *), const char *path) {
    if (set) return setting;
    if (!f.looked) {
        f.value = find(path);
        f.looked = true;
    }
    return f.value;
}

} // namespace

void parse_hdf5_header(const char *path, image_record &rec, hdf5_header_values &kept) {
    auto value = [&](hdf5_header_values::found &f, int set, double setting,
                     double (*find)(const char *)) {
        return kept_value(f, set, setting, find, path);
    };
    if (double v = value(kept.wavelength, wavelength_set, wavelength,
                         find_wavelength_in_hdf5_header);
        v != NOT_SET)
        rec.lambda = float(v);
    if (double v = value(kept.distance, distance_set, distance, find_distance_in_hdf5_header);
        v != NOT_SET)
        rec.distance = float(v);
    if (double v = value(kept.pixelsize, pixelsize_set, pixelsize, find_pixelsize_in_hdf5_header);
        v != NOT_SET)
        pixelsize = v;
    if (double v = value(kept.beam_x, beam_center_set, beam_x_pixels,
                         find_beam_center_x_in_hdf5_header);
        v != NOT_SET)
        beam_x_pixels = v;
    if (double v = value(kept.beam_y, beam_center_set, beam_y_pixels,
                         find_beam_center_y_in_hdf5_header);
        v != NOT_SET)
        beam_y_pixels = v;
    if (double v = value(kept.overload, ovf_value_set, ovf_value, find_overload_in_hdf5_header);
        v != NOT_SET)
        ovf_value = saturate_to_int32(v);
}

void parse_hdf5_header(const char *path, image_record &rec) {
    hdf5_header_values fresh;
    parse_hdf5_header(path, rec, fresh);
}
