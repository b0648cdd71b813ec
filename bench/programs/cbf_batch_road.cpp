// `ryzo ARGS...` run as `bench_cbf_batch_road in_process|worker ARGS...`: CBFlib's parse and
// decode of full CBF files in this process or in the program's worker, for whole-run timings.
#include "formats/formats.hpp"

#include <cstring>

int main(int argc, char **argv) {
    if (argc < 2 || (strcmp(argv[1], "in_process") != 0 && strcmp(argv[1], "worker") != 0)) {
        fprintf(stderr, "usage: %s in_process|worker ryzo-arguments...\n", argv[0]);
        return 2;
    }
    cbf_in_process = strcmp(argv[1], "in_process") == 0;
    argv[1] = argv[0];
    return ryzo_main(argc - 1, argv + 1);
}
