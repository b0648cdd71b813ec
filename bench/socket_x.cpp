// The command socket under load, in the Xt main loop on a private Xvfb: 100,000 spot lines and
// end_of_pack through one TCP connection (lines per second), and 10,000 raise_window commands
// in one stream, raising a real shell each time (commands per second). While the bytes arrive
// a 1 ms Xt timer measures the main loop's worst stall: the longest gap between its ticks.
// The client is a thread writing as fast as the socket takes the bytes.
#include "shell/shell.hpp"

#include <Xm/Form.h>
#include <X11/Shell.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>

#include "features/features.hpp"

namespace {

double now_s() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

struct private_server {
    pid_t pid = -1;
    std::string name;
    private_server() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            const int null_fd = open("/dev/null", O_WRONLY);
            dup2(null_fd, 1);
            dup2(null_fd, 2);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                   "-nolisten", "tcp", (char *)nullptr);
            _exit(127);
        }
        close(fds[1]);
        pollfd p = {fds[0], POLLIN, 0};
        char c;
        while (poll(&p, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            name += c;
        close(fds[0]);
        if (!name.empty()) name = ":" + name;
    }
    ~private_server() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

int listening_port = 0;

// The toolkit on the private server, a realised shell standing in for the Control window,
// and the listener on a free loopback port. 1, or 0 without a server.
int set_up() {
    static int ready = -1;
    if (ready != -1) return ready;
    ready = 0;
    static private_server server;
    if (server.name.empty()) return 0;
    XtToolkitInitialize();
    app_context = XtCreateApplicationContext();
    int argc = 1;
    char name[] = "ryzo";
    char *argv[] = {name, nullptr};
    display = XtOpenDisplay(app_context, server.name.c_str(), "ryzo", "Ryzo", nullptr, 0, &argc,
                            argv);
    if (!display) return 0;
    Widget shell = XtVaAppCreateShell("ryzo", "Ryzo", applicationShellWidgetClass, display,
                                      XmNwidth, 200, XmNheight, 100, nullptr);
    controlWindow = XtVaCreateManagedWidget("controlWindow", xmFormWidgetClass, shell, XmNwidth,
                                            200, XmNheight, 100, nullptr);
    XtRealizeWidget(shell);
    install_window_hooks();
    // A free port: the kernel picks one, it is let go, and the listener takes it.
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(probe, (sockaddr *)&a, sizeof a) != 0 || getsockname(probe, (sockaddr *)&a, &len)) {
        close(probe);
        return 0;
    }
    listening_port = ntohs(a.sin_port);
    close(probe);
    const int saved = dup(2); // the listener's start-up lines are not part of the figures
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 2);
    init_display_socket(listening_port, nullptr);
    dup2(saved, 2);
    close(saved);
    close(null_fd);
    ready = display_server_fd >= 0;
    return ready;
}

// Worst gap between two ticks of the 1 ms timer (wall clock: on a loaded machine it includes
// the time the process waited for a processor), and the most processor time one dispatch of
// the main loop took (what the loop itself held up the next event by).
double last_tick = 0, worst_gap = 0, worst_dispatch = 0;

double cpu_s() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + t.tv_nsec * 1e-9;
}
XtIntervalId tick_id = 0;

void tick(XtPointer, XtIntervalId *) {
    const double t = now_s();
    worst_gap = std::max(worst_gap, t - last_tick);
    last_tick = t;
    tick_id = XtAppAddTimeOut(app_context, 1, tick, nullptr);
}

// Streams payload from a client thread through one connection; the main loop runs until the
// client has gone. Seconds from the start of the stream; worst_gap holds the worst stall.
double stream(const std::string &payload) {
    // The client is a thread of its own that only writes to its socket.
    std::thread client([&payload] {
        const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)listening_port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(s, (sockaddr *)&a, sizeof a) == 0) {
            size_t done = 0;
            while (done < payload.size()) {
                const ssize_t n = write(s, payload.data() + done, payload.size() - done);
                if (n <= 0) break;
                done += (size_t)n;
            }
        }
        close(s);
    });
    const double t0 = now_s();
    last_tick = t0;
    worst_gap = 0;
    tick_id = XtAppAddTimeOut(app_context, 1, tick, nullptr);
    worst_dispatch = 0;
    bool connected = false;
    while (!connected || display_client_fd >= 0) {
        const double c0 = cpu_s();
        XtAppProcessEvent(app_context, XtIMAll);
        worst_dispatch = std::max(worst_dispatch, cpu_s() - c0);
        if (display_client_fd >= 0) connected = true;
    }
    const double seconds = now_s() - t0;
    XtRemoveTimeOut(tick_id);
    client.join();
    return seconds;
}

