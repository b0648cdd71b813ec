// Input streams: a plain file or a decompressor child process read through a pipe.
#include "core/core.hpp"

input_stream::~input_stream() {
    if (fp) fclose(fp);
}
