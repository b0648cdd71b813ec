// Standard input, output and error held open from the first instruction of the program on, so
// that none of its own descriptors ever lands on 0, 1 or 2.
#include "core/core.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

void open_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is fd (those below it are open): /dev/null takes it.
        const int got = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (got > STDERR_FILENO) close(got);
    }
}
