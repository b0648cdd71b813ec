// CBFlib's parse and decode of full CBF files in a worker process. The library's lexer trusts
// damaged tokens (a broken binary boundary sends it over uninitialised stack), so no check in
// front of it can be complete: in the worker, a signal, a hang or a runaway allocation inside it
// ends the worker and refuses the file, and this process (the viewer with its X connection and
// image) is never touched. The worker is started on first need and kept: each file comes as a
// request on a socket (the descriptor checked here and every setting the read depends on), the
// worker decodes into an area of its own that it keeps, this process copies the values out of
// it (or, where the system forbids that, out of a memory file the worker copies them into), and
// a worker that failed in any way is replaced before the next file.
#include "core/sanitized.hpp"
#include "formats/formats.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr uint32_t REPLY_DONE = 0x43424621; // the worker wrote its whole reply
constexpr int WORKER_ABANDONED = 125;       // exit status: the worker ended by exit() itself
constexpr size_t PATH_SENT_MAX = 4096;      // bytes of the path a request carries
constexpr size_t TEXT_SENT_MAX = size_t(128) << 10; // bytes of header text (make_cbf_header
                                                    // keeps at most CBF_HEADER_MAX)

// Every process setting the read depends on, copied into the worker's globals per request
// (the worker was forked earlier; its own copies are stale).
struct worker_settings {
    int32_t debug = 0, verbose = 0, slow_cbf = 0, library_decoders = 0, pilatus12m = 0;
    int32_t ioffset = 0;
    double fscale = 1.0;
};

// A request: this head, then the path and the header text; the input's descriptor and this
// process's standard error (where the read's messages go now) ride along.
enum : uint32_t { READ_FILE, VALUES_INTO_FILE };
struct request_head {
    uint32_t kind = READ_FILE; // or VALUES_INTO_FILE: the last values into the values file
    int32_t values_into_file = 0; // 1: the values go into the values file as well
    uint64_t input_bytes = 0;
    worker_settings settings;
    uint32_t path_bytes = 0, text_bytes = 0;
};

// What the worker hands back for one request.
struct reply_record {
    uint32_t done = 0; // REPLY_DONE
    int32_t status = 0;
    int32_t incomplete = 0;     // image_incomplete
    int32_t pilatus12m = 0;     // as the read left it
    int32_t library_errors = 0; // CBFlib errors the read reported
    int32_t in_file = 0;        // 1: the values are in the values file too, from offset 0
    int64_t pixels = 0;         // values in the worker's area
    uint64_t area = 0;          // where they are, in the worker
    cbf_array_info info;
    cbf_header_values values;
};

// ---- the worker's side

[[noreturn]] void abandon(int) { _exit(WORKER_ABANDONED); }

// Registered in the worker only, it runs before every handler the program registered: an
// exit() inside the library runs none of them and flushes no stream this process holds.
void quit_at_once() { _exit(WORKER_ABANDONED); }

rlim_t user_memory_limit = RLIM_INFINITY; // the soft address-space limit the worker inherited

// Bytes of address space in use now.
uint64_t address_space_bytes() {
    unsigned long long pages = 0;
    if (FILE *f = fopen("/proc/self/statm", "re")) {
        if (fscanf(f, "%llu", &pages) != 1) pages = 0;
        fclose(f);
    }
    return uint64_t(pages) * uint64_t(sysconf(_SC_PAGESIZE));
}

// Sets the worker's address-space limit to bytes, never above the limit the user set.
void limit_memory(uint64_t bytes) {
#ifndef RYZO_SANITIZED // the sanitizers reserve terabytes of address space for their shadow
    rlimit as{};
    if (getrlimit(RLIMIT_AS, &as) != 0) return;
    as.rlim_cur = user_memory_limit == RLIM_INFINITY ? rlim_t(bytes)
                                                     : std::min(rlim_t(bytes), user_memory_limit);
    if (as.rlim_max != RLIM_INFINITY) as.rlim_cur = std::min(as.rlim_cur, as.rlim_max);
    setrlimit(RLIMIT_AS, &as);
#else
    (void)bytes;
#endif
}

// Lets the address-space limit grow by bytes (the array, once its size is checked).
void allow_more_memory(uint64_t bytes) {
#ifndef RYZO_SANITIZED
    rlimit as{};
    if (getrlimit(RLIMIT_AS, &as) != 0 || as.rlim_cur == RLIM_INFINITY) return;
    limit_memory(uint64_t(as.rlim_cur) + bytes);
#else
    (void)bytes;
#endif
}

