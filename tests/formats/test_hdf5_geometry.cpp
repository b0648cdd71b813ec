// HDF5 geometry: the look-ups over listing text, the pixel mask read from master files, and
// the pixel map assembled from a geometry file.
#include "formats/hdf5/hdf5.hpp"
#include "tests/formats/reader_fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

const std::string &scratch_dir() {
    static reader_test::scratch_owner owner; // made once per run
    return reader_test::script_fixtures(owner, "ryzo_hdf5_geom_", "make_hdf5_fixtures");
}

void set_listing(const char *text) {
    hdf5header = text;
    hdf5header_exists = true;
}

struct geometry_guard {
    geometry_guard() { reset(); }
    ~geometry_guard() { reset(); }
    static void reset() {
        reader_test::reset_settings();
        hdf5_geometryname[0] = 0;
        geometry_format = 0;
        init_hdf5_pixelmap = 0;
        latest_pixel_mask_file.clear();
    }
};

TEST(Hdf5Lookup, KeysConversionsAndAcceptance) {
    geometry_guard g;
    struct {
        const char *listing;
        double (*look)(const char *);
        double want;
    } cases[] = {
        // The last path component must match "/wavelength "; incident_wavelength falls
        // through to "wavelength ".
        {"/entry/instrument/beam/incident_wavelength = 0.9763\n", find_wavelength_in_hdf5_header,
         0.9763},
        {"/a/detector_energy_in_eV = 12398.4193\n", find_wavelength_in_hdf5_header, 1.0},
        {"/a/detector_energy_in_eV = 0\n/b/photon_wavelength = 1.2\n",
         find_wavelength_in_hdf5_header, 1.2},
        {"/b/Photon_Energy_eV = 6199.20965\n", find_wavelength_in_hdf5_header, 2.0},
        {"/b/energy = 1.98645e-15\n", find_wavelength_in_hdf5_header, 1.0},
        {"/b/wavelength = 25\n", find_wavelength_in_hdf5_header, NOT_SET},
        {"/b/wavelength/\n/b/wavelength/value = 0.8\n", find_wavelength_in_hdf5_header, 0.8},
        {"/d/detector_distance = 0.15\n", find_distance_in_hdf5_header, 150},
        {"/d/detector_distance = 150\n", find_distance_in_hdf5_header, 150},
        {"/d/distance = 0.2\n", find_distance_in_hdf5_header, 200},
        // The first occurrence of a key is the one used: DISTANCE finds detector_distance's 0.
        {"/d/detector_distance = 0\n/e/DISTANCE = 90\n", find_distance_in_hdf5_header, NOT_SET},
        {"/p/x_pixel_size = 7.5e-05\n", find_pixelsize_in_hdf5_header, 0.075},
        {"/p/detector_pixelsize = 0.172\n", find_pixelsize_in_hdf5_header, 0.172},
        {"/c/beam_center_x = 0\n", find_beam_center_x_in_hdf5_header, 0},
        {"/c/BEAM_CENTRE_Y = 512.5\n", find_beam_center_y_in_hdf5_header, 512.5},
        {"/s/saturation_value = 999.9\n", find_overload_in_hdf5_header, 999.9},
        {"/s/saturation_value = 0\n/x/detectorSpecific/countrate_correction_cutoff = 123\n",
         find_overload_in_hdf5_header, 123},
        {"/s/nothing = 1\n", find_distance_in_hdf5_header, NOT_SET},
        {"/s/detector_distance\n", find_distance_in_hdf5_header, NOT_SET},        // no '=' after it
        {"/s/detector_distance = text\n", find_distance_in_hdf5_header, NOT_SET}, // reads 0
    };
    for (auto &c : cases) {
        set_listing(c.listing);
        EXPECT_NEAR(c.look("x.h5"), c.want, 1e-9) << c.listing;
    }
    hdf5header_exists = false;
    EXPECT_EQ(find_wavelength_in_hdf5_header("x.h5"), NOT_SET);
}

