// The worker process that runs CBFlib's part of a read: what it read comes back whole (values,
// sizes, geometry, the incomplete mark) and nothing else it changed does; a worker that dies by
// a signal, leaves by exit(), runs out of its memory, loops or hangs refuses the file with a
// message naming it, and this process goes on; its waits for a processor never count. The
// worker is kept between good reads, takes each read's settings, and is replaced after a failed
// one.
#include "core/sanitized.hpp"
#include "formats/formats.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <new>
#include <sched.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>


extern char **environ;

namespace {

constexpr const char *PATH = "/data/frame_0001.cbf";

struct child_run {
    int status = 0;
    std::string err;
    std::vector<int32_t> values;
    cbf_array_info info;
    cbf_header_values header;
};

// Runs job in the worker as the CBF reader does; the values land in a buffer of this process.
child_run run_child(cbf_worker_job job, uint64_t input_bytes = 1000) {
    child_run r;
    auto in_record = [&r](int64_t pixels) -> int32_t * {
        r.values.assign(size_t(pixels), -7);
        return r.values.data();
    };
    unique_fd input(open("/dev/null", O_RDONLY | O_CLOEXEC));
    testing::internal::CaptureStderr();
    r.status = cbf_read_in_worker(job, PATH, input.fd, input_bytes, "", r.info, r.header,
                                  in_record);
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

bool sanitized() {
#if defined(RYZO_ADDRESS_SANITIZED)
    return true;
#else
    return false;
#endif
}

// The process ids of this process's children.
std::vector<int> child_pids() {
    std::vector<int> pids;
    if (DIR *d = opendir("/proc/self/task")) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
            std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/children");
            for (int pid; in >> pid;)
                pids.push_back(pid);
        }
        closedir(d);
    }
    return pids;
}

// The children of this process: how many, and how many of them are zombies.
std::pair<int, int> children() {
    int all = 0, zombies = 0;
    for (const int pid : child_pids()) {
        const char state = process_state(pid);
        all += state != 0;
        zombies += state == 'Z';
    }
    return {all, zombies};
}

// Kills this process's children (the worker) unless disarmed within bound_s seconds: a worker
// its budget fails to stop then ends the wait for it, and fired tells the test so, instead of
// the test running into the harness's time limit.
struct watchdog {
    std::mutex m;
    std::condition_variable cv;
    bool disarmed = false;
    std::atomic<bool> fired{false};
    std::thread t;
    explicit watchdog(double bound_s)
        : t([this, bound_s] {
              std::unique_lock<std::mutex> lock(m);
              if (cv.wait_for(lock, std::chrono::duration<double>(bound_s),
                              [this] { return disarmed; }))
                  return;
              fired = true;
              for (const int pid : child_pids())
                  kill(pid, SIGKILL);
          }) {}
    ~watchdog() {
        {
            std::lock_guard<std::mutex> lock(m);
            disarmed = true;
        }
        cv.notify_one();
        t.join();
    }
};

int fill_300x7(const char *, unique_fd &, const std::string &, cbf_array_info &info,
               cbf_header_values &header, const cbf_values_area &area) {
    info.width = 300;
    info.height = 7;
    info.overload = 1048500;
    header.wavelength = 0.9763;
    header.beam_x = 1231.5;
    int32_t *v = area(300 * 7);
    if (!v) return -1;
    for (int i = 0; i < 300 * 7; i++)
        v[i] = i * 1001 - 50000;
    report_incomplete("the array ends early\n");
    fscale = 9.0; // the worker's own copy
    return 1;
}

TEST(CbfChild, WhatTheChildReadComesBack) {
    image_incomplete = 0;
    fscale = 1.0;
    child_run r = run_child(fill_300x7);
    ASSERT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "the array ends early\n"); // the worker writes standard error itself
    EXPECT_EQ(r.info.width, 300);
    EXPECT_EQ(r.info.height, 7);
    EXPECT_EQ(r.info.overload, 1048500);
    EXPECT_EQ(r.header.wavelength, 0.9763);
    EXPECT_EQ(r.header.beam_x, 1231.5);
    ASSERT_EQ(r.values.size(), 2100u);
    for (int i = 0; i < 2100; i++)
        ASSERT_EQ(r.values[size_t(i)], i * 1001 - 50000) << i;
    EXPECT_EQ(image_incomplete, 1);
    EXPECT_EQ(fscale, 1.0);
    image_incomplete = 0;
}

