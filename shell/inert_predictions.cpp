// Spot and prediction files are not read yet: every load reports that.
#include "shell/shell.hpp"

int load_prediction_file(const char *path) {
    fprintf(stderr, "ryzo: spot and prediction files can not be read yet: %s\n", path);
    fflush(stderr);
    return -1;
}

int load_predictions_ryz(const char *path, spot_list *, int) { return load_prediction_file(path); }
