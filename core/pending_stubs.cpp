// Temporary stand-ins for entry points whose real code is still being written. Whoever adds
// the real function deletes its stand-in here in the same commit. Each stand-in fails cleanly.
#include "core/core.hpp"
#include "formats/formats.hpp"

static int not_built(const char *what, const char *path) {
    fprintf(stderr, "ryzo: reading %s files is not available in this build (%s)\n", what, path);
    fflush(stderr);
    return -1;
}

int read_binary_data(const char *p, input_stream &, image_record &, int) { return not_built("Mar", p); }
void make_mar_header(const mar_header &) {}
int read_raxis(const char *p, input_stream &, image_record &, int) { return not_built("R-AXIS", p); }
void make_raxis_header() {}
int read_marccd(const char *p, input_stream &, image_record &, int) { return not_built("MarCCD", p); }
void make_marccd_header(const unsigned char *) {}
int read_cbf_file(const char *p, image_record &, std::string &) { return not_built("CBF", p); }
int read_minicbf_file(const char *p, image_record &, std::string &) { return not_built("mini-CBF", p); }
int read_edf_file(const char *p, image_record &, input_stream &) { return not_built("EDF", p); }
int read_bruker_file(const char *p, image_record &, input_stream &) { return not_built("Bruker", p); }
int read_numpy_file(const char *p, image_record &, input_stream &) { return not_built("NumPy", p); }
void read_geometry_file(const char *) {}
int read_tiff_file(const char *p, image_record &, input_stream &, std::string &) { return not_built("TIFF", p); }
int read_mrc_file(const char *p, image_record &, input_stream &) { return not_built("MRC", p); }
