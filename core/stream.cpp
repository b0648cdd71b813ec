// Input streams: a plain file, or the standard output of a decompressor run as a child process
// (never through a shell). Every file is opened here, without waiting and only when it is a
// regular file, so that a FIFO or a device named as an image cannot hold the viewer; the
// decompressor reads that same descriptor as its standard input, so a name swapped between
// the check and the start of the child changes nothing.
#include "core/core.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Tested in this order; the first suffix the path ends with (in any case, as detection takes
// it) wins.
struct decompressor {
    const char *suffix;
    const char *args[5]; // program and options; the path follows
    int warning_status;  // an exit status that only warns (the data are whole), or 0
};
// gzip warns with 2 (trailing garbage after the stream), xz with 3.
constexpr decompressor decompressors[] = {
    {".Z", {"zcat"}, 2},
    {".gz", {"gunzip", "-c"}, 2},
    {".xz", {"xzcat"}, 3},
    {".bz", {"bunzip2", "-c"}, 0},
    {".bz2", {"bunzip2", "-c"}, 0},
    {".lz4", {"lz4", "-d", "-c"}, 0}, // -c: never write a file beside the input
};

// Detection reads a name's format from under these same suffixes.
constexpr bool same_suffixes() {
    if (std::size(decompressors) != std::size(compression_suffixes)) return false;
    for (size_t i = 0; i < std::size(decompressors); i++)
        if (std::string_view(decompressors[i].suffix) != compression_suffixes[i]) return false;
    return true;
}
static_assert(same_suffixes(), "compression_suffixes must list the decompressors' suffixes");

const decompressor *decompressor_for(const char *path) {
    for (const auto &d : decompressors)
        if (ends_with_nocase(path, d.suffix)) return &d;
    return nullptr;
}

// Starts the decompressor on the opened file (its standard input) with its standard output on
// a pipe; error output goes to /dev/null.
int start_decompressor(const decompressor &d, int file, input_stream &s) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    std::vector<char *> argv;
    for (const char *a : d.args) {
        if (!a) break;
        argv.push_back(const_cast<char *>(a));
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&fa, file, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_init(&attr);
    // A reader that stops early closes the pipe: the child must then end on SIGPIPE even when
    // this process ignores the signal (a socket server may).
    sigset_t dflt;
    sigemptyset(&dflt);
    sigaddset(&dflt, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &dflt);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &fa, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        errno = rc;
        return -1;
    }
    s.fp = fdopen(fds[0], "rb");
    if (!s.fp) {
        int e = errno;
        close(fds[0]);
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        errno = e;
        return -1;
    }
    s.kind = 2;
    s.child_pid = pid;
    s.child_warning = d.warning_status;
    return 1;
}

// Closes the stream and ends its decompressor. judge: read what the decompressor still
// writes (up to DRAIN_LIMIT) and report, for path, a decompressor that then fails. A
// decompressor whose output was not read to its end is not judged: closing the pipe ends it
// by a signal of our making, and it never reached the check at the end of its input.
void release(input_stream &s, const char *path, bool judge) {
    bool whole = false;
    if (s.fp && s.kind == 2 && judge) {
        static char sink[65536]; // cache: dropped bytes
        for (size_t dropped = 0; !feof(s.fp) && !ferror(s.fp) && dropped < DRAIN_LIMIT;)
            dropped += fread(sink, 1, sizeof sink, s.fp);
        whole = feof(s.fp) != 0;
    }
    if (s.fp) fclose(s.fp);
    if (s.child_pid > 0) {
        int status = 0;
        pid_t r;
        while ((r = waitpid(static_cast<pid_t>(s.child_pid), &status, 0)) < 0 && errno == EINTR) {
        }
        // The message is the user's (the viewer's log too): the image is refused for it.
        char line[1200] = {};
        if (whole && r > 0 && WIFSIGNALED(status))
            snprintf(line, sizeof line, "ryzo: %s is damaged: its decompressor ended by signal %d",
                     path ? path : "", WTERMSIG(status));
        else if (whole && r > 0 && WIFEXITED(status) && WEXITSTATUS(status) != 0 &&
                 WEXITSTATUS(status) != s.child_warning)
            snprintf(line, sizeof line,
                     "ryzo: %s is damaged: its decompressor failed (exit status %d)",
                     path ? path : "", WEXITSTATUS(status));
        if (line[0]) {
            text(line);
            stream_damaged = 1;
        }
    }
    if (s.fd != -1) close(s.fd);
    s.fp = nullptr;
    s.child_pid = -1;
    s.child_warning = 0;
    s.fd = -1;
}

} // namespace

