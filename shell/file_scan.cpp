// The Load window's directory scan: pattern widening, the two scans (entry types from the
// directory itself, or from stat), the two orderings and the item texts. No X here: the list
// widget is filled from the items by list_files.
#include "shell/shell.hpp"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// One directory entry as the scans keep it. Types: 'd' directory, 'l' symbolic link, 'f'
// anything else. The time is read only when the time order needs it.
struct scan_entry {
    std::string name;
    char type = 'f';
    struct timespec mtime = {};
};

// A decompressor's suffix as a pattern that matches it in any case (".gz" gives ".[gG][zZ]"),
// as every other place takes it.
std::string any_case_pattern(const char *suffix) {
    std::string out;
    for (const char *c = suffix; *c; c++) {
        const unsigned char u = static_cast<unsigned char>(*c);
        if (isalpha(u))
            out += std::string("[") + char(tolower(u)) + char(toupper(u)) + "]";
        else
            out += *c;
    }
    return out;
}

// The directory scanned and its patterns, for the filters and orderings (the scans are
// re-entered only through list_files, one at a time).
std::vector<std::string> scan_patterns;

// Type ('d' or 'f'; stat follows links) and time of a name in an open directory, 0 when stat
// fails. Relative to the directory's descriptor, so the path is not walked again per entry.
char type_from_stat(int dir_fd, const std::string &dir, const char *name, struct timespec *mtime,
                    int report) {
    struct stat st;
    if (fstatat(dir_fd, name, &st, 0) != 0) {
        if (report) {
            std::string path = dir;
            if (path.empty() || path.back() != '/') path += '/';
            perror((path + name).c_str());
        }
        return 0;
    }
    if (mtime) *mtime = st.st_mtim;
    return S_ISDIR(st.st_mode) ? 'd' : 'f';
}

int matches_a_pattern(const char *name) {
    for (const std::string &p : scan_patterns)
        if (fnmatch(p.c_str(), name, FNM_PERIOD) == 0) return 1;
    return 0;
}

int type_rank(char type) { return type == 'd' ? 0 : type == 'l' ? 1 : 2; }

int compare_types(const scan_entry *a, const scan_entry *b) {
    return type_rank(a->type) - type_rank(b->type);
}

} // namespace

int filesort2(const void *pa, const void *pb) {
    const scan_entry *a = *static_cast<scan_entry *const *>(pa);
    const scan_entry *b = *static_cast<scan_entry *const *>(pb);
    if (int t = compare_types(a, b)) return t;
    return filesort2_names(a->name.c_str(), b->name.c_str());
}

int sortbytime(const void *pa, const void *pb) {
    const scan_entry *a = *static_cast<scan_entry *const *>(pa);
    const scan_entry *b = *static_cast<scan_entry *const *>(pb);
    if (int t = compare_types(a, b)) return t;
    if (a->mtime.tv_sec != b->mtime.tv_sec) return a->mtime.tv_sec > b->mtime.tv_sec ? -1 : 1;
    if (a->mtime.tv_nsec != b->mtime.tv_nsec) return a->mtime.tv_nsec > b->mtime.tv_nsec ? -1 : 1;
    return 0;
}

namespace {

void split_patterns(const std::string &list) {
    scan_patterns.clear();
    size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && strchr(" \t\n", list[i])) i++;
        size_t j = i;
        while (j < list.size() && !strchr(" \t\n", list[j])) j++;
        if (j > i) scan_patterns.push_back(list.substr(i, j - i));
        i = j;
    }
}

// Scan with entry types from the directory itself (a stat per entry only for the time order);
// -1 when it cannot be read.
int scan_by_d_type(const std::string &dir, int need_time, std::vector<scan_entry> &out) {
    DIR *d = opendir(dir.c_str());
    if (!d) return -1;
    while (struct dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        char type = e->d_type == DT_DIR ? 'd' : e->d_type == DT_LNK ? 'l' : 'f';
        if (type == 'f' && !matches_a_pattern(e->d_name)) continue;
        out.push_back({e->d_name, type, {}});
        if (need_time) type_from_stat(dirfd(d), dir, e->d_name, &out.back().mtime, 0);
    }
    closedir(d);
    return 1;
}

