// CBFlib's parse and decode of one file in a child process. The library's lexer trusts damaged
// tokens (a broken binary boundary sends it over uninitialised stack), so no check in front
// of it can be complete: in a child, a signal, a hang or a runaway allocation inside it ends
// the child and refuses the file, and this process (the viewer with its X connection and
// image) is never touched. The child's results come back in a memory file: a fixed record,
// then the values as 32-bit integers.
#include "formats/formats.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define RYZO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) ||                         \
    __has_feature(thread_sanitizer)
#define RYZO_SANITIZED 1
#endif
#endif

namespace {

constexpr uint32_t RECORD_DONE = 0x43424621; // the child wrote its whole record
constexpr int CHILD_ABANDONED = 125;         // exit status: the child ended by exit() itself
constexpr off_t VALUES_OFFSET = 65536;       // the values start here (a page boundary)

// What the child hands back, at the start of the memory file.
struct child_record {
    uint32_t done = 0; // RECORD_DONE
    int32_t status = 0;
    int32_t incomplete = 0; // image_incomplete
    int64_t pixels = 0;     // values from VALUES_OFFSET on
    cbf_array_info info;
    cbf_header_values values;
};
static_assert(sizeof(child_record) <= size_t(VALUES_OFFSET));

// ---- the child's side

child_record result_record; // the child's record, filled as it goes

[[noreturn]] void abandon(int) { _exit(CHILD_ABANDONED); }

// Registered in the child only, it runs before every handler the program registered: an
// exit() inside the library runs none of them and flushes no stream this process holds.
void quit_at_once() { _exit(CHILD_ABANDONED); }

// The child keeps to the file and its result area: no window hook (the X connection is the
// parent's; its messages go to standard error, unbuffered), no crash handler of the parent,
// no core file, memory bounded.
void become_child(pid_t parent, uint64_t memory_budget) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(CHILD_ABANDONED);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
        signal(sig, SIG_DFL);
    atexit(quit_at_once);
    exit_hook = abandon;
    forget_window_hooks(); // text() writes standard error alone
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
#ifndef RYZO_SANITIZED // the sanitizers reserve terabytes of address space for their shadow
    rlimit as{};
    if (getrlimit(RLIMIT_AS, &as) == 0 &&
        (as.rlim_cur == RLIM_INFINITY || memory_budget < as.rlim_cur)) {
        as.rlim_cur = rlim_t(memory_budget); // never above a limit the user set
        setrlimit(RLIMIT_AS, &as);
    }
#else
    (void)memory_budget;
#endif
    // Tests make the child fail here, to see the parent refuse the file and live on.
    if (const char *fault = getenv("RYZO_TEST_CBF_CHILD_FAULT")) {
        if (strcmp(fault, "segv") == 0) raise(SIGSEGV);
        if (strcmp(fault, "hang") == 0)
            for (;;)
                pause();
    }
}

// Lets the address-space limit grow by bytes (the array, once its size is checked).
void allow_more_memory(uint64_t bytes) {
#ifndef RYZO_SANITIZED
    rlimit as{};
    if (getrlimit(RLIMIT_AS, &as) != 0 || as.rlim_cur == RLIM_INFINITY) return;
    uint64_t want = uint64_t(as.rlim_cur) + bytes;
    if (as.rlim_max != RLIM_INFINITY) want = std::min<uint64_t>(want, as.rlim_max);
    as.rlim_cur = rlim_t(want);
    setrlimit(RLIMIT_AS, &as);
#else
    (void)bytes;
#endif
}

[[noreturn]] void run_child(int result_fd, pid_t parent, uint64_t memory_budget,
                            cbf_array_info &info, cbf_header_values &values,
                            const std::function<int(const cbf_values_area &)> &read) {
    become_child(parent, memory_budget);
    image_incomplete = 0;
    auto area = [result_fd](int64_t pixels) -> int32_t * {
        const uint64_t bytes = uint64_t(pixels) * 4;
        // The decode may need a scratch copy of 8 bytes per value besides the area.
        allow_more_memory(bytes * 3);
        void *p = MAP_FAILED;
        if (pixels > 0 && ftruncate(result_fd, VALUES_OFFSET + off_t(bytes)) == 0)
            p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, result_fd,
                     VALUES_OFFSET);
        if (p == MAP_FAILED) {
            fprintf(stderr, "not enough memory.\n");
            fflush(stderr);
            return nullptr;
        }
        result_record.pixels = pixels;
        return static_cast<int32_t *>(p);
    };
    // Nothing may unwind out of the child into the frames it shares with the parent's copy.
    try {
        result_record.status = read(area);
    } catch (const std::bad_alloc &) {
        fprintf(stderr, "not enough memory.\n");
        fflush(stderr);
        _exit(CHILD_ABANDONED);
    } catch (...) {
        _exit(CHILD_ABANDONED);
    }
    result_record.incomplete = image_incomplete;
    result_record.info = info;
    result_record.values = values;
    result_record.done = RECORD_DONE;
    const ssize_t n = pwrite(result_fd, &result_record, sizeof result_record, 0);
    _exit(n == ssize_t(sizeof result_record) ? 0 : CHILD_ABANDONED);
}