TEST(CbfChild, TheReadersOwnFailuresPassThrough) {
    auto fails = [](const char *, unique_fd &, const std::string &, cbf_array_info &,
                    cbf_header_values &, const cbf_values_area &) { return -1; };
    auto cannot_start = [](const char *, unique_fd &, const std::string &, cbf_array_info &,
                           cbf_header_values &, const cbf_values_area &) { return 0; };
    for (auto [job, want] : {std::pair<cbf_worker_job, int>{fails, -1}, {cannot_start, 0}}) {
        child_run r = run_child(job);
        EXPECT_EQ(r.status, want);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(cbf_worker_pid(), 0) << "a worker whose read failed is kept";
    }
}

// Every way the worker can end without its result refuses the file, naming it; this process
// lives on to check the next.
TEST(CbfChild, AChildThatDiesRefusesTheFile) {
    const std::string refused = std::string(PATH) + "; the file is refused\n";
    struct death {
        const char *what;
        cbf_worker_job job;
        std::string message;
    };
    std::vector<death> deaths = {
        {"segv",
         [](const char *, unique_fd &, const std::string &, cbf_array_info &, cbf_header_values &,
            const cbf_values_area &) { return raise(SIGSEGV), 1; },
         "ryzo: CBFlib ended by signal 11 reading " + refused},
        {"abort",
         [](const char *, unique_fd &, const std::string &, cbf_array_info &, cbf_header_values &,
            const cbf_values_area &) { return abort(), 1; },
         "ryzo: CBFlib ended by signal 6 reading " + refused},
        // The library's own exit(): no handler of this process runs in the worker.
        {"exit",
         [](const char *, unique_fd &, const std::string &, cbf_array_info &, cbf_header_values &,
            const cbf_values_area &) { return exit(0), 1; },
         "ryzo: CBFlib's reader of " + std::string(PATH) +
             " ended abnormally (exit status 125); the file is refused\n"},
        // An exception never unwinds into the frames the worker shares with this process.
        {"exception",
         [](const char *, unique_fd &, const std::string &, cbf_array_info &, cbf_header_values &,
            const cbf_values_area &) -> int { throw std::runtime_error("lost"); },
         "ryzo: CBFlib's reader of " + std::string(PATH) +
             " ended abnormally (exit status 125); the file is refused\n"},
    };
    if (!sanitized()) // the sanitizers' shadow memory admits no address-space limit
        deaths.push_back({"runaway allocation",
                          [](const char *, unique_fd &, const std::string &, cbf_array_info &,
                             cbf_header_values &, const cbf_values_area &) {
                              std::vector<char> huge(size_t(2) << 30, 1);
                              return int(huge[size_t(1) << 30]);
                          },
                          "not enough memory.\nryzo: CBFlib's reader of " + std::string(PATH) +
                              " ended abnormally (exit status 125); the file is refused\n"});
    for (const death &d : deaths) {
        child_run r = run_child(d.job);
        EXPECT_EQ(r.status, -1) << d.what;
        EXPECT_NE(r.err.find(d.message), std::string::npos) << d.what << ": " << r.err;
        EXPECT_EQ(cbf_worker_pid(), 0) << d.what;
        EXPECT_EQ(children(), std::make_pair(0, 0)) << d.what;
    }
    // The next read has a fresh worker.
    child_run r = run_child(fill_300x7);
    EXPECT_EQ(r.status, 1) << r.err;
    image_incomplete = 0;
}

