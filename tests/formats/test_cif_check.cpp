// The check of CBF text before CBFlib parses it: data names far longer than any dictionary's
// are refused wherever the parser would read them as names, and only there (not in text
// fields, not inside binary sections, which are stepped over by their stated size).
#include "formats/formats.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace {

const std::string head = "###CBF: VERSION 1.5\r\ndata_x\r\n_array_data.header_convention "
                         "'PILATUS_1.2'\r\n";

std::string binary_section(const std::string &payload, bool with_size) {
    std::string s = "_array_data.data\r\n;\r\n--CIF-BINARY-FORMAT-SECTION--\r\n"
                    "Content-Type: application/octet-stream\r\n";
    if (with_size) s += "X-Binary-Size: " + std::to_string(payload.size()) + "\r\n";
    s += "\r\n\x0c\x1a\x04\xd5" + payload + "\r\n--CIF-BINARY-FORMAT-SECTION----\r\n;\r\n";
    return s;
}

} // namespace

TEST(CifCheck, LongDataNamesRefusedWhereTheParserReadsThem) {
    const std::string long_name = "_" + std::string(1300, 'c') + ".d";
    // A payload that looks like text with a long name (binary data may hold anything).
    const std::string tricky = "\n" + long_name + " v\n";
    // Text-encoded: no binary marker, the text resumes at the closing line.
    const std::string base64_section =
        "_array_data.data\r\n;\r\n--CIF-BINARY-FORMAT-SECTION--\r\n"
        "Content-Transfer-Encoding: BASE64\r\nX-Binary-Size: 3\r\n\r\nAAAA\r\n"
        "--CIF-BINARY-FORMAT-SECTION----\r\n;\r\n";
    std::string zeroed_header = binary_section("abc", true);
    zeroed_header.replace(zeroed_header.find("X-Binary-Size"), 8, std::string(8, '\0'));
    std::string zeroed_base64 = base64_section;
    zeroed_base64[zeroed_base64.find("BASE64")] = '\0';
    struct text_case {
        const char *what;
        std::string text;
        bool sound;
    };
    const text_case cases[] = {
        {"plain header", head, true},
        {"name at the limit", head + "_" + std::string(254, 'a') + " v\r\n", true},
        {"name one past", head + "_" + std::string(255, 'a') + " v\r\n", false},
        {"long category", head + long_name + " v\r\n", false},
        {"long name after a value", head + "_a.b v " + long_name + "\r\n", false},
        {"long name in a loop", head + "loop_\r\n" + long_name + "\r\nv\r\n", false},
        {"long value", head + "_a.b " + std::string(3000, 'v') + "\r\n", true},
        {"in a comment", head + "# " + long_name + "\r\n", true},
        {"in a text field", head + "_a.b\r\n;\r\n" + long_name + "\r\n;\r\n", true},
        {"in binary data with its size", head + binary_section(tricky, true), true},
        {"in binary data without size", head + binary_section(tricky, false), true},
        {"after binary data", head + binary_section(tricky, true) + long_name + " v\r\n", false},
        {"binary size past the end", head + binary_section("abc", true).substr(0, 150), true},
        {"after a base64 section", head + base64_section + long_name + " v\r\n", false},
        {"zero bytes in binary data", head + binary_section(std::string(64, '\0'), true), true},
        {"zero bytes in a section's header", head + zeroed_header, false},
        {"a zero byte in a base64 header", head + zeroed_base64, false},
    };
    // In memory, and read from a file by pieces (text up to each binary marker, then on past
    // the section's stated size).
    const std::string path = testing::TempDir() + "ryzo_cif_check.cbf";
    for (const text_case &c : cases) {
        const std::string why = cif_text_fault(c.text.data(), c.text.size());
        EXPECT_EQ(why.empty(), c.sound) << c.what << ": " << why;
        std::ofstream(path, std::ios::binary) << c.text;
        testing::internal::CaptureStderr();
        EXPECT_EQ(cif_text_sound(path.c_str(), nullptr, 0), c.sound ? 1 : 0) << c.what;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("damaged CBF file: ") != std::string::npos, !c.sound) << err;
    }
    std::remove(path.c_str());
    const std::string bad = head + long_name + " v\r\n";
    EXPECT_EQ(cif_text_fault(bad.data(), bad.size()), "a data name of 1303 characters on line 4");
}
