// The one entry of the viewer module (libryzo_viewer.so): ryzo opens the module and calls it
// for an interactive run.
#include "shell/shell.hpp"

extern "C" __attribute__((visibility("default"))) int ryzo_viewer_main(int argc, char **argv) {
    viewer_main(argc, argv);
}