// fd moved above the standard descriptors (the old number closed), so that neither opening
// /dev/null on a closed standard descriptor nor putting the request's standard error on 2 can
// replace it; -1 when it cannot be moved.
int above_standard(int fd) {
    if (fd > STDERR_FILENO) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    return moved;
}

// Closes every descriptor but standard input, output, error and the two kept (both above the
// standard ones): the worker holds no X connection, no file of the program and no other end of
// its own socket.
void keep_only(int a, int b) {
    if (a > b) std::swap(a, b);
    if (a > 3) close_range(3, unsigned(a) - 1, 0);
    if (b > a + 1) close_range(unsigned(a) + 1, unsigned(b) - 1, 0);
    close_range(unsigned(b) + 1, ~0U, 0);
}

// Lets go of the worker's copy of the pages inside a buffer it never reads (its zero-filled from
// then on): while both processes held such a page, the program's next write to it made a copy.
template <class V> void let_go(const V &v) {
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t from = (uintptr_t(v.data()) + page - 1) & ~(page - 1);
    const uintptr_t to = (uintptr_t(v.data()) + v.capacity() * sizeof(v[0])) & ~(page - 1);
    if (v.data() && to > from) madvise(reinterpret_cast<void *>(from), to - from, MADV_DONTNEED);
}

// The worker keeps to its requests and the values file: no window hook (the X connection is
// the parent's; its messages go to standard error, unbuffered), no crash handler of the parent,
// no core file.
void become_worker(pid_t parent, int &socket_fd, int &values_fd) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(WORKER_ABANDONED);
    socket_fd = above_standard(socket_fd);
    values_fd = above_standard(values_fd);
    if (socket_fd < 0 || values_fd < 0) _exit(WORKER_ABANDONED);
    keep_only(socket_fd, values_fd);
    // Descriptors received later take the lowest free numbers: never a standard one.
    open_standard_descriptors();
    for (const image_record *rec : {&mar, &tmp_mar}) { // the images stay the program's alone
        let_go(rec->cdata);
        let_go(rec->cdata_scaled);
        let_go(rec->idata);
        let_go(rec->idata_reduced);
        let_go(rec->raw_idata);
    }
    // None of the program's handlers runs here (its crash handler, its cleanup on SIGINT or
    // SIGTERM); every signal is delivered.
    for (int sig = 1; sig < NSIG; sig++)
        if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
    signal(SIGPIPE, SIG_IGN);
    sigset_t all;
    sigemptyset(&all);
    sigprocmask(SIG_SETMASK, &all, nullptr);
    atexit(quit_at_once);
    exit_hook = abandon;
    forget_window_hooks(); // text() writes standard error alone
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    rlimit as{};
    if (getrlimit(RLIMIT_AS, &as) == 0) user_memory_limit = as.rlim_cur;
    // Tests make the worker fail here, to see the parent refuse the file and live on.
    if (const char *fault = getenv("RYZO_TEST_CBF_CHILD_FAULT")) {
        if (strcmp(fault, "segv") == 0) raise(SIGSEGV);
        if (strcmp(fault, "hang") == 0)
            for (;;)
                pause();
    }
}

