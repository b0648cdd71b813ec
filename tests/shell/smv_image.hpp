// Small images the viewer tests write at test time: an unsigned 16-bit SMV frame whose pixels
// a function of (x, y) gives, in a scratch directory of the test process; and the output of a
// command the tests run to read their results back.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

// A directory of this process below gtest's temporary directory, made when missing.
inline std::string test_scratch_dir(const std::string &tag) {
    const std::string d = testing::TempDir() + tag + std::to_string(getpid());
    mkdir(d.c_str(), 0755);
    return d;
}

// An SMV file w x h at path with pixel size 0.1 mm; extra_keys ("KEY=value;\n" lines) go into
// the header as well. value(x, y) is truncated to 16 bits.
template <typename F>
std::string write_smv_image(const std::string &path, int w, int h, F value,
                            const std::string &extra_keys = "") {
    std::string head = "{\nHEADER_BYTES=  512;\nDIM=2;\nBYTE_ORDER=little_endian;\n"
                       "TYPE=unsigned_short;\nSIZE1=" +
                       std::to_string(w) + ";\nSIZE2=" + std::to_string(h) +
                       ";\nPIXEL_SIZE=0.1;\n" + extra_keys + "}\f\n";
    head.resize(512, ' ');
    std::ofstream f(path, std::ios::binary);
    f << head;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const uint16_t v = static_cast<uint16_t>(value(x, y));
            f.write(reinterpret_cast<const char *>(&v), 2);
        }
    return path;
}

// What a shell command writes to standard output.
inline std::string command_output(const std::string &cmd) {
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    char line[512];
    while (p && fgets(line, sizeof line, p))
        out += line;
    if (p) pclose(p);
    return out;
}