// A listed value its quantity cannot have is said once, naming the file and the key, and the
// next key is tried; values that a rule passes over (an energy of 0) are not said.
TEST(Hdf5Lookup, ImpossibleValuesAreSaidAndPassedOver) {
    geometry_guard g;
    struct {
        const char *listing;
        double (*look)(const char *);
        double want;
        const char *said;
    } cases[] = {
        {"/c/detector_beam_center_x = nan\n/x/BEAM_CENTRE_X = 12\n",
         find_beam_center_x_in_hdf5_header, 12, "detector_beam_center_x = nan"},
        {"/c/beam_center_y = 1e+300\n", find_beam_center_y_in_hdf5_header, NOT_SET,
         "BEAM_CENTER_Y = 1e+300"},
        {"/d/detector_distance = 1e+308\n", find_distance_in_hdf5_header, NOT_SET,
         "detector_distance = 1e+308"},
        {"/d/detector_distance = -150\n/e/DISTANCE = 90\n", find_distance_in_hdf5_header, NOT_SET,
         "detector_distance = -150"},
        {"/w/wavelength = inf\n", find_wavelength_in_hdf5_header, NOT_SET, "wavelength = inf"},
        {"/w/wavelength = -nan\n/w/photon_energy_eV = 12398.4193\n",
         find_wavelength_in_hdf5_header, 1.0, "wavelength = -nan"},
        {"/p/x_pixel_size = -7.5e-05\n", find_pixelsize_in_hdf5_header, NOT_SET,
         "PIXEL_SIZE = -7.5e-05"},
        {"/s/saturation_value = inf\n/s/detector_overload = 100\n", find_overload_in_hdf5_header,
         100, "saturation_value = inf"},
        {"/a/detector_energy_in_eV = 0\n/b/photon_wavelength = 1.2\n",
         find_wavelength_in_hdf5_header, 1.2, nullptr},
    };
    for (auto &c : cases) {
        set_listing(c.listing);
        testing::internal::CaptureStderr();
        EXPECT_NEAR(c.look("x.h5"), c.want, 1e-9) << c.listing;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, c.said ? "ryzo: x.h5: header value " + std::string(c.said) +
                                    " does not fit\n"
                              : std::string())
            << c.listing;
    }
    hdf5header_exists = false;
}

TEST(Hdf5Lookup, FixedSettingsWinAndParseStoresWhatItFinds) {
    geometry_guard g;
    set_listing("/w/wavelength = 0.5\n/d/detector_distance = 0.3\n/p/x_pixel_size = 0.0001\n"
                "/c/beam_center_x = 10\n/c/beam_center_y = 20\n/s/saturation_value = 999.9\n");
    wavelength = 1.1;
    wavelength_set = 1;
    image_record rec;
    rec.distance = 77;
    parse_hdf5_header("x.h5", rec);
    EXPECT_FLOAT_EQ(rec.lambda, 1.1f); // the fixed setting is stored again
    EXPECT_FLOAT_EQ(rec.distance, 300.0f);
    EXPECT_DOUBLE_EQ(pixelsize, 0.1);
    EXPECT_DOUBLE_EQ(beam_x_pixels, 10);
    EXPECT_DOUBLE_EQ(beam_y_pixels, 20);
    EXPECT_EQ(ovf_value, 999);
    set_listing("/nothing = 1\n"); // nothing found: the record keeps its values
    wavelength_set = 0;
    parse_hdf5_header("x.h5", rec);
    EXPECT_FLOAT_EQ(rec.lambda, 1.1f);
    EXPECT_FLOAT_EQ(rec.distance, 300.0f);
}

