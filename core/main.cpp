// The ryzo executable: everything lives in the library; main only hands over.
#include "core/core.hpp"

int main(int argc, char **argv) {
    open_standard_descriptors();
    return ryzo_main(argc, argv);
}