// Where the system forbids reading the worker's memory, the values come through the memory file,
// and so for the files after.
TEST(CbfChild, ValuesComeThroughTheFileWhereTheWorkersMemoryIsClosed) {
    struct through_file {
        through_file() { cbf_values_through_file = 1; }
        ~through_file() { cbf_values_through_file = 0; }
    } road;
    for (int i = 0; i < 2; i++) {
        child_run r = run_child(fill_300x7);
        ASSERT_EQ(r.status, 1) << r.err;
        ASSERT_EQ(r.values.size(), 2100u);
        for (int k = 0; k < 2100; k++)
            ASSERT_EQ(r.values[size_t(k)], k * 1001 - 50000) << k;
    }
    image_incomplete = 0;
}

// Processor seconds of this process's children that have ended and been reaped.
double children_processor_s() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Loops without end once it has slept all but half a second of its budget.
int naps_then_loops(const char *, unique_fd &, const std::string &, cbf_array_info &,
                    cbf_header_values &, const cbf_values_area &) {
    std::this_thread::sleep_for(std::chrono::duration<double>(cbf_worker_budget_s(1000) - 0.5));
    std::atomic<uint64_t> turns{0};
    for (;;)
        turns.fetch_add(1, std::memory_order_relaxed);
    return 1;
}

// The moment (steady clock, nanoseconds) the last job began in its worker: in memory that the
// workers forked after its first call share with this process.
std::atomic<int64_t> &job_began() {
    static std::atomic<int64_t> *at = [] {
        void *p = mmap(nullptr, sizeof(std::atomic<int64_t>), PROT_READ | PROT_WRITE,
                       MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::runtime_error("no shared page");
        return new (p) std::atomic<int64_t>(0);
    }();
    return *at;
}

int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A worker that hangs (asleep: its time counts in full), loops (its processor time counts) or
// does one, then the other (the two add up) is killed once it has spent its budget of its own
// time, a few seconds for a file of ordinary size, and not much later. The hang is timed by the
// clock from the moment its job began (starting the worker, which slows down with the machine,
// is not part of it), the loop by the processor time it got (on a busy machine that takes
// longer), the nap and loop by the two together.
TEST(CbfChild, AHungOrLoopingChildIsKilledOnceItsBudgetIsSpent) {
    const int budget_s = cbf_worker_budget_s(1000);
    EXPECT_LE(budget_s, sanitized() ? 10 : 3);
    EXPECT_LE(cbf_worker_budget_s(uint64_t(25) << 20), sanitized() ? 30 : 10); // a 6M frame
    struct stuck {
        const char *what;
        cbf_worker_job job;
        bool by_processor_time;
        double asleep_s; // of its own time, before it loops
    };
    const stuck cases[] = {
        {"hangs",
         [](const char *, unique_fd &, const std::string &, cbf_array_info &, cbf_header_values &,
            const cbf_values_area &) {
             job_began() = steady_ns();
             for (;;)
                 pause();
             return 1;
         },
         false, 0},
        {"loops",
         [](const char *, unique_fd &, const std::string &, cbf_array_info &, cbf_header_values &,
            const cbf_values_area &) {
             std::atomic<uint64_t> turns{0};
             for (;;)
                 turns.fetch_add(1, std::memory_order_relaxed);
             return 1;
         },
         true, 0},
        {"naps, then loops", naps_then_loops, true, budget_s - 0.5},
    };
    job_began() = 0; // the page is mapped before the workers below are forked
    for (const stuck &c : cases) {
        cbf_worker_stop();
        const double processor_before = children_processor_s();
        const auto start = std::chrono::steady_clock::now();
        // A hang is refused by the clock: well within twice its budget, whatever the load. A
        // loop is refused by its own time, which a busy machine hands out slowly (with some 50
        // processes wanting 8 processors, a sanitizer build's loop got 9 s in 129 s): the bound
        // is the reader's own last one in wall time (600 s), and some.
        const double bound_s =
            c.by_processor_time ? std::max(600.0, 10.0 * budget_s) + 60 : 2.0 * budget_s + 10;
        child_run r;
        bool killed = false;
        {
            watchdog dog(bound_s);
            r = run_child(c.job);
            killed = dog.fired;
        }
        EXPECT_FALSE(killed) << c.what << ": not refused within " << bound_s << " s";
        // Never less than the wall time of the whole read.
        const double wall_s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double took_s = c.by_processor_time
                                  ? c.asleep_s + children_processor_s() - processor_before
                                  : 1e-9 * double(steady_ns() - job_began());
        EXPECT_EQ(r.status, -1) << c.what;
        EXPECT_EQ(r.err, "ryzo: CBFlib's reader of " + std::string(PATH) + " spent its budget of " +
                             std::to_string(budget_s) +
                             " seconds of its own time; the file is refused\n")
            << c.what;
        EXPECT_LT(took_s, budget_s + 1.0) << c.what;
        EXPECT_GE(c.by_processor_time ? took_s : wall_s, budget_s - 0.05)
            << c.what << ": refused before its budget was spent";
        EXPECT_EQ(children(), std::make_pair(0, 0)) << c.what;
    }
}

// A shell that spins on one processor (the first this process may use), ended by its pid when
// this goes.
struct busy_loop {
    int cpu = 0;
    pid_t pid = -1;
    busy_loop() {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
            while (cpu < CPU_SETSIZE - 1 && !CPU_ISSET(cpu, &allowed))
                cpu++;
        const char *argv[] = {"sh", "-c", "while :; do :; done", nullptr};
        if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char **>(argv), environ) != 0)
            pid = -1;
        else
            pin(pid, cpu);
    }
    ~busy_loop() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    static void pin(pid_t pid, int cpu) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_setaffinity(pid, sizeof one, &one);
    }
};