// One request from the socket; false when the program has gone (or sent something else).
bool receive_request(int socket_fd, std::vector<char> &message, request_head &head,
                     unique_fd &input, unique_fd &messages) {
    iovec iov{message.data(), message.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    while ((n = recvmsg(socket_fd, &msg, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    if (n <= 0) return false;
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS &&
            c->cmsg_len == CMSG_LEN(2 * sizeof(int))) {
            int fds[2];
            memcpy(fds, CMSG_DATA(c), sizeof fds);
            // Above the standard descriptors (where /dev/null could not fill them): putting
            // the messages on 2 must not replace the input.
            input = unique_fd(above_standard(fds[0]));
            messages = unique_fd(above_standard(fds[1]));
        }
    if (size_t(n) < sizeof head || (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) || input.fd < 0 ||
        messages.fd < 0)
        return false;
    memcpy(&head, message.data(), sizeof head);
    return head.path_bytes <= PATH_SENT_MAX && head.text_bytes <= TEXT_SENT_MAX &&
           sizeof head + head.path_bytes + head.text_bytes == size_t(n);
}

// Copies pixels values of the area into the values file, grown as needed; false when it cannot.
bool values_into_file(int values_fd, const int32_t *area, int64_t pixels) {
    const uint64_t bytes = uint64_t(pixels) * 4;
    struct stat st;
    if (fstat(values_fd, &st) != 0 ||
        (uint64_t(st.st_size) < bytes && ftruncate(values_fd, off_t(bytes)) != 0))
        return false;
    const char *p = reinterpret_cast<const char *>(area);
    for (uint64_t done = 0; done < bytes;) {
        const ssize_t k = pwrite(values_fd, p + done, size_t(bytes - done), off_t(done));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        done += uint64_t(k);
    }
    return true;
}

[[noreturn]] void run_worker(pid_t parent, int socket_fd, int values_fd, cbf_worker_job job) {
    become_worker(parent, socket_fd, values_fd);
    std::vector<char> message(sizeof(request_head) + PATH_SENT_MAX + TEXT_SENT_MAX);
    // The values area: private memory kept between files and grown when an image needs it
    // (memory already touched by an earlier file costs nothing to write again).
    int32_t *mapped = nullptr;
    uint64_t mapped_bytes = 0;
    int64_t last_pixels = 0; // values of the last good read
    for (;;) {
        request_head head;
        unique_fd input, messages;
        if (!receive_request(socket_fd, message, head, input, messages)) _exit(0);
        dup2(messages.fd, STDERR_FILENO); // both received above the standard descriptors
        messages = unique_fd();
        if (head.kind == VALUES_INTO_FILE) {
            reply_record r;
            r.status = last_pixels > 0 && values_into_file(values_fd, mapped, last_pixels) ? 1 : -1;
            r.in_file = r.status == 1;
            r.pixels = last_pixels;
            r.done = REPLY_DONE;
            if (send(socket_fd, &r, sizeof r, MSG_NOSIGNAL) != ssize_t(sizeof r))
                _exit(WORKER_ABANDONED);
            continue;
        }
        last_pixels = 0;
        const char *at = message.data() + sizeof head;
        const std::string path(at, head.path_bytes);
        const std::string text(at + head.path_bytes, head.text_bytes);
        const worker_settings &s = head.settings;
        debug = s.debug;
        verbose = s.verbose;
        slow_cbf = s.slow_cbf;
        cbf_library_decoders = s.library_decoders;
        pilatus12m = s.pilatus12m;
        ioffset = s.ioffset;
        fscale = s.fscale;
        image_incomplete = 0;
        cbf_library_errors = 0;
        // The library holds the file and its tokens a few times over; the array comes on top,
        // once its size is known.
        limit_memory(address_space_bytes() + (uint64_t(256) << 20) +
                     std::min<uint64_t>(8 * head.input_bytes, uint64_t(8) << 30));
        reply_record r;
        auto area = [&](int64_t pixels) -> int32_t * {
            const uint64_t bytes = uint64_t(std::max<int64_t>(pixels, 0)) * 4;
            // The decode may need a scratch copy of 8 bytes per value besides the area.
            allow_more_memory(bytes * 3);
            if (pixels > 0 && pixels <= MAX_IMAGE_PIXELS && bytes > mapped_bytes) {
                if (mapped) munmap(mapped, mapped_bytes);
                mapped = nullptr;
                mapped_bytes = 0;
                void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                if (p != MAP_FAILED) {
                    (void)madvise(p, bytes, MADV_HUGEPAGE); // fewer pages to make: faster
                    mapped = static_cast<int32_t *>(p);
                    mapped_bytes = bytes;
                }
            }
            if (pixels <= 0 || pixels > MAX_IMAGE_PIXELS || !mapped) {
                say("not enough memory.\n");
                return nullptr;
            }
            r.pixels = pixels;
            return mapped;
        };
        // Nothing may unwind out of the worker into the frames it shares with the parent's copy.
        try {
            r.status = job(path.c_str(), input, text, r.info, r.values, area);
        } catch (const std::bad_alloc &) {
            say("not enough memory.\n");
            _exit(WORKER_ABANDONED);
        } catch (...) {
            _exit(WORKER_ABANDONED);
        }
        input = unique_fd();
        if (r.status == 1 && r.pixels > 0) {
            last_pixels = r.pixels;
            r.area = uint64_t(uintptr_t(mapped));
            if (head.values_into_file) {
                r.in_file = values_into_file(values_fd, mapped, r.pixels);
                if (!r.in_file) {
                    say("not enough memory.\n");
                    r.status = -1;
                }
            }
        }
        r.incomplete = image_incomplete;
        r.pilatus12m = pilatus12m;
        r.library_errors = cbf_library_errors;
        r.done = REPLY_DONE;
        if (send(socket_fd, &r, sizeof r, MSG_NOSIGNAL) != ssize_t(sizeof r))
            _exit(WORKER_ABANDONED);
    }
}

// ---- the parent's side

unique_fd values_file; // the values, where this process may not read the worker's memory

// The running worker. At the program's end its socket closes (the worker sees the end of its
// requests) and it is reaped; PR_SET_PDEATHSIG ends it when the program ends otherwise.
struct worker_process {
    pid_t pid = 0;
    pid_t owner = 0; // the process that started it (a forked copy of this one never reaps it)
    cbf_worker_job job = nullptr;
    unique_fd socket;
    ~worker_process() {
        if (pid > 0 && owner == getpid()) cbf_worker_stop();
    }
};
worker_process worker;

// Workers killed because they did not run (stopped) and not reaped yet: a debugger that holds
// one decides when it may be.
std::vector<pid_t> retired_workers;

// Reaps the retired workers that have ended; true when none is left.
bool reap_retired() {
    std::erase_if(retired_workers, [](pid_t pid) {
        int status;
        pid_t k;
        while ((k = waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        return k != 0;
    });
    return retired_workers.empty();
}

// Reaps the worker when it has ended (a worker killed between files): its socket is let go.
void reap_ended_worker() {
    if (worker.pid <= 0 || worker.owner != getpid()) return;
    int status;
    pid_t k;
    while ((k = waitpid(worker.pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (k == 0) return;
    worker.pid = 0;
    worker.socket = unique_fd();
}

// True when the process is stopped, by a signal (job control) or by a tracer: it will not
// take a request until something lets it go on.
bool stopped(pid_t pid) {
    const char state = process_state(pid);
    return state == 'T' || state == 't';
}

// The scheduler's account of a single-threaded process, all since it started: nanoseconds it
// has run, nanoseconds it has waited for a processor (each wait booked when it ends), and the
// times it was given a processor.
struct scheduler_account {
    uint64_t ran_ns = 0, waited_ns = 0, turns = 0;
    bool operator==(const scheduler_account &) const = default;
};

// The account of process pid; false when the system keeps none (or the process has gone).
bool read_scheduler_account(pid_t pid, scheduler_account &a) {
    char name[64];
    snprintf(name, sizeof name, "/proc/%d/schedstat", int(pid));
    const unique_fd f(open(name, O_RDONLY | O_CLOEXEC));
    char text[128];
    const ssize_t n = f.fd < 0 ? -1 : read(f.fd, text, sizeof text - 1);
    if (n <= 0) return false;
    text[n] = 0;
    unsigned long long ran = 0, waited = 0, turns = 0;
    if (sscanf(text, "%llu %llu %llu", &ran, &waited, &turns) != 3) return false;
    a = {ran, waited, turns};
    return true;
}

// What one request has cost the worker, against its budget (cbf_worker_budget_s): the worker's
// own time, that is the time it ran and the time it neither ran nor waited for a processor
// (asleep, stopped, blocked on a device). A file that makes CBFlib loop spends the budget in
// processor time, one that makes it hang in wall time, one that does both in their sum.
//
// On a busy machine a sound read spends most of its wall time waiting for a processor: with 80
// busy loops on its processor, the worker's tenth of a second on a 6M frame takes 6 to 8 s of
// wall time. That wait never counts, however long: own time is wall time less the waits.
//
// The scheduler books a wait only when it ends, so a wait still going on looks like own time.
// What is known for certain is own time up to a moment the worker was not waiting: a look at
// which its state was not 'R' (running or waiting alike), or the look before one at which its
// account had moved (it has been given a processor, or its wait was booked, since). Up to such
// a moment L, own time is at least (L - start) less every wait booked by now. The state is
// read before the account, so a worker that goes to sleep or wakes between the two reads is
// never judged on a stale account. Looks come every POLL_MS, so the budget is passed by at
// most two of them.
//
// Where the system keeps no such account, wall time counts, as it did. A last bound in wall
// time, 600 s (or ten times the budget, when longer), only keeps this process from waiting for
// ever on a worker the scheduler never lets run: the 6M frame's read would reach it with some
// 6,000 busy loops on its processor, far beyond any load a working machine carries.
constexpr int64_t POLL_MS = 25; // between looks at a worker that has not replied

struct request_cost {
    pid_t pid = 0;
    int64_t budget_ns = 0, last_ns = 0;
    std::chrono::steady_clock::time_point start;
    bool accounted = false;        // false: the system keeps no account
    scheduler_account first, seen; // the account at the start and at the last look
    int64_t seen_ns = 0;           // when (since the start) the last look began
    int64_t not_waiting_ns = 0;    // a moment (since the start) the worker was not waiting
};

// Nanoseconds from start to now.
int64_t since_ns(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                start)
        .count();
}

// The cost of a request to worker pid from now on, against a budget of budget_s seconds.
request_cost start_request_cost(pid_t pid, int budget_s) {
    request_cost c;
    c.pid = pid;
    c.budget_ns = int64_t(budget_s) * 1000000000;
    c.last_ns = std::max<int64_t>(600, 10 * int64_t(budget_s)) * 1000000000;
    c.start = std::chrono::steady_clock::now();
    c.accounted = read_scheduler_account(pid, c.first);
    c.seen = c.first;
    return c;
}

// Looks at the worker's account and records what it saw in c: milliseconds to wait for the
// worker before the next look; 0 once its own time has certainly reached the budget.
int64_t look_at_worker_ms(request_cost &c) {
    const int64_t look_ns = since_ns(c.start);
    const char state = c.accounted ? process_state(c.pid) : 0;
    scheduler_account now;
    const bool counted_by_scheduler = c.accounted && read_scheduler_account(c.pid, now);
    const int64_t wall_ns = since_ns(c.start);
    if (wall_ns >= c.last_ns) return 0;
    int64_t own_ns = wall_ns; // the worker's own time for certain (without an account: all)
    if (counted_by_scheduler) {
        if (now != c.seen) c.not_waiting_ns = std::max(c.not_waiting_ns, c.seen_ns);
        if (state != 0 && state != 'R') c.not_waiting_ns = std::max(c.not_waiting_ns, look_ns);
        c.seen = now;
        c.seen_ns = look_ns;
        own_ns = std::max(c.not_waiting_ns - int64_t(now.waited_ns - c.first.waited_ns),
                          int64_t(now.ran_ns - c.first.ran_ns));
    }
    if (own_ns >= c.budget_ns) return 0;
    const int64_t left_ns = std::min(c.budget_ns - own_ns, c.last_ns - wall_ns);
    return std::clamp<int64_t>((left_ns + 999999) / 1000000, 1, POLL_MS);
}

// Ends a worker that is stopped, so that the next file gets a running one at once instead of
// waiting while the stopped one spends its budget; it is reaped as soon as it has gone (at a
// later check when it has not within a second).
void retire_stopped_worker() {
    kill(worker.pid, SIGKILL);
    retired_workers.push_back(worker.pid);
    worker.pid = 0;
    worker.socket = unique_fd();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!reap_retired() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void wait_for(pid_t pid, int &status) {
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) {
            status = -1;
            return;
        }
}

int start_worker(const char *path, cbf_worker_job job) {
    if (values_file.fd < 0) {
        values_file = unique_fd(memfd_create("ryzo_cbf_values", MFD_CLOEXEC | MFD_ALLOW_SEALING));
        // Grown by the worker, never shrunk: what this process reads back is always there.
        if (values_file.fd >= 0 && fcntl(values_file.fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL))
            values_file = unique_fd();
    }
    int pair[2];
    if (values_file.fd < 0 || socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        say_text("ryzo: cannot start the CBF reader for %s: %s", path, strerror(errno));
        return -1;
    }
    unique_fd ours(pair[0]), theirs(pair[1]);
    fflush(nullptr); // nothing this process still holds may be written by the worker too
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) run_worker(parent, theirs.fd, values_file.fd, job);
    if (pid < 0) {
        say_text("ryzo: cannot start the CBF reader for %s: %s", path, strerror(errno));
        return -1;
    }
    worker.pid = pid;
    worker.owner = parent;
    worker.job = job;
    worker.socket = std::move(ours);
    return 1;
}

// Waits for the worker's reply while the request's cost is within its budget; 1 with the
// reply, 0 when the budget is spent, -1 when the worker ended (its end of the socket closed),
// -2 when it replied something else. A reply already there is taken, the budget spent or not.
int wait_for_reply(request_cost &cost, reply_record &r) {
    pollfd p{worker.socket.fd, POLLIN, 0};
    for (;;) {
        const int64_t wait_ms = look_at_worker_ms(cost);
        const int k = poll(&p, 1, int(std::min<int64_t>(wait_ms, INT32_MAX)));
        if (k == 0) {
            if (wait_ms == 0) return 0;
            continue;
        }
        if (k < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        ssize_t n;
        while ((n = recv(worker.socket.fd, &r, sizeof r, MSG_TRUNC)) < 0 && errno == EINTR) {
        }
        if (n <= 0) return -1;
        return n == ssize_t(sizeof r) && r.done == REPLY_DONE ? 1 : -2;
    }
}

// The status the worker ended with, waiting for it while the request's cost is within its
// budget (its socket closed, so it is on its way out), then killing it; -1 when unknown.
int ended_worker_status(request_cost &cost) {
    int status = -1;
    for (;;) {
        const pid_t k = waitpid(worker.pid, &status, WNOHANG);
        if (k == worker.pid) break;
        if (k < 0 && errno != EINTR) {
            status = -1;
            break;
        }
        if (look_at_worker_ms(cost) == 0) {
            kill(worker.pid, SIGKILL);
            wait_for(worker.pid, status);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.pid = 0;
    worker.socket = unique_fd();
    return status;
}

// Sends the request; false when the worker is no longer there to take it.
bool send_request(int input_fd, const std::string &message) {
    iovec iov{const_cast<char *>(message.data()), message.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr *c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(2 * sizeof(int));
    const int fds[2] = {input_fd, STDERR_FILENO};
    memcpy(CMSG_DATA(c), fds, sizeof fds);
    ssize_t n;
    while ((n = sendmsg(worker.socket.fd, &msg, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return n == ssize_t(message.size());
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

// Copies the worker's pixels values into out: straight out of its memory, or, where the system
// forbids that, through the values file. 1, or -1 with errno set.
int copy_values_out(const reply_record &r, int32_t *out, int64_t pixels, request_cost &cost) {
    const size_t bytes = size_t(pixels) * 4;
    if (!r.in_file) {
        iovec local{out, bytes}, remote{reinterpret_cast<void *>(uintptr_t(r.area)), bytes};
        const ssize_t k = process_vm_readv(worker.pid, &local, 1, &remote, 1, 0);
        if (k == ssize_t(bytes)) return 1;
        if (k >= 0 || (errno != EPERM && errno != EACCES && errno != ENOSYS)) {
            if (k >= 0) errno = EIO;
            return -1;
        }
        cbf_values_through_file = 1; // and so for every later file
        request_head head;
        head.kind = VALUES_INTO_FILE;
        const std::string message(reinterpret_cast<const char *>(&head), sizeof head);
        reply_record c;
        if (!send_request(STDERR_FILENO, message) || wait_for_reply(cost, c) != 1 ||
            c.status != 1 || c.pixels != pixels) {
            errno = EIO;
            return -1;
        }
    }
    struct stat st;
    if (fstat(values_file.fd, &st) != 0 || st.st_size < off_t(bytes) ||
        !read_exactly(values_file.fd, out, bytes, 0)) {
        errno = EIO;
        return -1;
    }
    return 1;
}

} // namespace

char process_state(int pid) {
    char name[64];
    snprintf(name, sizeof name, "/proc/%d/stat", int(pid));
    const unique_fd f(open(name, O_RDONLY | O_CLOEXEC));
    char text[256];
    const ssize_t n = f.fd < 0 ? -1 : read(f.fd, text, sizeof text - 1);
    if (n <= 0) return 0;
    text[n] = 0;
    // "pid (name) state ...": the name may hold blanks and parentheses, the state follows the
    // last closing one.
    const char *name_end = strrchr(text, ')');
    return name_end && name_end[1] == ' ' ? name_end[2] : 0;
}

int cbf_worker_budget_s(uint64_t input_bytes) {
    // CBFlib parses and decodes a 6M frame in tens of milliseconds of processor time: 3 s of the
    // worker's own time, and one more per 4 MiB, leave room for a slow disk (three times that
    // under the sanitizers). Time spent waiting for a processor is not counted (request_cost).
#ifdef RYZO_SANITIZED
    constexpr int slowdown = 3;
#else
    constexpr int slowdown = 1;
#endif
    return slowdown * int(std::min<uint64_t>(120, 3 + input_bytes / (uint64_t(4) << 20)));
}

int cbf_worker_pid() { return worker.pid > 0 && worker.owner == getpid() ? worker.pid : 0; }

void cbf_worker_reap_ended() {
    reap_ended_worker();
    if (!retired_workers.empty()) (void)reap_retired();
}

void cbf_worker_stop() {
    if (worker.pid <= 0 || worker.owner != getpid()) return;
    worker.socket = unique_fd();
    kill(worker.pid, SIGKILL);
    int status = 0;
    wait_for(worker.pid, status);
    worker.pid = 0;
}

int cbf_read_in_worker(cbf_worker_job job, const char *path, int input_fd, uint64_t input_bytes,
                       const std::string &text, cbf_array_info &info, cbf_header_values &values,
                       const cbf_values_area &in_record) {
    // A worker that ended between files, is stopped, or runs another job is replaced,
    // silently.
    int status = 0;
    cbf_worker_reap_ended();
    if (worker.pid > 0 && worker.owner == getpid()) {
        if (worker.job != job)
            cbf_worker_stop();
        else if (stopped(worker.pid))
            retire_stopped_worker();
    }
    if (worker.pid <= 0 || worker.owner != getpid()) {
        worker.pid = 0; // a copy inherited by a forked process is not this one's to end
        worker.socket = unique_fd();
        if (start_worker(path, job) != 1) return -1;
    }
    const int budget_s = cbf_worker_budget_s(input_bytes);

    request_head head;
    head.values_into_file = cbf_values_through_file;
    head.input_bytes = input_bytes;
    head.settings = {debug, verbose, slow_cbf, cbf_library_decoders, pilatus12m, ioffset, fscale};
    head.path_bytes = uint32_t(std::min(strlen(path), PATH_SENT_MAX));
    head.text_bytes = uint32_t(std::min(text.size(), TEXT_SENT_MAX));
    std::string message(reinterpret_cast<const char *>(&head), sizeof head);
    message.append(path, head.path_bytes);
    message.append(text, 0, head.text_bytes);

    reply_record r;
    // Counted from before the worker is woken.
    request_cost cost = start_request_cost(worker.pid, budget_s);
    const int got = send_request(input_fd, message) ? wait_for_reply(cost, r) : -1;
    if (got == 0) {
        cbf_worker_stop();
        say_text("ryzo: CBFlib's reader of %s spent its budget of %d seconds of its own time; the "
                 "file is refused",
                 path, budget_s);
        return -1;
    }
    if (got < 0) {
        if (got == -2) kill(worker.pid, SIGKILL);
        status = ended_worker_status(cost);
        if (status != -1 && WIFSIGNALED(status)) {
            say_text("ryzo: CBFlib ended by signal %d reading %s; the file is refused",
                     WTERMSIG(status), path);
        } else {
            say_text("ryzo: CBFlib's reader of %s ended abnormally (exit status %d); the file is "
                     "refused",
                     path, status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        }
        return -1;
    }
    // No state of a failed parse reaches the next file: a worker whose read failed or met a
    // CBFlib error is ended (once its values are copied).
    const bool retire = r.library_errors != 0;
    if (r.status != 1) {
        cbf_worker_stop();
        return r.status;
    }
    const int64_t pixels = int64_t(r.info.width) * r.info.height;
    if (r.pixels != pixels || pixels <= 0 || pixels > MAX_IMAGE_PIXELS) {
        cbf_worker_stop();
        say_text("ryzo: CBFlib's reader of %s gave %lld values for a %d x %d image; the file is "
                 "refused",
                 path, static_cast<long long>(r.pixels), r.info.width, r.info.height);
        return -1;
    }
    info = r.info;
    values = r.values;
    int32_t *out = in_record(pixels);
    const int copied = out ? copy_values_out(r, out, pixels, cost) : 0;
    if (retire || copied != 1) cbf_worker_stop();
    if (!out) return -1;
    if (copied != 1) {
        say_text("ryzo: cannot read the values of %s back: %s", path, strerror(errno));
        return -1;
    }
    if (r.incomplete) image_incomplete = 1;
    pilatus12m = r.pilatus12m;
    return 1;
}
