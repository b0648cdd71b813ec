// The format table: one row per detector format and raw element type, in the order detection
// tries them, with what the loader does around each reader (its message on failure, its steps
// after a good read, whether it scales its values itself).
#include "core/core.hpp"
#include "formats/formats.hpp"

namespace {

// The frame controls stand only beside files of several frames.
void show_frame_controls() {
    if (total_slabs >= 2)
        show_slab_labels();
    else
        hide_slab_labels();
}

// ---- the roads of the readers whose calls differ from the table's ----------------------------

int read_mar_road(const char *path, image_record &rec, input_stream &s) {
    return read_binary_data(path, s, rec, rotate_image);
}

int read_raxis_road(const char *path, image_record &rec, input_stream &s) {
    return read_raxis(path, s, rec, 0);
}

int read_marccd_road(const char *path, image_record &rec, input_stream &s) {
    return read_marccd(path, s, rec, 0);
}

// The header text comes from the head bytes; the reader opens the file again by name.
int read_cbf_road(const char *path, image_record &rec, input_stream &s) {
    char line[256];
    make_cbf_header(s, header_info_tmp, line, sizeof line);
    abandon_file(path, s);
    return read_cbf_file(path, rec, header_info_tmp);
}

int read_minicbf_road(const char *path, image_record &rec, input_stream &s) {
    return load_minicbf(path, s, rec);
}

double hdf5_started = 0; // -time: when the HDF5 read began

int read_hdf5_road(const char *path, image_record &rec, input_stream &s) {
    hdf5_started = ryzo_timing ? steady_seconds() : 0;
    const int rc = read_hdf5_file(path, rec, s);
    show_frame_controls();
    return rc;
}

int read_tiff_road(const char *path, image_record &rec, input_stream &s) {
    return read_tiff_file(path, rec, s, header_info_tmp);
}

// ---- on failure, before the read error --------------------------------------------------------

void keep_cbf_header() { header_info = header_info_tmp; }

void show_tiff_header() {
    if (!standalone && info_text_hook) info_text_hook(header_info_tmp.c_str(), 1);
}

// ---- after a good read ------------------------------------------------------------------------

void after_mar(image_record &rec) {
    data_format = FMT_MAR;
    make_mar_header(rec);
}

void after_raxis(image_record &) { make_raxis_header(); }

void after_marccd(image_record &) { make_marccd_header(marccd_header); }

void after_mrc(image_record &rec) {
    apply_geometry_defaults(rec);
    show_frame_controls();
}

// The wavelength and pixel-size options stand in for the file's here, not only when it has none.
void after_hdf5(image_record &rec) {
    static double taken = 0; // -time: seconds in the HDF5 reader since start-up
    if (rec.distance == 0) rec.distance = static_cast<float>(DEFAULT_DISTANCE_MM);
    if (rec.lambda == 0)
        rec.lambda = static_cast<float>(wavelength != 0 ? wavelength : DEFAULT_WAVELENGTH_A);
    if (pixelsize != 0)
        rec.p_x = static_cast<float>(pixelsize);
    else if (rec.p_x == 0)
        rec.p_x = static_cast<float>(DEFAULT_PIXEL_MM);
    if (ovf_value != 0 && !ovf_value_set) show_ovf_field();
    if (ryzo_timing) {
        taken += steady_seconds() - hdf5_started;
        say("Time read_hdf5_file: %f\n", taken);
    }
}

// ---- the table --------------------------------------------------------------------------------

constexpr const char *read_error_dot = "Read error on: %s.";
constexpr const char *read_error = "read error on: %s";

// Positions that matter: the raw types' order decides between two forcing options; SMV and the
// signatures run before any name; mini-CBF before CBF (the same signature); -minicbf and the
// .cbf name before the HDF5 and R-AXIS signatures; TIFF before MarCCD (a .tif name before the
// little-endian signature); the formats told by name after every signature but Mar's; the old
// Mar plate, a guess from one word, last.
const format_row rows[] = {
    {.code = FMT_INT,
     .name = "Binary Signed Int",
     .option = &int_data,
     .read = read_raw,
     .raw_bytes = 4,
     .raw_line = "Binary Signed Int, %d x %d pixels.\n"},
    {.code = FMT_LONG,
     .name = "Binary Signed Long",
     .option = &long_data,
     .read = read_raw,
     .scales = true,
     .raw_bytes = 8,
     .raw_line = "Binary Long, %d x %d pixels.\n"},
    {.code = FMT_USHORT,
     .name = "Binary Unsigned Short",
     .option = &ushort_data,
     .read = read_raw,
     .raw_bytes = 2,
     .raw_line = "Binary Unsigned Short, %d x %d pixels.\n"},
    {.code = FMT_UCHAR,
     .name = "Binary Unsigned Char",
     .option = &uchar_data,
     .read = read_raw,
     .raw_bytes = 1,
     .raw_line = "Binary Unsigned Char, %d x %d pixels.\n"},
    {.code = FMT_CHAR,
     .name = "Binary Signed Char",
     .option = &char_data,
     .read = read_raw,
     .raw_bytes = 1,
     .raw_line = "Binary Signed Char, %d x %d pixels.\n"},
    {.code = FMT_SSHORT,
     .name = "Binary Signed Short",
     .option = &sshort_data,
     .suffixes = {".pck"},
     .read = read_raw,
     .raw_bytes = 2,
     .raw_line = "Binary Signed Short, %d x %d pixels.\n"},
    {.code = FMT_FLOAT,
     .name = "Binary Float",
     .option = &float_data,
     .read = read_raw,
     .scales = true,
     .raw_bytes = 4,
     .raw_line = "Binary Float, %d x %d pixels.\n"},
    {.code = FMT_DOUBLE,
     .name = "Binary Double",
     .option = &double_data,
     .read = read_raw,
     .scales = true,
     .raw_bytes = 8,
     .raw_line = "Binary Double, %d x %d pixels.\n"},
    {.code = FMT_UINT,
     .name = "Binary Unsigned Int",
     .option = &uint_data,
     .read = read_raw,
     .raw_bytes = 4,
     .raw_line = "Binary Unsigned Int, %d x %d pixels.\n"},
    {.code = FMT_SMV,
     .name = "SMV",
     .rule = by_option_bytes_or_name,
     .signature = smv_signature,
     .read = read_smv_file,
     .read_error = read_error,
     .after = apply_geometry_defaults,
     .denzo_axes = DENZO_AXES_EXCHANGED_KEPT},
    {.code = FMT_MINICBF,
     .name = "MINICBF",
     .rule = minicbf_rule,
     .option = &force_minicbf,
     .signature = cbf_signature,
     .said_by_bytes = "Recognized MINICBF format data.\n",
     .read = read_minicbf_road,
     .denzo_axes = DENZO_AXES_EXCHANGED_KEPT},
    {.code = FMT_CBF,
     .name = "CBF",
     .rule = by_option_bytes_or_name,
     .signature = cbf_signature,
     .suffixes = {".cbf"},
     .said_by_bytes = "Recognized CBF format data.\n",
     .said_by_name = "Recognized CBF file extension.\n",
     .read = read_cbf_road,
     .read_error = "Read error on CBF file: %s.",
     .on_failure = keep_cbf_header,
     .after = apply_geometry_defaults,
     .scales = true,
     .denzo_axes = DENZO_AXES_EXCHANGED_KEPT},
    {.code = FMT_HDF5,
     .name = "HDF5",
     .rule = by_option_bytes_or_name,
     .signature = hdf5_signature,
     .said_by_bytes = "Recognized HDF5 format data.\n",
     .read = read_hdf5_road,
     .read_error = read_error,
     .on_failure = [] { show_hdf5_listing(0); }, // refreshes a shown Info window
     .after = after_hdf5,
     .scales = true,
     .frames = true},
    {.code = FMT_RAXIS2,
     .name = "RAXIS2",
     .rule = by_option_bytes_or_name,
     .signature = raxis2_signature,
     .said_by_bytes = "Recognized R-AXIS2 format data.\n",
     .read = read_raxis_road,
     .read_error = read_error_dot,
     .after = after_raxis,
     .denzo_axes = DENZO_AXES_RAXIS},
    {.code = FMT_RAXIS4,
     .name = "RAXIS4",
     .rule = by_option_bytes_or_name,
     .signature = raxis4_signature,
     .said_by_bytes = "Recognized R-AXIS4 format data.\n",
     .read = read_raxis_road,
     .read_error = read_error_dot,
     .after = after_raxis,
     .denzo_axes = DENZO_AXES_RAXIS},
    {.code = FMT_TIFF,
     .name = "TIFF",
     .rule = tiff_rule,
     .option = &tiff_format,
     .suffixes = {".tif", ".tiff"},
     .read = read_tiff_road,
     .read_error = read_error,
     .on_failure = show_tiff_header,
     .after = apply_geometry_defaults,
     .scales = true},
    {.code = FMT_MARCCD,
     .name = "MARCCD",
     .rule = by_option_bytes_or_name,
     .option = &marccd,
     .signature = marccd_signature,
     .suffixes = {".mccd"},
     .compressed_names = true,
     .read = read_marccd_road,
     .read_error = read_error_dot,
     .after = after_marccd,
     .denzo_axes = DENZO_AXES_EXCHANGED},
    {.code = FMT_EDF,
     .name = "EDF",
     .rule = by_option_or_unforced_name,
     .option = &edf_format,
     .suffixes = {".edf"},
     .compressed_names = true,
     .read = read_edf_file,
     .read_error = read_error,
     .after = apply_geometry_defaults,
     .scales = true,
     .denzo_axes = DENZO_AXES_EXCHANGED_KEPT},
    // The Bruker reader scales, then leaves FMT_EDF in data_format.
    {.code = FMT_BRUKER,
     .name = "BRUKER",
     .rule = by_option_or_unforced_name,
     .option = &bruker_format,
     .suffixes = {".sfrm"},
     .compressed_names = true,
     .read = read_bruker_file,
     .read_error = read_error,
     .after = apply_geometry_defaults,
     .scales = true},
    {.code = FMT_NUMPY,
     .name = "NUMPY",
     .rule = by_option_or_unforced_name,
     .option = &npy_format,
     .suffixes = {".npy"},
     .compressed_names = true,
     .read = read_numpy_file,
     .read_error = read_error,
     .after = apply_geometry_defaults,
     .scales = true},
    {.code = FMT_MRC,
     .name = "MRC",
     .rule = by_option_or_unforced_name,
     .option = &mrc_format,
     .suffixes = {".mrc", ".mrcs"},
     .compressed_names = true,
     .read = read_mrc_file,
     .read_error = read_error,
     .after = after_mrc,
     .scales = true,
     .frames = true},
    {.code = FMT_MAR,
     .name = "Mar",
     .rule = by_option_bytes_or_name,
     .signature = mar_signature,
     .read = read_mar_road,
     .read_error = read_error_dot,
     .after = after_mar},
};

} // namespace

void show_hdf5_listing(int raise) {
    if (!standalone && info_text_hook) info_text_hook(hdf5header.c_str(), raise);
}

std::span<const format_row> format_rows() { return rows; }

const format_row *format_row_for(int code) {
    for (const format_row &r : rows)
        if (r.code == code) return &r;
    return nullptr;
}
