// The loading road's entry as core sees it: the option parser's "no image named" call, and a
// hand-over to the interactive viewer's road once it is running. Without the viewer (batch
// runs) a path cannot be shown.
#include "core/core.hpp"

#include <bit>

int load_image_file(const char *path, image_record *record) {
    if (!path) {
        load_image_file_once = 1;
        if (ryzo_exit) end_run(0);
        return -1;
    }
    if (load_image_file_hook) return load_image_file_hook(path, record);
    say("ryzo: showing %s needs the interactive viewer, which is not in this build\n", path);
    if (ryzo_exit) end_run(0);
    return -1;
}

// Without an X display the pixels are composed for this host.
int big_endian_display() { return std::endian::native == std::endian::big ? 1 : 0; }