int open_regular_file(const char *path, int *not_regular) {
    if (not_regular) *not_regular = 0;
    if (!path || !*path) {
        errno = ENOENT;
        return -1;
    }
    unique_fd fd(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.fd < 0) return -1;
    struct stat st;
    if (fstat(fd.fd, &st) != 0) return -1;
    if (!S_ISREG(st.st_mode)) {
        if (not_regular) *not_regular = 1;
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    const int flags = fcntl(fd.fd, F_GETFL);
    if (flags < 0 || fcntl(fd.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return -1;
    const int f = fd.fd;
    fd.fd = -1;
    return f;
}

namespace {

file_identity identity_of_stat(const struct stat &st) {
    auto ns = [](const timespec &t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return {uint64_t(st.st_dev), uint64_t(st.st_ino), int64_t(st.st_size), ns(st.st_mtim),
            ns(st.st_ctim)};
}

} // namespace

int identity_of_fd(int fd, file_identity &id) {
    struct stat st;
    if (fstat(fd, &st) != 0) return -1;
    id = identity_of_stat(st);
    return 1;
}

int identity_of_path(const char *path, file_identity &id) {
    struct stat st;
    if (!path || stat(path, &st) != 0) return -1;
    id = identity_of_stat(st);
    return 1;
}

int open_file(const char *path, input_stream &s) {
    release(s, path, false);
    s.head_count = 0;
    s.head[0] = 0;
    s.fd = -1;
    s.kind = 0;
    s.not_regular = 0;
    s.file = {};
    unique_fd file(open_regular_file(path, &s.not_regular));
    if (file.fd < 0) return -1;
    (void)identity_of_fd(file.fd, s.file);
    if (const decompressor *d = decompressor_for(path)) return start_decompressor(*d, file.fd, s);
    s.fp = fdopen(file.fd, "rb");
    if (!s.fp) return -1;
    file.fd = -1; // the stream owns it now
    s.kind = 1;
    return 1;
}

namespace {

// Closes the stream of path; judge: a decompressor's exit status is weighed (see release).
void end_file(const char *path, input_stream &s, bool judge) {
    if (!s.fp) return;
    if (s.kind != 1 && s.kind != 2) {
        say("error: unknown file type: %d (%s)\n", s.kind, path ? path : "");
    }
    release(s, path, judge);
}

} // namespace

void close_file(const char *path, input_stream &s) { end_file(path, s, true); }

void abandon_file(const char *path, input_stream &s) { end_file(path, s, false); }

size_t stream_read(input_stream &s, void *dst, size_t n) {
    if (!s.fp || n == 0) return 0;
    return fread(dst, 1, n, s.fp);
}

int64_t stream_bytes_left(input_stream &s) {
    if (!s.fp || s.kind != 1) return -1;
    int fd = fileno(s.fp);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    off_t pos = ftello(s.fp);
    if (pos < 0) return -1;
    return st.st_size > pos ? static_cast<int64_t>(st.st_size - pos) : 0;
}

input_stream::~input_stream() { release(*this, nullptr, false); }

unique_fd::~unique_fd() {
    if (fd >= 0) close(fd);
}