int busy_cpu = 0; // where the worker below runs: set before that worker is started
int naps = 0;     // how many naps it takes

// On the busy processor at the lowest priority, works in steps of 5 ms of processor time until
// half a second past its budget in wall time has gone since its job began, sleeping 50 ms
// before each of its first naps steps. Nearly all that time it waits behind the loop there:
// its own time (naps and work) stays well below its budget however the scheduler shares the
// processor between the two (at most half each).
int nap_on_the_busy_processor(const char *, unique_fd &, const std::string &, cbf_array_info &info,
                              cbf_header_values &, const cbf_values_area &area) {
    busy_loop::pin(0, busy_cpu);
    setpriority(PRIO_PROCESS, 0, 19);
    const auto began = std::chrono::steady_clock::now();
    const std::chrono::duration<double> past_budget(cbf_worker_budget_s(1000) + 0.5);
    for (int i = 0; std::chrono::steady_clock::now() - began < past_budget; i++) {
        if (i < naps) usleep(50000);
        timespec t0{}, t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
        do
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        while ((t.tv_sec - t0.tv_sec) * 1000000000L + (t.tv_nsec - t0.tv_nsec) < 5000000);
    }
    info.width = info.height = 1;
    int32_t *v = area(1);
    if (!v) return -1;
    v[0] = 7;
    return 1;
}

// The worker's waits for a processor never count against its budget: a worker that naps a
// quarter of its budget and otherwise waits behind a busy loop until its wall time is well past
// the budget is not refused.
TEST(CbfChild, WaitsForAProcessorDoNotCount) {
    const int budget_s = cbf_worker_budget_s(1000);
    naps = budget_s * 5;
    std::chrono::duration<double> took{};
    child_run r;
    {
        busy_loop busy;
        ASSERT_GT(busy.pid, 0);
        busy_cpu = busy.cpu;
        cbf_worker_stop(); // the next worker is started with busy_cpu set
        const auto start = std::chrono::steady_clock::now();
        r = run_child(nap_on_the_busy_processor);
        took = std::chrono::steady_clock::now() - start;
    }
    cbf_worker_stop();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.values, std::vector<int32_t>{7});
    EXPECT_GT(took.count(), budget_s) << "the worker ended before its budget had passed";
    EXPECT_EQ(children(), std::make_pair(0, 0));
}

