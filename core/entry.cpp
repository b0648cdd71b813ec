// Entry point: the pre-scan of the command line and the choice of run mode.
#include "core/core.hpp"

int ryzo_main(int /*argc*/, char ** /*argv*/) {
    fprintf(stderr, "ryzo: this mode is not built yet\n");
    fflush(stderr);
    return 255;
}
