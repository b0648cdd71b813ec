// Output files written under a temporary name in their own directory and moved into place only
// when complete, so that a failed write (a full disk, a killed run) never leaves a partial file
// that a later run would take for a finished one. A never-overwrite output is put in place
// without replacing a file that appeared in the meantime.
#include "core/core.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

staged_output::~staged_output() {
    if (!temp.empty()) unlink(temp.c_str());
}

int stage_output(const char *path, staged_output &out) {
    out = staged_output{};
    out.path = path;
    const char *slash = strrchr(path, '/');
    std::string dir = slash ? std::string(path, size_t(slash - path) + 1) : std::string();
    std::string base = slash ? slash + 1 : path;
    std::string pattern = dir + "." + base + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) return -1; // the caller reports it as the output that cannot be opened
    out.temp = name.data();
    // mkstemp makes the file private; give it the mode a plain create would.
    mode_t mask = umask(0);
    umask(mask);
    const bool ok = fchmod(fd, 0666 & ~mask) == 0;
    close(fd);
    if (!ok) return -1;
    return 1;
}

int commit_output(staged_output &out, bool replace) {
    if (out.temp.empty()) return -1;
    const char *temp = out.temp.c_str(), *path = out.path.c_str();
    int rc = 1;
    bool moved = false; // the temporary name is gone
    if (replace) {
        moved = rename(temp, path) == 0;
        if (!moved) rc = -1;
    } else if (renameat2(AT_FDCWD, temp, AT_FDCWD, path, RENAME_NOREPLACE) == 0) {
        moved = true;
    } else if (errno == EEXIST) {
        rc = 0;
    } else if (errno == EINVAL || errno == ENOSYS) {
        // A file system without the no-replace rename: a hard link never replaces either; the
        // temporary name is then removed by the destructor.
        if (link(temp, path) != 0) rc = errno == EEXIST ? 0 : -1;
    } else {
        rc = -1;
    }
    if (rc < 0) {
        say("ryzo: can not put %s in place: %s\n", path, strerror(errno));
    }
    if (moved) out.temp.clear();
    return rc;
}
