// Stand-alone conversion of the loaded image to a TIFF or JPEG picture.
#include "render/render.hpp"

#include <cstdlib>

void sa_convert_picture(const char *, const char *, int) {
    fprintf(stderr, "ryzo: picture output is not available in this build\n");
    fflush(stderr);
    exit(255);
}
