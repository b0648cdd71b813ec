// The executable's side of the format modules: each function opens its module on first use and
// hands the call to the module's own definition. A module that cannot be opened has been
// reported by ryzo_module_symbol; the call then fails as a read or write of that file.
#include "formats/formats.hpp"
#include "render/render.hpp"

namespace {

template <class Calls> const Calls *open_module(const char *module, const char *entry) {
    using entry_fn = const Calls *(*)();
    auto fn = reinterpret_cast<entry_fn>(ryzo_module_symbol(module, entry));
    return fn ? fn() : nullptr;
}

const hdf5_module_calls *hdf5_module() {
    static const hdf5_module_calls *calls = // opened once
        open_module<hdf5_module_calls>("ryzo_hdf5", "ryzo_hdf5_module");
    return calls;
}

const cbf_module_calls *cbf_opened = nullptr; // the CBF module's calls, once it is open

const cbf_module_calls *cbf_module() {
    static const cbf_module_calls *calls = // opened once
        open_module<cbf_module_calls>("ryzo_cbf", "ryzo_cbf_module");
    cbf_opened = calls;
    return calls;
}

const tiff_module_calls *tiff_module() {
    static const tiff_module_calls *calls = // opened once
        open_module<tiff_module_calls>("ryzo_tiff", "ryzo_tiff_module");
    return calls;
}

} // namespace

int read_hdf5_file(const char *path, image_record &rec, input_stream &stream) {
    const hdf5_module_calls *m = hdf5_module();
    return m ? m->read_hdf5_file(path, rec, stream) : -1;
}

void read_geometry_file(const char *name) {
    const hdf5_module_calls *m = hdf5_module();
    if (m) {
        m->read_geometry_file(name);
        return;
    }
    end_run(255); // as a pixel-map file without its data sets
}

void hdf5_library_version(unsigned *major, unsigned *minor, unsigned *release) {
    const hdf5_module_calls *m = hdf5_module();
    if (m) m->hdf5_library_version(major, minor, release);
}

// The viewer's Info window and its master-file masks reach HDF5 through these.
void show_hdf5_header2() {
    const hdf5_module_calls *m = hdf5_module();
    if (m) m->show_hdf5_header2();
}

void load_pixel_mask_file(const char *name) {
    const hdf5_module_calls *m = hdf5_module();
    if (m) m->load_pixel_mask_file(name);
}

int read_cbf_file(const char *path, image_record &rec, std::string &header_text) {
    const cbf_module_calls *m = cbf_module();
    return m ? m->read_cbf_file(path, rec, header_text) : -1;
}

int md5digest(const unsigned char *data, size_t length, char out[25]) {
    const cbf_module_calls *m = cbf_module();
    if (m) return m->md5digest(data, length, out);
    out[0] = 0;
    return 0;
}

// No worker runs before the module is open: loads of other formats never open it for this.
void cbf_worker_reap_ended() {
    if (cbf_opened) cbf_opened->cbf_worker_reap_ended();
}

int read_tiff_file(const char *path, image_record &rec, input_stream &stream,
                   std::string &header_text) {
    const tiff_module_calls *m = tiff_module();
    return m ? m->read_tiff_file(path, rec, stream, header_text) : -1;
}

int tiffout_standalone(const unsigned char *indices, int width, int height, const char *path) {
    const tiff_module_calls *m = tiff_module();
    return m ? m->tiffout_standalone(indices, width, height, path) : -1;
}

int tiffout_standalone32(const int32_t *values, int width, int height, const char *path,
                         int fd) {
    const tiff_module_calls *m = tiff_module();
    return m ? m->tiffout_standalone32(values, width, height, path, fd) : -1;
}

int tiffout(const window_picture &pic, const color_cell *table, const char *path, int fd) {
    const tiff_module_calls *m = tiff_module();
    return m ? m->tiffout(pic, table, path, fd) : -1;
}
