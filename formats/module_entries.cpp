// The one C entry of each format module (built once per module, with RYZO_MODULE_HDF5,
// RYZO_MODULE_CBF or RYZO_MODULE_TIFF): the table of the module's own definitions. Modules
// are linked with -Bsymbolic-functions, so these addresses are the module's functions, not
// the executable's forwarders of the same names.
#include "formats/formats.hpp"
#include "render/render.hpp"

#if defined(RYZO_MODULE_HDF5)
extern "C" const hdf5_module_calls *ryzo_hdf5_module() {
    static constexpr hdf5_module_calls calls{read_hdf5_file, read_geometry_file,
                                             hdf5_library_version, show_hdf5_header2,
                                             load_pixel_mask_file};
    return &calls;
}
#elif defined(RYZO_MODULE_CBF)
extern "C" const cbf_module_calls *ryzo_cbf_module() {
    static constexpr cbf_module_calls calls{read_cbf_file, md5digest, cbf_worker_reap_ended};
    return &calls;
}
#elif defined(RYZO_MODULE_TIFF)
extern "C" const tiff_module_calls *ryzo_tiff_module() {
    static constexpr tiff_module_calls calls{read_tiff_file, tiffout_standalone,
                                             tiffout_standalone32, tiffout};
    return &calls;
}
#endif
