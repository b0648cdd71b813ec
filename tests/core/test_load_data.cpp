// Growing the value buffers of the image records: grow only, the pixel cap, and a failure that
// frees the buffer and says so once; the group scratch record grows the same way.
#include "core/core.hpp"
#include "formats/reader.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Standard error written while f runs.
template <class F> std::string stderr_of(F f) {
    fflush(stderr);
    testing::internal::CaptureStderr();
    f();
    fflush(stderr);
    return testing::internal::GetCapturedStderr();
}

} // namespace

TEST(GrowValues, GrowsOnlyAndHonoursTheCap) {
    const std::string refusal =
        "Error: not enough memory for " + std::to_string(4 * (MAX_IMAGE_PIXELS + 1)) + " bytes\n";
    const struct {
        int64_t have, want;
        int rc;
        size_t size_after;
        bool message;
    } cases[] = {
        {0, 0, 1, 0, false},
        {0, 5, 1, 5, false},
        {8, 5, 1, 8, false},                 // never shrinks
        {8, 8, 1, 8, false},
        {8, 9, 1, 9, false},
        {8, -1, 1, 8, false},                // nothing to hold
        {8, MAX_IMAGE_PIXELS + 1, -1, 0, true}, // refused: the buffer goes
    };
    for (const auto &c : cases) {
        std::vector<int32_t> v(static_cast<size_t>(c.have), 7);
        int rc = 0;
        const std::string err = stderr_of([&] { rc = grow_values(v, c.want); });
        EXPECT_EQ(rc, c.rc) << c.have << " " << c.want;
        EXPECT_EQ(v.size(), c.size_after) << c.have << " " << c.want;
        EXPECT_EQ(err, c.message ? refusal : "") << c.have << " " << c.want;
        if (c.rc == -1) {
            EXPECT_EQ(v.capacity(), 0u);
        }
        for (size_t i = 0; i < std::min<size_t>(v.size(), static_cast<size_t>(c.have)); i++)
            ASSERT_EQ(v[i], 7); // values held are kept
    }
}

TEST(GrowValues, GroupScratchRecordSharesTheCap) {
    tmp_mar.idata.assign(16, 3);
    EXPECT_EQ(alloc_tmp_mar_idata(10), 1);
    EXPECT_EQ(tmp_mar.idata.size(), 16u);
    const std::string err =
        stderr_of([] { EXPECT_EQ(alloc_tmp_mar_idata(MAX_IMAGE_PIXELS + 1), -1); });
    EXPECT_NE(err.find("Error: not enough memory for"), std::string::npos);
    EXPECT_TRUE(tmp_mar.idata.empty());
    EXPECT_EQ(alloc_tmp_mar_idata(4), 1); // a later, smaller group allocates afresh
    EXPECT_EQ(tmp_mar.idata.size(), 4u);
    tmp_mar.idata.clear();
    tmp_mar.idata.shrink_to_fit();
}
