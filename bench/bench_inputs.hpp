// Inputs several benchmarks share: the shared detector files, the Pilatus 6M frame unpacked
// once per run, a scrambled pointer path over a 600 x 600 window, and a scratch folder of the
// run's own for the files a benchmark writes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

// RYZO_SHARED_DATA, else the shared folder beside the checkout.
inline std::filesystem::path shared_data_dir() {
    const char *env = getenv("RYZO_SHARED_DATA");
    return env ? std::filesystem::path(env)
               : std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() /
                     "shared" / "data";
}

// The gunzipped Pilatus 6M frame, written once per run; empty when the shared data are absent.
inline const std::string &pilatus_frame() {
    static std::string path = [] {
        std::string src = (shared_data_dir() / "pilatus6m_full.cbf.gz").string();
        std::string dst = "/tmp/ryzo_bench_pilatus6m_" + std::to_string(getpid()) + ".cbf";
        if (!std::filesystem::exists(src)) return std::string();
        std::string cmd = "gunzip -c '" + src + "' > '" + dst + "'";
        return std::system(cmd.c_str()) == 0 ? dst : std::string();
    }(); // made once
    return path;
}

// 4096 pointer positions over a 600 x 600 window, in a fixed scrambled order.
inline std::vector<std::pair<int, int>> window_path() {
    std::vector<std::pair<int, int>> p;
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> d(0, 599);
    for (int i = 0; i < 4096; i++)
        p.emplace_back(d(rng), d(rng));
    return p;
}

// A folder of this run's own for the files a benchmark writes, made by mkdtemp under $TMPDIR
// (else /tmp) and removed with all it holds when the holder goes (at the end of the run for a
// function-static one), so that two runs at once, or runs of two checkouts, never meet. path
// ends in '/'; it is empty when the folder could not be made.
struct scratch_folder {
    std::string path;
    explicit scratch_folder(const char *prefix) {
        const char *tmp = getenv("TMPDIR");
        std::string name = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
        if (mkdtemp(name.data())) path = name + "/";
    }
    ~scratch_folder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    scratch_folder(const scratch_folder &) = delete;
    scratch_folder &operator=(const scratch_folder &) = delete;
};
