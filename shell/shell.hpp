// The interactive shell: start-up wiring, callbacks, handlers, the loading road, the Load
// window's listing and the command socket. Sections are headed by their source file.
#pragma once
#include "core/core.hpp"

#include <string>
#include <vector>

// ---- file_scan.cpp ---------------------------------------------------------------------------
// The Load window's scan. Items: "../" first, then directories ("name/"), links ("name@") and
// the matching files, at most max_list_items in all.
inline constexpr size_t max_list_items = 20001;
inline int use_d_type = 0; // 1 while the listed directory's entries carry reliable types
// Each blank-separated pattern P not ending in ".Z" becomes P P.Z P.gz P.bz P.bz2.
std::string zpend(const std::string &patterns);
[[nodiscard]] int check_d_type(const char *path); // 1: directory entries give every type
std::vector<std::string> ryzols(const std::string &dir, const std::string &patterns);
int filesort2_names(const char *a, const char *b); // digit runs compared by value
int filesort2(const void *a, const void *b);       // directories, links, then names
int sortbytime(const void *a, const void *b);      // directories, links, then newest first

// ---- load_paths.cpp --------------------------------------------------------------------------
// Repeated '/' collapsed, "name/.." pairs removed (".." under the root stays there, leading
// ".." of a relative path kept), leading blanks dropped; a non-empty result ends in one '/'.
std::string fixdotdot(const std::string &path);
// The parent of a listed directory, '/' kept: "/d/e/" gives "/d/", "x" gives "./".
std::string dotdot(const std::string &path);
// Everything from the last '.' replaced by the extension of a save format (0 .asc, 1 .img,
// 2 .ps, 3 .tif, 4 .jpg); a name without '.' is kept. -1 for another format.
[[nodiscard]] int save_name_extension(std::string &name, int format);