// Scan with types from stat (which follows links, so no entry is a link here); hidden names
// are listed only when a pattern names them explicitly.
int scan_by_stat(const std::string &dir, std::vector<scan_entry> &out) {
    DIR *d = opendir(dir.c_str());
    if (!d) return -1;
    while (struct dirent *e = readdir(d)) {
        struct timespec t = {};
        char type = 0;
        if (e->d_name[0] != '.') {
            type = type_from_stat(dirfd(d), dir, e->d_name, &t, 1);
            if (!type) continue;
            if (type == 'd') {
                out.push_back({e->d_name, type, t});
                continue;
            }
        }
        if (!matches_a_pattern(e->d_name)) continue;
        if (!type) type = type_from_stat(dirfd(d), dir, e->d_name, &t, 0);
        out.push_back({e->d_name, type ? type : 'f', t});
    }
    closedir(d);
    return 1;
}

} // namespace

int filesort2_names(const char *a, const char *b) {
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    while (*a && *b) {
        if (is_digit(*a) && is_digit(*b)) {
            // Runs compared by value without converting them: leading zeros skipped, then the
            // longer run is larger, then the first differing digit decides.
            const char *ra = a, *rb = b;
            while (*ra == '0') ra++;
            while (*rb == '0') rb++;
            const char *ea = ra, *eb = rb;
            while (is_digit(*ea)) ea++;
            while (is_digit(*eb)) eb++;
            if (ea - ra != eb - rb) return ea - ra < eb - rb ? -1 : 1;
            for (; ra < ea; ra++, rb++)
                if (*ra != *rb) return *ra < *rb ? -1 : 1;
            a = ea;
            b = eb;
            continue;
        }
        signed char ca = static_cast<signed char>(*a), cb = static_cast<signed char>(*b);
        if (ca != cb) return ca < cb ? -1 : 1;
        a++;
        b++;
    }
    if (*a) return 1;
    if (*b) return -1;
    return 0;
}

std::string zpend(const std::string &patterns) {
    std::string out;
    size_t i = 0;
    while (i < patterns.size()) {
        while (i < patterns.size() && strchr(" \t\n", patterns[i])) i++;
        size_t j = i;
        while (j < patterns.size() && !strchr(" \t\n", patterns[j])) j++;
        if (j > i) {
            std::string p = patterns.substr(i, j - i);
            if (!out.empty()) out += ' ';
            out += p;
            if (!compression_suffix(p))
                for (const char *z : compression_suffixes)
                    out += ' ' + p + any_case_pattern(z);
        }
        i = j;
    }
    return out;
}

int check_d_type(const char *path) {
    DIR *d = opendir(path);
    if (!d) {
        perror(path);
        return 0;
    }
    int reliable = 1;
    while (struct dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        struct stat st;
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
            e->d_type != DT_DIR) {
            reliable = 0;
            break;
        }
    }
    closedir(d);
    return reliable;
}

std::vector<std::string> ryzols(const std::string &dir, const std::string &patterns) {
    static std::string last_checked; // the type check runs once per directory listed
    std::vector<std::string> items;
    items.push_back("../");
    split_patterns(patterns);

    int by_d_type = 0;
    if (!use_scandir) {
        if (dir != last_checked) {
            last_checked = dir;
            use_d_type = check_d_type(dir.c_str());
        }
        by_d_type = use_d_type;
    }
    if (verbose) {
        say(by_d_type ? "Using fastscandir\n" : "Using scandir\n");
    }

    // Cache: the scan's buffers are kept from one listing to the next, so that listing a large
    // directory again (every image of a collection run) does not fault in fresh memory.
    static std::vector<scan_entry> entries;
    static std::vector<scan_entry *> order;
    entries.clear();
    order.clear();
    int ok = by_d_type ? scan_by_d_type(dir, ls_mode == 0, entries) : scan_by_stat(dir, entries);
    if (ok < 0) {
        perror(dir.c_str());
        return items;
    }
    for (scan_entry &e : entries) order.push_back(&e);
    qsort_fast(order.data(), order.size(), sizeof(scan_entry *),
               ls_mode ? filesort2 : sortbytime);

    items.reserve(std::min(order.size() + 1, max_list_items));
    int tagging = 1;
    for (scan_entry *e : order) {
        if (items.size() >= max_list_items) break;
        if (tagging && e->type == 'd') {
            items.push_back(e->name + "/");
        } else if (tagging && e->type == 'l') {
            items.push_back(e->name + "@");
        } else {
            tagging = 0; // from the first plain entry on, names are bare
            items.push_back(e->name);
        }
    }
    return items;
}