void quiet_stderr(bool quiet) {
    static int saved = -1;
    if (quiet) {
        saved = dup(2);
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 2);
        close(null_fd);
    } else if (saved >= 0) {
        dup2(saved, 2);
        close(saved);
        saved = -1;
    }
}

// load_spots, n spot lines on a 4000-pixel wide grid, end_of_pack.
std::string spot_payload(int n) {
    std::string payload = "load_spots " + std::to_string(n) + "\n";
    char line[64];
    for (int i = 0; i < n; i++) {
        snprintf(line, sizeof line, "%.2f %.2f %d\n", (i % 4000) * 0.97, (i / 4000) * 1.31, i % 7);
        payload += line;
    }
    return payload + "end_of_pack\n";
}

void BM_spot_lines_100000(benchmark::State &state) {
    if (!set_up()) {
        state.SkipWithError("no X server or no listener");
        return;
    }
    constexpr int N = 100000;
    const std::string payload = spot_payload(N);
    double worst = 0, worst_cpu = 0;
    for (auto _ : state) {
        quiet_stderr(true);
        const double s = stream(payload);
        quiet_stderr(false);
        worst = std::max(worst, worst_gap);
        worst_cpu = std::max(worst_cpu, worst_dispatch);
        if (reflection.count != N) {
            state.SkipWithError("not every spot arrived");
            return;
        }
        state.SetIterationTime(s);
    }
    state.SetItemsProcessed(state.iterations() * N);
    state.counters["tick_gap_ms"] = worst * 1e3;
    state.counters["dispatch_cpu_ms"] = worst_cpu * 1e3;
}
BENCHMARK(BM_spot_lines_100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The same lines cut and parsed straight from memory in buffer-sized pieces, as the reader
// hands them on: the parser's share of the figure above.
void BM_spot_lines_parse_only(benchmark::State &state) {
    constexpr int N = 100000;
    std::string payload = spot_payload(N);
    for (auto _ : state) {
        size_t at = 0;
        std::string rest;
        while (at < payload.size()) {
            const size_t n = std::min(SOCKET_BUFFER_SIZE - rest.size(), payload.size() - at);
            rest.append(payload, at, n);
            at += n;
            rest.erase(0, cut_commands(rest.data(), rest.size(), parse_input));
        }
    }
    if (reflection.count != N) state.SkipWithError("not every spot arrived");
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(BM_spot_lines_parse_only)->Unit(benchmark::kMillisecond);

void BM_raise_window_10000(benchmark::State &state) {
    if (!set_up()) {
        state.SkipWithError("no X server or no listener");
        return;
    }
    constexpr int N = 10000;
    std::string payload;
    for (int i = 0; i < N; i++) payload += "raise_window Control\n";
    double worst = 0, worst_cpu = 0;
    for (auto _ : state) {
        quiet_stderr(true);
        const double s = stream(payload);
        XSync(display, False);
        quiet_stderr(false);
        worst = std::max(worst, worst_gap);
        worst_cpu = std::max(worst_cpu, worst_dispatch);
        state.SetIterationTime(s);
    }
    state.SetItemsProcessed(state.iterations() * N);
    state.counters["tick_gap_ms"] = worst * 1e3;
    state.counters["dispatch_cpu_ms"] = worst_cpu * 1e3;
}

// The loop with no client for 300 ms: the tick gaps the machine alone gives.
void BM_idle_loop_300ms(benchmark::State &state) {
    if (!set_up()) {
        state.SkipWithError("no X server or no listener");
        return;
    }
    double worst = 0;
    for (auto _ : state) {
        const double t0 = now_s();
        last_tick = t0;
        worst_gap = 0;
        tick_id = XtAppAddTimeOut(app_context, 1, tick, nullptr);
        while (now_s() - t0 < 0.3) XtAppProcessEvent(app_context, XtIMAll);
        XtRemoveTimeOut(tick_id);
        worst = std::max(worst, worst_gap);
    }
    state.counters["tick_gap_ms"] = worst * 1e3;
}
BENCHMARK(BM_idle_loop_300ms)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_raise_window_10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
