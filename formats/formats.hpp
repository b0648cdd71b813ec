// Detector file formats: every reader other than SMV and raw binary. Each reader continues
// after the bytes the loader's input_stream already holds (unless it says it opens the file
// again by name), fills the image record, the geometry settings whose _set flag is 0 and the
// header text, and on failure has printed its own message before it returns -1.
#pragma once

#include "core/core.hpp"
#include "formats/reader.hpp"

// Reader entry points called by the loader (core/load_data.cpp) by format code. Each section
// belongs to the source file named in its heading; that file defines what is declared there.

// ---- mar.cpp (old Mar image plate and mar345) ----
[[nodiscard]] int read_binary_data(const char *path, input_stream &stream, image_record &rec,
                                   int rotate);
void make_mar_header(const mar_header &h);

// ---- raxis.cpp ----
[[nodiscard]] int read_raxis(const char *path, input_stream &stream, image_record &rec, int);
void make_raxis_header();

// ---- marccd.cpp ----
[[nodiscard]] int read_marccd(const char *path, input_stream &stream, image_record &rec, int);
void make_marccd_header(const unsigned char *header4096);

// ---- cbf.cpp and minicbf.cpp ----
[[nodiscard]] int read_cbf_file(const char *path, image_record &rec, std::string &header_text);
[[nodiscard]] int read_minicbf_file(const char *path, image_record &rec,
                                    std::string &header_text); // 0 on success, -1 on failure

// ---- edf.cpp ----
[[nodiscard]] int read_edf_file(const char *path, image_record &rec, input_stream &stream);

// ---- bruker.cpp ----
[[nodiscard]] int read_bruker_file(const char *path, image_record &rec, input_stream &stream);

// ---- numpy.cpp ----
[[nodiscard]] int read_numpy_file(const char *path, image_record &rec, input_stream &stream);

// ---- hdf5_reader.cpp ----
[[nodiscard]] int read_hdf5_file(const char *path, image_record &rec, input_stream &stream);
void read_geometry_file(const char *name);

// ---- tiff_reader.cpp ----
[[nodiscard]] int read_tiff_file(const char *path, image_record &rec, input_stream &stream,
                                 std::string &header_text);

// ---- mrc.cpp ----
[[nodiscard]] int read_mrc_file(const char *path, image_record &rec, input_stream &stream);
