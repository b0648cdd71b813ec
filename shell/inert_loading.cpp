// Images are not shown yet.
#include "shell/shell.hpp"

int load_image_file(const char *, image_record *) { return -1; }