// ---- the parent's side

// Bytes of address space in use now (the child starts with the same).
uint64_t address_space_bytes() {
    unsigned long long pages = 0;
    if (FILE *f = fopen("/proc/self/statm", "re")) {
        if (fscanf(f, "%llu", &pages) != 1) pages = 0;
        fclose(f);
    }
    return uint64_t(pages) * uint64_t(sysconf(_SC_PAGESIZE));
}

void wait_for(pid_t pid, int &status) {
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) {
            status = -1;
            return;
        }
}

// Waits for the child's end (its end of the pipe closes) until the deadline; false when it
// had to be killed.
bool child_ended_in_time(int alive_fd, int deadline_ms) {
    using clock = std::chrono::steady_clock;
    const auto until = clock::now() + std::chrono::milliseconds(deadline_ms);
    pollfd p{alive_fd, POLLIN, 0};
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - clock::now());
        if (left.count() <= 0) return false;
        const int r = poll(&p, 1, int(left.count()));
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

// Reads exactly n bytes at off; false when the file holds fewer.
bool read_exactly(int fd, void *dst, size_t n, off_t off) {
    auto *p = static_cast<unsigned char *>(dst);
    while (n > 0) {
        const ssize_t k = pread(fd, p, n, off);
        if (k <= 0) {
            if (k < 0 && errno == EINTR) continue;
            return false;
        }
        p += k, n -= size_t(k), off += k;
    }
    return true;
}

} // namespace

int cbf_read_in_child(const char *path, uint64_t input_bytes, cbf_array_info &info,
                      cbf_header_values &values,
                      const std::function<int(const cbf_values_area &)> &read,
                      const cbf_values_area &in_record) {
    // The library holds the file and its tokens a few times over; the array comes on top,
    // once its size is known.
    const uint64_t budget = address_space_bytes() + (uint64_t(256) << 20) +
                            std::min<uint64_t>(8 * input_bytes, uint64_t(8) << 30);
    // Seconds, however slow the disk: 10, and one more per megabyte, at most 120.
    const int deadline_s = int(std::min<uint64_t>(120, 10 + input_bytes / 1000000));
    unique_fd result(memfd_create("ryzo_cbf_values", MFD_CLOEXEC));
    int alive[2];
    if (result.fd < 0 || pipe2(alive, O_CLOEXEC) != 0) {
        say_text("ryzo: cannot start the CBF reader for %s: %s", path, strerror(errno));
        return -1;
    }
    unique_fd alive_read(alive[0]), alive_write(alive[1]);
    fflush(nullptr); // nothing this process still holds may be written by the child too
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) run_child(result.fd, parent, budget, info, values, read);
    alive_write = unique_fd();
    if (pid < 0) {
        say_text("ryzo: cannot start the CBF reader for %s: %s", path, strerror(errno));
        return -1;
    }
    int status = 0;
    if (!child_ended_in_time(alive_read.fd, deadline_s * 1000)) {
        kill(pid, SIGKILL);
        wait_for(pid, status);
        say_text("ryzo: CBFlib took more than %d seconds reading %s; the file is refused",
                 deadline_s, path);
        return -1;
    }
    wait_for(pid, status);
    if (status != -1 && WIFSIGNALED(status)) {
        say_text("ryzo: CBFlib ended by signal %d reading %s; the file is refused",
                 WTERMSIG(status), path);
        return -1;
    }
    child_record r;
    const bool whole = read_exactly(result.fd, &r, sizeof r, 0) && r.done == RECORD_DONE &&
                       (status == -1 || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
    if (!whole) {
        say_text("ryzo: CBFlib's reader of %s ended abnormally (exit status %d); the file is "
                 "refused",
                 path, status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        return -1;
    }
    if (r.status != 1) return r.status;
    info = r.info;
    values = r.values;
    const int64_t pixels = int64_t(info.width) * info.height;
    struct stat st;
    if (r.pixels != pixels || pixels <= 0 || pixels > MAX_IMAGE_PIXELS ||
        fstat(result.fd, &st) != 0 || st.st_size < VALUES_OFFSET + off_t(pixels) * 4) {
        say_text("ryzo: CBFlib's reader of %s gave %lld values for a %d x %d image; the file is "
                 "refused",
                 path, static_cast<long long>(r.pixels), info.width, info.height);
        return -1;
    }
    int32_t *out = in_record(pixels);
    if (!out) return -1;
    if (!read_exactly(result.fd, out, size_t(pixels) * 4, VALUES_OFFSET)) {
        say_text("ryzo: cannot read the values of %s back: %s", path, strerror(errno));
        return -1;
    }
    if (r.incomplete) image_incomplete = 1;
    return 1;
}
