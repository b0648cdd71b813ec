// The batch modes: peak search, header printing and conversion, without a display.
#include "core/core.hpp"

#include <cstdlib>

[[noreturn]] static void not_built(const char *mode) {
    fprintf(stderr, "ryzo: %s is not available in this build\n", mode);
    fflush(stderr);
    exit(255);
}

void run_peak_search_mode(int, char **) { not_built("the peak search mode"); }
void run_header_mode(int, char **) { not_built("the header mode"); }
void run_conversion_mode(int, char **) { not_built("the conversion mode"); }