// A master kept open between its reads, with another file read between them (into the same
// record, changing the settings a header gives): each read of the master stores its own
// geometry again; a setting fixed meanwhile wins, and once free again gives way to the file's.
TEST(Hdf5Lookup, EveryReadOfAKeptFileStoresItsGeometryAgain) {
    geometry_guard g;
    const std::string master = scratch_dir() + "/geo_master.h5";
    const std::string edf = scratch_dir() + "/between.edf";
    {
        std::string head = "{\nByteOrder = LowByteFirst ;\nDataType = UnsignedShort ;\n"
                           "Dim_1 = 8 ;\nDim_2 = 6 ;\nSampleDistance = 0.1 ;\n"
                           "WaveLength = 1.542e-10 ;\nCenter_1 = 10 ;\nCenter_2 = 20 ;\n";
        head.resize(510, ' ');
        std::ofstream(edf, std::ios::binary) << head << "}\n" << std::string(96, '\1');
    }
    auto load = [](const std::string &path) {
        testing::internal::CaptureStderr();
        const int rc = load_data(path.c_str(), mar);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, 1) << path << "\n" << err;
    };
    auto expect_master = [](const char *when, float lambda, double beam_x) {
        EXPECT_FLOAT_EQ(mar.distance, 150.0f) << when;
        EXPECT_NEAR(mar.lambda, lambda, 1e-6) << when;
        EXPECT_NEAR(pixelsize, 0.075, 1e-9) << when;
        EXPECT_DOUBLE_EQ(beam_x_pixels, beam_x) << when;
        EXPECT_DOUBLE_EQ(beam_y_pixels, 2.5) << when;
        EXPECT_EQ(ovf_value, 12345) << when;
    };
    load(master);
    expect_master("first read", 0.9763f, 3.5);
    load(edf);
    ASSERT_FLOAT_EQ(mar.distance, 100.0f);
    ASSERT_DOUBLE_EQ(beam_x_pixels, 10);
    pixelsize = 0.1; // as the viewer settles them for the file between
    ovf_value = 65000;
    load(master);
    expect_master("after the EDF file", 0.9763f, 3.5);
    wavelength_set = beam_center_set = 1;
    wavelength = 2.0;
    beam_x_pixels = 40;
    beam_y_pixels = 2.5;
    load(master);
    expect_master("settings fixed", 2.0f, 40);
    wavelength_set = beam_center_set = 0;
    load(master);
    expect_master("settings free again", 0.9763f, 3.5);
    // Another HDF5 file, which gives no geometry: none of the master's.
    mar.distance = 77;
    load(scratch_dir() + "/stack.h5");
    EXPECT_FLOAT_EQ(mar.distance, 77.0f);
}

int mask_reads(const std::string &err) {
    int n = 0;
    for (size_t p = 0; (p = err.find("Found Dataset /entry/instrument/detector/detectorSpecific/"
                                     "pixel_mask",
                                     p)) != std::string::npos;
         p++)
        n++;
    return n;
}

