// The Load window's actions in-process on a private Xvfb: the list its fields produce, and a
// forward step with a stride.
#include <gtest/gtest.h>

#include "shell/shell.hpp"
#include "tests/x_display.hpp"

#include <Xm/List.h>
#include <Xm/TextF.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

TEST(LoadWindowActions, ListsTheDirectoryAndStepsByTheStride) {
    viewer_session session;
    ASSERT_SESSION(session);
    ASSERT_NE(Createfc_dialog(global_parent), nullptr);

    char tmpl[] = "/tmp/ryzo_load_XXXXXX";
    std::string dir = mkdtemp(tmpl);
    for (const char *n : {"a_0001.img", "a_0002.img", "a_0003.img", "a_0004.img", "a_0005.img",
                          "a_0006.img", "a_0007.img", "notes.txt"})
        close(open((dir + "/" + n).c_str(), O_CREAT | O_WRONLY, 0644));
    mkdir((dir + "/sub").c_str(), 0755);

    XmTextFieldSetString(fcdir_textField, const_cast<char *>(dir.c_str()));
    XmTextFieldSetString(fcpat_textField, const_cast<char *>("*.img"));
    EXPECT_EQ(list_files(), 9);
    std::vector<std::string> expected = {"../",        "sub/",       "a_0001.img",
                                         "a_0002.img", "a_0003.img", "a_0004.img",
                                         "a_0005.img", "a_0006.img", "a_0007.img"};
    EXPECT_EQ(list_items(), expected);
    // Listing again replaces the items rather than adding to them.
    EXPECT_EQ(list_files(), 9);
    EXPECT_EQ(list_items(), expected);

    // Stride 2 from a_0003.img (the fifth item) goes to the seventh, a_0005.img. The files
    // are empty, so the load itself fails: the step names the file it tried, and the File
    // field names the one it started from again.
    const auto step = [&](int (*action)(), const char *tried) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(action(), -1);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(dir + "/" + tried), std::string::npos) << err;
    };
    XmTextFieldSetString(fcfile_textField, const_cast<char *>("a_0003.img"));
    XmTextFieldSetString(stride_textField, const_cast<char *>("2"));
    show_all_slabs = 0;
    step(nextf_action, "a_0005.img");
    EXPECT_EQ(field(fcfile_textField), "a_0003.img");
    // Back by the same stride goes to a_0001.img.
    step(prevf_action, "a_0001.img");
    EXPECT_EQ(field(fcfile_textField), "a_0003.img");

    // A name past the end of the list steps its frame number instead.
    XmTextFieldSetString(fcfile_textField, const_cast<char *>("a_0007.img"));
    XmTextFieldSetString(stride_textField, const_cast<char *>("1"));
    step(nextf_action, "a_0008.img");
    EXPECT_EQ(field(fcfile_textField), "a_0007.img");

    std::filesystem::remove_all(dir);
}
