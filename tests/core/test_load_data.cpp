// Growing the value buffers of the image records: grow only, the pixel cap, and a failure that
// frees the buffer and says so once; the group scratch record grows the same way. A load that
// fails leaves the record's geometry and the settings a header gives as they were.
#include "core/core.hpp"
#include "formats/reader.hpp"
#include "loading_fixture.hpp"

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

namespace {

// What a read may change of the record it fills and of the settings a header gives.
// (The record's width and height stay as the reader found them, for its caller's message.)
struct geometry_seen {
    int overflows, shown_width, shown_height, overload, centre_from_header, p12m, packed;
    float distance, lambda, p_x, phi_start, phi_end;
    double pixel_mm, two_theta, beam_x, beam_y, beam_x_in_mm, beam_y_in_mm;
    bool operator==(const geometry_seen &) const = default;
};

geometry_seen geometry_of(const image_record &r) {
    return {r.overflow_pixels, image_width, image_height,
            ovf_value, init_beam_pos, pilatus12m, marpck, r.distance, r.lambda, r.p_x,
            r.phi_start, r.phi_end, pixelsize, twotheta, beam_x_pixels, beam_y_pixels,
            beam_x_mm, beam_y_mm};
}

} // namespace

using FailedLoad = LoadingTest;

// Each file below gives its header (every value other than the good image's) before its values
// run short; the load fails and the image before keeps its geometry.
TEST_F(FailedLoad, LeavesTheGeometryOfTheImageBefore) {
    const std::string good = write(
        "good.img", smv("SIZE1=4;\nSIZE2=3;\nDISTANCE=200;\nWAVELENGTH=0.9;\nPIXEL_SIZE=0.1;\n"
                        "BEAM_CENTER_X=0.2;\nBEAM_CENTER_Y=0.1;\nTWOTHETA=12;\n"
                        "CCD_IMAGE_SATURATION=1234;\nOSC_START=5;\nOSC_RANGE=1;\n") +
                        std::string(24, '\0'));
    std::string edf = "{\nByteOrder = LowByteFirst ;\nDataType = UnsignedShort ;\nDim_1 = 8 ;\n"
                      "Dim_2 = 5 ;\nSampleDistance = 0.3 ;\nWaveLength = 2e-10 ;\nPsize_1 = 5e-5 ;\n"
                      "Center_1 = 1 ;\nCenter_2 = 2 ;\nTWOTHETA = 30 ;\n";
    edf.resize(510, ' ');
    const std::string cut_edf = write("cut.edf", edf + "}\n" + std::string(10, '\0'));
    const std::string cut_smv = write(
        "cut.img", smv("SIZE1=8;\nSIZE2=5;\nDISTANCE=300;\nWAVELENGTH=2;\nPIXEL_SIZE=0.05;\n"
                       "BEAM_CENTER_X=0.1;\nBEAM_CENTER_Y=0.05;\nTWOTHETA=30;\n"
                       "CCD_IMAGE_SATURATION=99;\nOSC_START=50;\nOSC_RANGE=2;\n") +
                       std::string(10, '\0'));
    for (const std::string &cut : {cut_edf, cut_smv}) {
        testing::internal::CaptureStderr();
        ASSERT_EQ(load_data(good.c_str(), mar), 1);
        pilatus12m = 1; // as a Pilatus 12M header sets it
        marpck = 1;
        const geometry_seen before = geometry_of(mar);
        EXPECT_EQ(load_data(cut.c_str(), mar), -1) << cut;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(geometry_of(mar) == before) << cut << "\n" << err;
        EXPECT_FLOAT_EQ(mar.distance, 200.0f); // what the good file says, for the record
        EXPECT_DOUBLE_EQ(twotheta, 12);
        EXPECT_EQ(ovf_value, 1234);
    }
}