TEST(Hdf5Mask, MasterMaskCodesReadOnceAndUnscaled) {
    geometry_guard g;
    std::string master = scratch_dir() + "/geo_master.h5";
    snprintf(pixel_mask_file, sizeof pixel_mask_file, "NULL");
    fscale = 2.0; // mask codes are never scaled
    ioffset = 5;
    testing::internal::CaptureStderr();
    load_pixel_mask_file(master.c_str());
    load_pixel_mask_file(master.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(mask_reads(err), 1) << err;
    ASSERT_EQ(use_pixel_mask, 1);
    ASSERT_EQ(pixel_mask_nx, 8);
    ASSERT_EQ(pixel_mask_ny, 6);
    EXPECT_EQ(pixel_mask_ucdata[0], 1);
    EXPECT_EQ(pixel_mask_ucdata[8 + 1], 2);
    EXPECT_EQ(pixel_mask_ucdata[16 + 2], 0); // 256 keeps its low byte
    EXPECT_EQ(pixel_mask_ucdata[24 + 3], 16);

    std::vector<int32_t> img(48, 7);
    apply_pixel_mask(img.data(), pixel_mask_ucdata.data(), 48);
    EXPECT_EQ(img[0], -1);
    EXPECT_EQ(img[9], -2);
    EXPECT_EQ(img[18], 7);
    EXPECT_EQ(img[27], -2);

    // The image read after its mask gets the file's geometry in its record.
    fscale = 1.0;
    ioffset = 0;
    input_stream s;
    ASSERT_EQ(open_file(master.c_str(), s), 1);
    s.head_count = int(stream_read(s, s.head, 512));
    testing::internal::CaptureStderr();
    int rc = read_hdf5_file(master.c_str(), mar, s);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(rc, 1);
    EXPECT_FLOAT_EQ(mar.distance, 150.0f);
    EXPECT_NEAR(mar.lambda, 0.9763f, 1e-6);
}

// The mask belongs to the file: the same name read again reads its mask again only when it
// leads to another file (one written aside and renamed over it) or to the same file written
// again since.
TEST(Hdf5Mask, MaskReadAgainWhenTheNameLeadsToAnotherVersion) {
    geometry_guard g;
    namespace fs = std::filesystem;
    const std::string master = scratch_dir() + "/again_master.h5";
    const std::string aside = master + ".part";
    fs::copy_file(scratch_dir() + "/geo_master.h5", master, fs::copy_options::overwrite_existing);
    snprintf(pixel_mask_file, sizeof pixel_mask_file, "NULL");
    auto reads = [&] {
        testing::internal::CaptureStderr();
        load_pixel_mask_file(master.c_str());
        return mask_reads(testing::internal::GetCapturedStderr());
    };
    EXPECT_EQ(reads(), 1);
    EXPECT_EQ(reads(), 0);
    fs::copy_file(master, aside, fs::copy_options::overwrite_existing);
    fs::rename(aside, master);
    EXPECT_EQ(reads(), 1) << "renamed over the name";
    EXPECT_EQ(reads(), 0);
    const timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}}; // written again in place
    ASSERT_EQ(utimensat(AT_FDCWD, master.c_str(), times, 0), 0);
    EXPECT_EQ(reads(), 1) << "written again in place";
    EXPECT_EQ(use_pixel_mask, 1);
}

