// Temporary stand-ins for entry points whose real code is still being written. Whoever adds
// the real function deletes its stand-in here in the same commit. Each stand-in fails cleanly.
#include "core/core.hpp"
#include "formats/formats.hpp"

[[maybe_unused]] static int not_built(const char *what, const char *path) {
    fprintf(stderr, "ryzo: reading %s files is not available in this build (%s)\n", what, path);
    fflush(stderr);
    return -1;
}


