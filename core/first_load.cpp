// The least of the display road that start-up needs before the interactive shell exists:
// the "no image named" call of the option parser, and the display's byte order.
#include "core/core.hpp"

#include <bit>

int load_image_file(const char *path, image_record *) {
    if (!path) {
        load_image_file_once = 1;
        if (ryzo_exit) end_run(0);
        return -1;
    }
    fprintf(stderr, "ryzo: showing %s needs the interactive viewer, which is not in this build\n",
            path);
    fflush(stderr);
    if (ryzo_exit) end_run(0);
    return -1;
}

// Without an X display the pixels are composed for this host.
int big_endian_display() { return std::endian::native == std::endian::big ? 1 : 0; }