TEST(Hdf5Mask, FileWithoutMaskOrNotHdf5LeavesNoMask) {
    geometry_guard g;
    snprintf(pixel_mask_file, sizeof pixel_mask_file, "NULL");
    std::string plain = scratch_dir() + "/stack.h5";
    testing::internal::CaptureStderr();
    load_pixel_mask_file(plain.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(use_pixel_mask, 0);
    EXPECT_NE(err.find("Ryzo: can not open HDF5 pixel mask.\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Error reading pixel mask file " + plain + "\n"), std::string::npos);

    // Another format is not a mask, whatever its values.
    std::string raw = scratch_dir() + "/not_hdf5.img";
    FILE *f = fopen(raw.c_str(), "wb");
    ASSERT_TRUE(f);
    fprintf(f, "{\nHEADER_BYTES=512;\nDIM=2;\nSIZE1=2;\nSIZE2=2;\nTYPE=unsigned_short;\n}\n");
    fseek(f, 511, SEEK_SET);
    fputc('\n', f);
    unsigned short px[4] = {1, 1, 1, 1};
    fwrite(px, 2, 4, f);
    fclose(f);
    testing::internal::CaptureStderr();
    load_pixel_mask_file(raw.c_str());
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(use_pixel_mask, 0);
    EXPECT_NE(err.find("Error reading pixel mask file"), std::string::npos) << err;
}

// Two panels of 2 x 2 raw pixels, 0.1 mm apart within a panel, the second panel 0.5 mm to
// the right: raw row r = (a0 a1 b0 b1) at y = r * 0.1 mm.
void two_panels(std::vector<float> &x, std::vector<float> &y, double step_mm) {
    const double s = step_mm / 1000;
    x.clear();
    y.clear();
    for (int r = 0; r < 2; r++) {
        for (double cx : {0.0, s, 5 * s, 6 * s}) {
            x.push_back(float(cx));
            y.push_back(float(r * s));
        }
    }
}

TEST(Hdf5PixelMap, TwoPanelsLeaveHolesBetween) {
    geometry_guard g;
    std::vector<float> x, y;
    two_panels(x, y, 0.1);
    std::vector<int32_t> table;
    int w = 0, h = 0;
    geom_to_pixelmap(x.data(), y.data(), 2, 4, &w, &h, 0.1 / 1000, table);
    ASSERT_EQ(w, 7);
    ASSERT_EQ(h, 2);
    EXPECT_EQ(table, (std::vector<int32_t>{0, 1, -1, -1, -1, 2, 3, 4, 5, -1, -1, -1, 6, 7}));

    two_panels(x, y, 0.11); // no pixel size given: found from the grid
    testing::internal::CaptureStderr();
    geom_to_pixelmap(x.data(), y.data(), 2, 4, &w, &h, 0, table);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Setting pixelsize to 0.110000\n"), std::string::npos) << err;
    EXPECT_NEAR(pixelsize, 0.11, 1e-6);
    EXPECT_EQ(w, 7);

    x[7] = y[7] = 1000.0f; // a pixel a kilometre away
    testing::internal::CaptureStderr();
    geom_to_pixelmap(x.data(), y.data(), 2, 4, &w, &h, 0.1 / 1000, table);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Transformed image too large: "), std::string::npos) << err;
    EXPECT_EQ(w, 0);
    EXPECT_TRUE(table.empty());
}

void write_geometry(const std::string &path, int rows, int cols, const std::vector<float> &x,
                    int yrows, int ycols, const std::vector<float> &y) {
    h5_handle f(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT), H5Fclose);
    auto put = [&](const char *name, int r, int c, const std::vector<float> &v) {
        hsize_t dims[2] = {hsize_t(r), hsize_t(c)};
        h5_handle sp(H5Screate_simple(2, dims, nullptr), H5Sclose);
        h5_handle d(
            H5Dcreate2(f, name, H5T_NATIVE_FLOAT, sp, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
            H5Dclose);
        H5Dwrite(d, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, v.data());
    };
    put("x", rows, cols, x);
    put("y", yrows, ycols, y);
}

TEST(Hdf5PixelMap, ReaderAssemblesEveryFrame) {
    geometry_guard g;
    std::vector<float> x, y;
    two_panels(x, y, 0.1);
    // The raw image: 9 rows of 11 pixels (stack.h5 frame 0, values = pixel index); the map
    // uses its first 8 pixels as two rows of four.
    std::string geom = scratch_dir() + "/geom.h5";
    write_geometry(geom, 2, 4, x, 2, 4, y);
    read_geometry_file(geom.c_str());
    EXPECT_EQ(x_geom_size, 2);
    EXPECT_EQ(y_geom_size, 4);
    snprintf(hdf5_geometryname, sizeof hdf5_geometryname, "%s", geom.c_str());
    geometry_format = 20;
    pixelsize = 0.1;
    std::string img = scratch_dir() + "/one_frame.h5";
    input_stream s;
    ASSERT_EQ(open_file(img.c_str(), s), 1);
    s.head_count = int(stream_read(s, s.head, 512));
    testing::internal::CaptureStderr();
    int rc = read_hdf5_file(img.c_str(), mar, s);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(rc, 1) << err;
    EXPECT_NE(err.find("Warning: Image size: 11 x 9, Geom size: 4 x 2\n"), std::string::npos);
    ASSERT_EQ(mar.total_pixels_x, 7);
    ASSERT_EQ(mar.total_pixels_y, 2);
    std::vector<int32_t> got(mar.idata.begin(), mar.idata.begin() + 14);
    EXPECT_EQ(got, (std::vector<int32_t>{0, 1, -1, -1, -1, 2, 3, 4, 5, -1, -1, -1, 6, 7}));
}

TEST(Hdf5PixelMapDeathTest, GeometryOfUnequalShapesEndsTheRun) {
    std::vector<float> x(8, 0.0f), y(6, 0.0f);
    std::string geom = scratch_dir() + "/geom_bad.h5";
    write_geometry(geom, 2, 4, x, 2, 3, y);
    EXPECT_EXIT(read_geometry_file(geom.c_str()), testing::ExitedWithCode(255),
                "Ryzo: can not open HDF5 dataset /y");
    EXPECT_EXIT(read_geometry_file("/nonexistent/geometry.h5"), testing::ExitedWithCode(255),
                "Ryzo: can not open HDF5 file");
}

} // namespace