// The values area is checked against the sizes before anything is copied.
TEST(CbfChild, ValuesThatDoNotFitTheSizesAreRefused) {
    cbf_array_info info;
    cbf_header_values header;
    bool asked = false;
    auto in_record = [&asked](int64_t) -> int32_t * {
        asked = true;
        return nullptr;
    };
    auto job = [](const char *, unique_fd &, const std::string &, cbf_array_info &info,
                  cbf_header_values &, const cbf_values_area &area) {
        info.width = 100;
        info.height = 100;
        return area(50) ? 1 : -1; // fewer values than the image holds
    };
    unique_fd input(open("/dev/null", O_RDONLY | O_CLOEXEC));
    testing::internal::CaptureStderr();
    EXPECT_EQ(cbf_read_in_worker(job, PATH, input.fd, 1000, "", info, header, in_record), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(asked);
    EXPECT_EQ(err, "ryzo: CBFlib's reader of " + std::string(PATH) +
                       " gave 50 values for a 100 x 100 image; the file is refused\n");
}

// The kept worker takes each read's settings, its input (the very descriptor handed over) and
// header text, and hands back pilatus12m; it stays the same process between good reads.
int echo_settings(const char *, unique_fd &input, const std::string &text, cbf_array_info &info,
                  cbf_header_values &, const cbf_values_area &area) {
    char first = 0;
    if (pread(input.fd, &first, 1, 0) != 1) return -1;
    info.width = 9;
    info.height = 1;
    int32_t *v = area(9);
    if (!v) return -1;
    const int32_t got[9] = {debug,   verbose,           slow_cbf,
                            cbf_library_decoders,        pilatus12m, ioffset,
                            int32_t(fscale * 1000), first, int32_t(text.size())};
    std::copy(got, got + 9, v);
    pilatus12m = 1;
    if (first == 'e') outerror(1);
    return 1;
}

TEST(CbfChild, TheKeptWorkerTakesEachReadsSettings) {
    cbf_worker_stop();
    pid_t first_pid = 0;
    struct setting {
        int debug, verbose, slow_cbf, library_decoders, ioffset;
        double fscale;
        char input;
        std::string text;
    };
    const setting cases[] = {{0, 0, 0, 0, 0, 1.0, 'a', ""},
                             {1, 1, 1, 1, -40, 2.5, 'b', "_array_data.header_convention"},
                             {0, 0, 1, 0, 7, 0.125, 'c', std::string(80000, 'x')}};
    for (const setting &s : cases) {
        debug = s.debug;
        verbose = s.verbose;
        slow_cbf = s.slow_cbf;
        cbf_library_decoders = s.library_decoders;
        ioffset = s.ioffset;
        fscale = s.fscale;
        pilatus12m = 0;
        unique_fd input(memfd_create("input", MFD_CLOEXEC));
        ASSERT_EQ(write(input.fd, &s.input, 1), 1);
        std::vector<int32_t> values;
        cbf_array_info info;
        cbf_header_values header;
        auto in_record = [&values](int64_t pixels) -> int32_t * {
            values.assign(size_t(pixels), -7);
            return values.data();
        };
        testing::internal::CaptureStderr();
        const int status = cbf_read_in_worker(echo_settings, PATH, input.fd, 1, s.text, info,
                                              header, in_record);
        const std::string err = testing::internal::GetCapturedStderr();
        debug = verbose = slow_cbf = cbf_library_decoders = ioffset = 0;
        fscale = 1.0;
        ASSERT_EQ(status, 1) << err;
        const std::vector<int32_t> want = {s.debug,     s.verbose, s.slow_cbf,
                                           s.library_decoders, 0,  s.ioffset,
                                           int32_t(s.fscale * 1000), s.input,
                                           int32_t(s.text.size())};
        EXPECT_EQ(values, want);
        EXPECT_EQ(pilatus12m, 1);
        pilatus12m = 0;
        if (!first_pid) first_pid = cbf_worker_pid();
        EXPECT_NE(first_pid, 0);
        EXPECT_EQ(cbf_worker_pid(), first_pid) << "the worker was not kept";
    }
    // A read that met a CBFlib error ends the worker, even when it gave its image; the next
    // read has a fresh one.
    unique_fd input(memfd_create("input", MFD_CLOEXEC));
    ASSERT_EQ(write(input.fd, "e", 1), 1);
    std::vector<int32_t> values(9);
    cbf_array_info info;
    cbf_header_values header;
    testing::internal::CaptureStderr();
    EXPECT_EQ(cbf_read_in_worker(echo_settings, PATH, input.fd, 1, "", info, header,
                                 [&values](int64_t) { return values.data(); }),
              1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("CBFlib error 1"), std::string::npos);
    pilatus12m = 0;
    EXPECT_EQ(cbf_worker_pid(), 0);
    EXPECT_EQ(children(), std::make_pair(0, 0));
}

// A process started with standard input (and output) closed puts its own files on 0 and 1 (no
// main here opens /dev/null there): the worker keeps the descriptors it was handed whatever
// their numbers, and reads the very input it is sent.
TEST(CbfChild, TheWorkerKeepsItsDescriptorsWhateverTheirNumbers) {
    for (const int closed : {1, 2}) { // standard input; standard input and output
        fflush(nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int fd = 0; fd < closed; fd++)
                close(fd);
            unique_fd input(memfd_create("input", 0));
            if (input.fd != 0 || write(input.fd, "q", 1) != 1) _exit(3);
            std::vector<int32_t> values;
            cbf_array_info info;
            cbf_header_values header;
            auto in_record = [&values](int64_t pixels) {
                values.assign(size_t(pixels), -7);
                return values.data();
            };
            const int status =
                cbf_read_in_worker(echo_settings, PATH, input.fd, 1, "", info, header, in_record);
            cbf_worker_stop();
            _exit(status != 1 ? 1 : values.size() != 9 || values[7] != 'q' ? 2 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << closed << " closed: status " << status;
    }
    pilatus12m = 0;
}

// Polls until done() holds, for at most a minute (a bound for failures only); whether it came.
template <class Done> bool wait_until(Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A stopped worker (job control, a debugger) is not running: the next read gets a fresh one at
// once instead of waiting while it spends its budget, and the stopped one is ended and reaped.
TEST(CbfChild, AStoppedWorkerIsReplacedBeforeTheNextRead) {
    cbf_worker_stop();
    child_run r = run_child(fill_300x7);
    ASSERT_EQ(r.status, 1) << r.err;
    const pid_t stopped = cbf_worker_pid();
    ASSERT_EQ(kill(stopped, SIGSTOP), 0);
    ASSERT_TRUE(wait_until([&] { return process_state(stopped) == 'T'; }))
        << "state " << process_state(stopped);
    r = run_child(fill_300x7);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "the array ends early\n");
    EXPECT_NE(cbf_worker_pid(), 0);
    EXPECT_NE(cbf_worker_pid(), stopped);
    EXPECT_EQ(children(), std::make_pair(1, 0)) << "the stopped worker is left";
    cbf_worker_stop();
    image_incomplete = 0;
}

// A worker killed between files is reaped at the start of the next load, of any file (here one
// that is not there), not left a zombie until the next CBF file.
TEST(CbfChild, AWorkerThatEndedIsReapedAtTheNextLoad) {
    cbf_worker_stop();
    child_run r = run_child(fill_300x7);
    ASSERT_EQ(r.status, 1) << r.err;
    image_incomplete = 0;
    ASSERT_EQ(kill(cbf_worker_pid(), SIGKILL), 0);
    ASSERT_TRUE(wait_until([] { return children() == std::make_pair(1, 1); }))
        << children().first << " children, " << children().second << " ended";
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_data("/nonexistent/frame_0001.img", mar), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(children(), std::make_pair(0, 0)) << "the ended worker stays a zombie";
    EXPECT_EQ(cbf_worker_pid(), 0);
}

} // namespace
