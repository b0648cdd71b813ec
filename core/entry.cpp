// Entry point: the pre-scan of the command line (help, version and the options needed before
// the parser runs), the choice of run mode, the version banner and the header printer.
#include "core/core.hpp"

#include <cstring>
#include <strings.h>
#include <sys/resource.h>

void func1() {
    snprintf(buf, sizeof buf, "Ryzo Version %d.%d.%d", 1, 9, 15);
    if (verbose || debug)
        say("%s %s %s\n", buf, __DATE__, __TIME__);
    else
        say("%s\n", buf);
    say("Ryzo comes with ABSOLUTELY NO WARRANTY.\n");
}

void print_header(const char *name) {
    static char prev_filename[1024] = ""; // the name whose header was printed last
    if (name) {
        if (strcmp(name, prev_filename) == 0) return;
        snprintf(prev_filename, sizeof prev_filename, "%s", name);
    }
    const std::string *header = &header_info;
    if (data_format == FMT_HDF5) {
        if (!hdf5header_exists) return;
        header = &hdf5header;
    }
    if (name) {
        printf("Begin Header for %s\n", name);
        printf("%s\n", header->c_str());
        printf("End Header for %s\n", name);
    } else {
        printf("%s\n", header->c_str());
    }
    fflush(stdout);
}

// Copies an option value into a text setting of cap bytes; an over-long value ends the run.
static void copy_prescan_text(char *dst, size_t cap, const char *option, const char *value) {
    if (strlen(value) >= cap) {
        say("ryzo: the value of %s is too long (at most %zu characters)\n", option, cap - 1);
        end_run(255);
    }
    snprintf(dst, cap, "%s", value);
}

void raise_open_file_limit() {
    // A virtual HDF5 data set may draw on more files than the usual soft limit of 1024
    // descriptors; the library holds them all open while it reads.
    rlimit lim;
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur >= lim.rlim_max) return;
    lim.rlim_cur = lim.rlim_max;
    (void)setrlimit(RLIMIT_NOFILE, &lim);
}

int ryzo_main(int argc, char **argv) {
    raise_open_file_limit();
    for (int i = 1; i < argc; i++) {
        // A consumed value takes the option's place for the later tests of the same step.
        const char *a = argv[i];
        if (strcmp(a, "-sa") == 0) standalone = 1;
        if (strcmp(a, "-help") == 0) usage();
        if (strcmp(a, "-HELP") == 0) usage2();
        if (strcasecmp(a, "-version") == 0) {
            func1();
            end_run(0);
        }
        if (strcmp(a, "-no_default_win_pos") == 0) no_default_win_pos = 1;
        if (strcmp(a, "-win_pos_delta_x") == 0) {
            if (i + 1 >= argc) usage();
            a = argv[++i];
            win_pos_delta_x = clamped_int(a);
        }
        if (strcmp(a, "-win_pos_delta_y") == 0) {
            if (i + 1 >= argc) usage();
            a = argv[++i];
            win_pos_delta_y = clamped_int(a);
        }
        if (strcmp(a, "-nofp") == 0) nofp_given = 1;
        if (strcmp(a, "-fp") == 0) {
            if (i + 1 >= argc) usage();
            a = argv[++i];
            copy_prescan_text(ryzo_fontpath, sizeof ryzo_fontpath, "-fp", a);
        }
        if (strcmp(a, "-display") == 0) display_given = 1;
        if (strcmp(a, "-find_peaks") == 0) standalone = find_peaks = 1;
        if (strcmp(a, "-printheader") == 0) printheader = 1;
    }

    if (find_peaks) run_peak_search_mode(argc, argv);
    if (printheader && standalone) run_header_mode(argc, argv);
    if (standalone) run_conversion_mode(argc, argv);

    // The viewer lives in a module of its own, so that batch runs never load the X libraries.
    using viewer_entry = int (*)(int, char **);
    auto viewer =
        reinterpret_cast<viewer_entry>(ryzo_module_symbol("ryzo_viewer", "ryzo_viewer_main"));
    if (!viewer) end_run(255);
    end_run(viewer(argc, argv));
}
