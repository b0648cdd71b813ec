// The option parser run on argument vectors: the settings it leaves, the runs it ends and
// their status. Ends of the run arrive through exit_hook as an exception.
#include "core/core.hpp"
#include "int_text_cases.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Carries the exit status from the hook to the catch in parse() and in the pre-scan test.
struct run_ended {
    int status;
};

// Throwing unwinds out of the parser, so nothing after its exit call runs, just as if the process
// had ended, while the test program lives on.
[[noreturn]] void throw_status(int status) { throw run_ended{status}; }

// What one parse gave back. The settings themselves are not in here: they stay in the globals
// until the next reset, and the checks read them there.
struct parse_result {
    int status = -1; // -1: init_argc_argv returned
    std::string out; // standard output
    std::string err; // standard error
};

// Runs the parser once on args, given without the program name. The vector is taken by value
// because argv points into its strings, which must stay alive and in place during the call.
parse_result parse(std::vector<std::string> args) {
    // Has to come before the pointers are collected: inserting moves the strings and would leave
    // earlier data() pointers dangling.
    args.insert(args.begin(), "ryzo");
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    // The closing null that a real argv has; args.size() does not count it in argc.
    argv.push_back(nullptr);
    store_start_settings(); // each parse starts as the program does
    exit_hook = throw_status;
    parse_result r;
    // Both captures are closed after the catch, so a run that ends early gives its output back
    // too. GoogleTest allows one open capture per stream, and one left open would break the next
    // parse.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
        init_argc_argv(static_cast<int>(args.size()), argv.data());
    } catch (const run_ended &e) {
        r.status = e.status;
    }
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    // Removed again so that a later exit outside parse() does not throw an exception that nobody
    // catches.
    exit_hook = nullptr;
    return r;
}

// The two help texts are told apart by a phrase on standard output: the short one points to the
// less common options, the long one lists the environment variables. Both end the run with status
// 0.
bool short_help(const parse_result &r) {
    return r.status == 0 && r.out.find("Print more, less common options") != std::string::npos;
}
bool long_help(const parse_result &r) {
    return r.status == 0 && r.out.find("Environment variables:") != std::string::npos;
}

// One row of the table. check is a std::function so that a row can hold a lambda of its own or a
// shared test such as short_help.
struct option_case {
    const char *name;
    std::vector<std::string> args;
    std::function<bool(const parse_result &)> check;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// option_case. Without it a failing row would be shown as raw bytes.
void PrintTo(const option_case &c, std::ostream *os) { *os << c.name; }

// The tests leave the settings as the program starts, whatever they parsed.
struct settings_test : testing::Test {
    void SetUp() override { pck_data = 0; } // met by an earlier test's ".pck" name
    void TearDown() override { store_start_settings(); }
};
// The counterpart of settings_test for tests with a parameter. It clears the settings after each
// row but, unlike settings_test, leaves pck_data alone before it.
class OptionTable : public testing::TestWithParam<option_case> {
    void TearDown() override { store_start_settings(); }
};

TEST_P(OptionTable, LeavesTheSettings) {
    const option_case &c = GetParam();
    parse_result r = parse(c.args);
    // The check reads the globals, so it has to run before TearDown puts the start values back.
    EXPECT_TRUE(c.check(r)) << "status " << r.status << "\nstderr: " << r.err;
}

// A status still at -1 means that no run_ended was caught. Most checks ask this first, since the
// settings of a run that ended early say little.
auto returned = [](const parse_result &r) { return r.status == -1; };

// Each row holds a name, the arguments and the check. Angles settle above -180 and up to 180: 630
// less two turns is -90, 270 is also -90, -180 becomes 180 and 450 becomes 90. For -jpeg_scale,
// 0.25 is a fraction and 25 a percentage, both stored as 25, while 250 and -3 both leave 100.
const option_case option_cases[] = {
    {"Defaults",
     {"a.img"},
     [](const parse_result &r) {
         // A lone image name leaves the start values in place. -1000 for the beam centre stands
         // for none given; the refused centres further down are recognised by it.
         return returned(r) && ovf_value == 65000 && !ovf_value_set && hist_begin == NOT_SET &&
                hist_end == NOT_SET && ncolors == 64 && colorflag == 1 && jpeg_scale == 100 &&
                rotate_image == 1 && smooth_image == 50 && weak_data_fast == 1 &&
                argv_beam_x_pixels == -1000.0f && myclass == -1 && port_no == -1 &&
                scan_origin_mm == 3 && scan_origin_px == 1 && ngroups == 1 &&
                std::string(image_filename) == "a.img" && !pred_filename[0] &&
                std::string(pixel_mask_dataset) ==
                    "/entry/instrument/detector/detectorSpecific/pixel_mask";
     }},
    {"RotateWraps",
     {"-rotate", "630", "a.img"},
     [](const parse_result &r) { return returned(r) && rotation_angle == -90; }},
    {"Rotate270",
     {"-rotate", "270", "a.img"},
     [](const parse_result &r) { return returned(r) && rotation_angle == -90; }},
    {"RotateMinus180",
     {"-rotate", "-180", "a.img"},
     [](const parse_result &r) { return returned(r) && rotation_angle == 180; }},
    {"Rotate450",
     {"-rotate", "450", "a.img"},
     [](const parse_result &r) { return returned(r) && rotation_angle == 90; }},
    {"Rotate45Ends",
     {"-rotate", "45", "a.img"},
     [](const parse_result &r) {
         // Only quarter turns are taken. Any other angle ends the run with 255 instead of being
         // rounded.
         return r.status == 255 &&
                r.err.find("for -rotate, angle must be 0, 90, 180 or 270\n") != std::string::npos;
     }},
    {"RingListSortedThenImage",
     {"-rings", "2.5,3.1", "a.img"},
     [](const parse_result &r) {
         // The shells are stored from the largest value down, whatever order they were typed in,
         // and the word after the list is left to be the image.
         return returned(r) && show_rings && rings_set && nrshells == 2 && res_shells[0] == 3.1 &&
                res_shells[1] == 2.5 && std::string(image_filename) == "a.img";
     }},
    {"RingListOverTwoArguments",
     {"-rings", "\"4 2\"", "1.5", "x.img"},
     [](const parse_result &r) {
         // The quotes are part of the first argument and are dropped. The list goes on over the
         // next argument as long as it is numeric, so 1.5 joins it and x.img does not.
         return returned(r) && nrshells == 3 && res_shells[0] == 4 && res_shells[1] == 2 &&
                res_shells[2] == 1.5 && std::string(image_filename) == "x.img";
     }},
    {"RingsAloneAreAutomatic",
     {"-rings", "a.img"},
     [](const parse_result &r) { return returned(r) && show_rings && !rings_set && !nrshells; }},
    {"RingsKeepThirtyTwo",
     {"-rings",
      "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,"
      "30,31,32,33,34",
      "a.img"},
     [](const parse_result &r) {
         // Of the 34 values the last two are dropped before the sort. Sorting first would have put
         // 34 in front and lost the 1 at the end.
         return returned(r) && nrshells == 32 && res_shells[0] == 32 && res_shells[31] == 1;
     }},
    {"SocketWithoutPortTakesImage",
     {"-socket", "a.img"},
     [](const parse_result &r) {
         // The port is optional: a word that is no number stays in line as the image name, and
         // port_no keeps its -1.
         return returned(r) && use_socket && port_no == -1 &&
                std::string(image_filename) == "a.img";
     }},
    {"SocketWithPort",
     {"-socket", "8200", "a.img"},
     [](const parse_result &r) { return returned(r) && use_socket && port_no == 8200; }},
    {"UnixSocket",
     {"-usocket", "/tmp/s", "a.img"},
     [](const parse_result &r) {
         // Giving a path also switches use_socket on, without a separate -socket.
         return returned(r) && use_socket && std::string(socket_sun_path) == "/tmp/s" &&
                r.err.find("DEBUG: Socket path is /tmp/s\n") != std::string::npos;
     }},
    {"JpegScaleFraction",
     {"-jpeg_scale", "0.25", "a.img"},
     [](const parse_result &r) { return returned(r) && jpeg_scale == 25.0f; }},
    {"JpegScalePercent",
     {"-jpeg_scale", "25", "a.img"},
     [](const parse_result &r) { return returned(r) && jpeg_scale == 25.0f; }},
    {"JpegScaleTooBig",
     {"-jpeg_scale", "250", "a.img"},
     [](const parse_result &r) { return returned(r) && jpeg_scale == 100.0f; }},
    {"JpegScaleNegative",
     {"-jpeg_scale", "-3", "a.img"},
     [](const parse_result &r) { return returned(r) && jpeg_scale == 100.0f; }},
    {"SaCrop",
     {"-verbose", "-sa_crop", "100x50+10+20", "a.img"},
     [](const parse_result &r) {
         // The order is width x height + x + y, so 100x50+10+20 is a 100 by 50 cut that starts at
         // 10, 20.
         return returned(r) && sa_width == 100 && sa_height == 50 && sa_xpos == 10 &&
                sa_ypos == 20 && r.err.find("crop 100x50+10+20\n") != std::string::npos;
     }},
    {"ScanOriginMixedCaseKeepsOrigin",
     {"-scan_origin_mm", "Ur", "a.img"},
     [](const parse_result &r) {
         // "Ur" matches no corner, so the origin keeps its start value 3, but the option still
         // marks the millimetre coordinates as modified. "LR", all in capitals, is taken in the
         // next row.
         return returned(r) && scan_origin_mm == 3 && coord_mm_modified == 1;
     }},
    {"ScanOriginUpper",
     {"-scan_origin_px", "LR", "a.img"},
     [](const parse_result &r) { return returned(r) && scan_origin_px == 4; }},
    {"Mosflm",
     {"-mosflm", "a.img"},
     [](const parse_result &r) {
         // One word sets the flip, the rotation and both scan origins together.
         return returned(r) && flip_axis == 2 && rotation_angle == 90 && scan_origin_px == 1 &&
                scan_origin_mm == 1 && coord_mm_modified == 1;
     }},
    {"VisualClassAnyCase",
     {"-visual", "PseudoColor", "a.img"},
     [](const parse_result &r) { return returned(r) && myclass == 3; }},
    {"VisualHexId",
     {"-visual", "0x26", "a.img"},
     [](const parse_result &r) { return returned(r) && myvisualid == 0x26 && myclass == -1; }},
    {"VisualBadWord", {"-visual", "mauve", "a.img"}, short_help},
    {"ColorsAndFlips",
     {"-colors", "RAINBOW", "-flip", "h", "-flip", "Vert", "a.img"},
     [](const parse_result &r) { return returned(r) && colorflag == 2 && flip_axis == 3; }},
    {"ColorsBadWord", {"-colors", "blue", "a.img"}, short_help},
    {"FlipBadWord", {"-flip", "x", "a.img"}, short_help},
    {"SlabCombine",
     {"-slab_combine", "AVG", "a.img"},
     [](const parse_result &r) { return returned(r) && sum_slabs == 0; }},
    {"SlabCombineBadWord", {"-slab_combine", "max", "a.img"}, short_help},
    {"SlabStoresFromZero",
     {"-slab", "3", "a.img"},
     [](const parse_result &r) { return returned(r) && current_slab == 2; }},
    {"SlabZeroEnds",
     {"-slab", "0", "a.img"},
     [](const parse_result &r) {
         // Slabs count from 1 on the command line and from 0 in current_slab, so 3 is stored as 2.
         // A 0 would become -1 and ends the run instead.
         return r.status == 255 && r.err.find("Slab must be greater than 0\n") != std::string::npos;
     }},
    {"GroupAtLeastOne",
     {"-group", "-4", "a.img"},
     [](const parse_result &r) { return returned(r) && ngroups == 1; }},
    {"OffsetNumberText",
     {"-offset", "-12", "a.img"},
     [](const parse_result &r) { return returned(r) && ioffset == -12; }},
    {"OffsetNotANumber", {"-offset", "abc", "a.img"}, short_help},
    {"ContrastTruncates",
     {"-contrast", "10.9", "-20.7", "a.img"},
     [](const parse_result &r) {
         // Fractions are cut towards zero: 10.9 gives 10 and -20.7 gives -20, not -21. The minus
         // sign does not make the second value an option.
         return returned(r) && hist_begin == 10 && hist_end == -20 && contrast_set;
     }},
    {"ContrastOneValue", {"-contrast", "10"}, short_help},
    {"BeamCenterOneValue", {"-beam_center", "10"}, short_help},
    {"BeamCenterTaken",
     {"-beam_center_pixels", "-999999", "400.5", "a.img"},
     [](const parse_result &r) {
         // -999999 lies just within the limit of a million pixels, so a centre far outside the
         // image is still accepted.
         return returned(r) && argv_beam_x_pixels == -999999.0f && argv_beam_y_pixels == 400.5f &&
                beam_center_set;
     }},
    // Beyond a million pixels, as a header's centre: said, and not used.
    {"BeamCenterFarOffRefused",
     {"-beam_center_pixels", "1e9", "400", "a.img"},
     [](const parse_result &r) {
         // A refused centre does not end the run: the message names the option and both numbers,
         // and the centre still counts as not given.
         return returned(r) && argv_beam_x_pixels == -1000.0f && !beam_center_set &&
                r.err.find("ryzo: -beam_center_pixels: beam centre 1e+09 400 is not usable; "
                           "ignored\n") != std::string::npos;
     }},
    {"BeamCenterFarOffInYRefused",
     {"-beam_center", "20", "1e12", "a.img"},
     [](const parse_result &r) {
         // x is usable here, but a y out of range is enough to refuse the pair.
         return returned(r) && argv_beam_y_pixels == -1000.0f && !beam_center_set &&
                r.err.find("ryzo: -beam_center: beam centre 20 1e+12 is not usable; ignored\n") !=
                    std::string::npos;
     }},
    {"OverloadHuge",
     {"-overload", "1e30", "a.img"},
     [](const parse_result &r) {
         // A value too large for an int is held at 2147483647, and the saturation follows the
         // overload value. The -delay rows below meet the same cap: 40 becomes 40000 microseconds,
         // while 99999999 times 1000 no longer fits.
         return returned(r) && ovf_value == 2147483647 && ccd_image_saturation == ovf_value &&
                ovf_value_set;
     }},
    {"DelayInMicroseconds",
     {"-delay", "40", "a.img"},
     [](const parse_result &r) { return returned(r) && delay_us == 40000; }},
    {"DelayHugeIsCapped",
     {"-delay", "99999999", "a.img"},
     [](const parse_result &r) { return returned(r) && delay_us == 2147483647; }},
    {"MissingValueShortHelp", {"-nx"}, short_help},
    {"MissingDelayLongHelp", {"-delay"}, long_help},
    {"MissingZeroLongHelp", {"-zero"}, long_help},
    {"UnknownOption",
     {"-nonsense", "a.img"},
     [](const parse_result &r) {
         // An unknown option is named on stderr and answered with the short help, so the status is
         // 0 and not an error code.
         return short_help(r) && r.err.find("Unknown option: -nonsense\n") != std::string::npos;
     }},
    {"HelpInOtherCaseIsUnknown",
     {"-Help"},
     [](const parse_result &r) {
         // Option names are matched with their case in general; the next row holds three that are
         // accepted in any case.
         return short_help(r) && r.err.find("Unknown option: -Help\n") != std::string::npos;
     }},
    {"NoCaseOptions",
     {"-PILATUS12M", "-O_Direct", "-NOLABELPIXMAP", "a.img"},
     [](const parse_result &r) {
         return returned(r) && pilatus12m && o_direct && uselabelPixmap == 0;
     }},
    // Options of the value tables and of the actions that have no case of their own.
    {"ValueTables",
     {"-skip", "16", "-stride", "2", "-jpeg_quality", "90", "-iscale", "2.5", "-twotheta", "12.5",
      "-hdf5dataset", "/entry/d", "-pixel_mask_dataset", "/m", "a.img"},
     [](const parse_result &r) {
         // The user's dataset goes into slot 1 of the groups to try. distance_set is checked to
         // stay off, so that setting one geometry value does not mark another as given.
         return returned(r) && nskip == 16 && stride_length == 2 && jpeg_quality == 90 &&
                fscale == 2.5 && twotheta == 12.5 && twotheta_set && !distance_set &&
                std::string(hdf5_groups_to_try[1]) == "/entry/d" &&
                std::string(pixel_mask_dataset) == "/m";
     }},
    {"TruncatedValuesAndSmoothing",
     {"-underload", "-5.9", "-contrast_min", "-3.9", "-contrast_max", "900.2", "-small_spots",
      "-no_small_spots", "-weak_data_slow", "a.img"},
     [](const parse_result &r) {
         // These whole-number settings also cut towards zero: -5.9 gives -5, -3.9 gives -3 and
         // 900.2 gives 900. The separate minimum and maximum options raise their own flags and
         // leave contrast_set, which belongs to the pair, off.
         return returned(r) && unf_value == -5 && hist_begin == -3 && contrast_min_set &&
                hist_end == 900 && contrast_max_set && !contrast_set && smooth_image == 25 &&
                smooth_image_set && padsmooth && weak_data_set && !weak_data_fast;
     }},
    {"WordsAndMessages",
     {"-spindle_rot", "anti", "-spindle_orient", "v", "-fast_scan_mm", "v", "-noborder",
      "-gl_lines", "-shm", "-PARALLEL", "a.img"},
     [](const parse_result &r) {
         // An option for something that was not built in is reported on stderr and then passed
         // over, so the run goes on to the image.
         return returned(r) && !spindle_rot_clock && !spindle_hor && !fast_scan_mm &&
                coord_mm_modified && show_border == 0 && use_gl && gl_lines &&
                r.err.find("shared memory not supported.\n") != std::string::npos &&
                r.err.find("Ryzo not compiled to use OpenMP\n") != std::string::npos;
     }},
    {"ProcessSerialNumbers",
     {"-psn_0_123", "-pshelp", "a.img"},
     [](const parse_result &r) {
         // Words that merely begin with -ps are reported as a serial number, not refused as
         // unknown, and do not open the prediction window.
         return returned(r) && !showpredwindow &&
                r.err.find("OSX Process Serial Number : -psn_0_123\n") != std::string::npos &&
                r.err.find("OSX Process Serial Number : -pshelp\n") != std::string::npos;
     }},
    {"Presets",
     {"-fuji", "a.img"},
     [](const parse_result &r) {
         // The preset fills in type, size and pixel size. pixelsize_set stays 0 because the user
         // gave no size.
         return returned(r) && fuji10bit && ushort_data && image_width == 2048 &&
                image_height == 2560 && pixelsize == 0.1 && !pixelsize_set;
     }},
    {"OptionAfterFileIsNotParsed",
     {"a.img", "-debug"},
     [](const parse_result &r) { return returned(r) && !debug && !pred_filename[0]; }},
    {"PredictionFileFollowsImage",
     {"a.img", "p.x", "-debug"},
     [](const parse_result &r) {
         // The first name ends the reading of options. A second name is the prediction file, and
         // -debug after it has no effect, as in the row above.
         return returned(r) && std::string(pred_filename) == "p.x" && !debug;
     }},
    {"SpotListAlone",
     {"spots.ryz"},
     [](const parse_result &r) {
         // A spot list given alone fills both names, so the same file serves as image and as
         // predictions.
         return returned(r) && std::string(pred_filename) == "spots.ryz" &&
                std::string(image_filename) == "spots.ryz";
     }},
    {"CompressedSpotListAlone", // the decompressor's suffix in any case
     {"spots.ryz.Bz2"},
     [](const parse_result &r) {
         return returned(r) && std::string(pred_filename) == "spots.ryz.Bz2" &&
                std::string(image_filename) == "spots.ryz.Bz2";
     }},
    {"EmptyFirstName",
     {"", "b.img"},
     [](const parse_result &r) { return returned(r) && std::string(image_filename) == "b.img"; }},
    {"WinPosDeltaLastEndsLoop",
     {"-debug", "-win_pos_delta_x"},
     [](const parse_result &r) { return returned(r) && debug && !image_filename[0]; }},
    {"DisplaySkipsValue",
     {"-display", ":5", "a.img"},
     [](const parse_result &r) { return returned(r) && std::string(image_filename) == "a.img"; }},
    {"DisplayLastSkipsPastEnd",
     {"-display"},
     [](const parse_result &r) { return returned(r) && !image_filename[0]; }},
    {"StandaloneTwoNames",
     {"-sa", "a.img", "b.tif"},
     [](const parse_result &r) { return returned(r) && standalone; }},
    {"StandaloneOneName",
     {"-sa", "a.img"},
     [](const parse_result &r) {
         // Standalone mode wants exactly an input and an output name: none, one or three end the
         // run with 255. With -printheader one name is enough, since no image is written.
         return r.status == 255 &&
                r.err.find("\nError. When running ryzo in standalone (-sa) mode\n") !=
                    std::string::npos &&
                r.err.find("This reads test_1_001.img and writes test_1_001.tif.\n\n") !=
                    std::string::npos;
     }},
    {"StandaloneThreeNames",
     {"-sa", "a.img", "b.tif", "c.tif"},
     [](const parse_result &r) { return r.status == 255; }},
    {"StandaloneNoName", {"-sa"}, [](const parse_result &r) { return r.status == 255; }},
    {"PrintheaderNeedsOneName",
     {"-sa", "-printheader", "a.img"},
     [](const parse_result &r) { return returned(r) && printheader; }},
    {"ExitWithoutImage", {"-exit"}, [](const parse_result &r) { return r.status == 0; }},
    {"OverLongFontRefused",
     {"-rfont", std::string(200, 'f'), "a.img"},
     [](const parse_result &r) {
         // Text that is too long ends the run instead of being cut. The ring list and the file
         // name below are held to the same rule.
         return r.status == 255 &&
                r.err.find("-rfont is too long (at most 127 characters)") != std::string::npos;
     }},
    {"OverLongRingListRefused",
     {"-rings", std::string(300, '1'), "a.img"},
     [](const parse_result &r) { return r.status == 255; }},
    {"OverLongFileNameRefused",
     {std::string(1100, 'a')},
     [](const parse_result &r) { return r.status == 255; }},
    {"PixelmapMissingFileGoesOn",
     {"-pixelmap", "/nonexistent/map.h5", "a.img"},
     [](const parse_result &r) {
         // A geometry file that can't be opened is reported but not fatal, and the image name
         // after it is still read.
         return returned(r) &&
                r.err.find("Can not open geometry file: /nonexistent/map.h5\n") !=
                    std::string::npos &&
                std::string(image_filename) == "a.img";
     }},
    {"PixelMaskNullReadsNothing",
     {"-pixel_mask_file", "NULL", "a.img"},
     [](const parse_result &r) {
         // The word NULL stands for no mask: no file is opened, but no_dectris_kludge is still
         // switched on.
         return returned(r) && use_pixel_mask == 0 && no_dectris_kludge == 1;
     }},
    {"PixelMaskUnreadable",
     {"-pixel_mask_file", "/nonexistent/mask.h5", "a.img"},
     [](const parse_result &r) {
         // standalone has to be back at 0 when the read fails as well, or an interactive run would
         // go on in batch mode.
         return returned(r) && use_pixel_mask == 0 && standalone == 0 &&
                r.err.find("Error reading pixel mask file /nonexistent/mask.h5\n") !=
                    std::string::npos;
     }},
};

INSTANTIATE_TEST_SUITE_P(Options, OptionTable, testing::ValuesIn(option_cases),
                         [](const testing::TestParamInfo<option_case> &i) {
                             // The row's name becomes part of the test's name, so it must be
                             // unique and made of letters, digits and underscores.
                             return std::string(i.param.name);
                         });

using OptionEnvironment = settings_test;
TEST_F(OptionEnvironment, OverloadFromEnvironmentAndOptionWins) {
    setenv("RYZO_SHOW_PIXELS", "60000.9", 1);
    parse_result r = parse({"a.img"});
    // The fraction is cut off here too: 60000.9 gives 60000. The variable counts as set by the
    // user, so ovf_value_set is 1.
    EXPECT_EQ(ovf_value, 60000);
    EXPECT_EQ(ovf_value_set, 1);
    // The variable is still set during this parse, which is what shows that the option wins over
    // it.
    r = parse({"-overload", "1234", "a.img"});
    EXPECT_EQ(ovf_value, 1234);
    unsetenv("RYZO_SHOW_PIXELS");
    setenv("NO_RYZO_BEAM_CENTER", "", 1);
    r = parse({"a.img"});
    EXPECT_EQ(ryzo_beam_center, 0);
    // The next parse has to bring the setting back to 1, so the variable is looked up in each
    // parse and not remembered.
    unsetenv("NO_RYZO_BEAM_CENTER");
    r = parse({"a.img"});
    EXPECT_EQ(ryzo_beam_center, 1);
}

// Whole-number values are read as clamped_int reads them (an interactive start takes any text).
using OptionIntegers = settings_test;
TEST_F(OptionIntegers, HeldToTheIntRange) {
    auto check = [](const int_text_case &c) {
        ncolors = 12345;
        parse_result r = parse({"-ncolors", c.text, "a.img"});
        // Odd text is clamped or read as far as it goes; it does not end the run.
        EXPECT_EQ(r.status, -1) << c.text << "\n" << r.err;
        EXPECT_EQ(ncolors, c.value) << "\"" << c.text << "\"";
    };
    for (const auto &c : int_text_cases)
        check(c);
    // The blank texts are tried only here; the pre-scan test below uses int_text_cases alone.
    for (const auto &c : int_text_blank_cases)
        check(c);
}

// The pre-scan reads the window offsets as the parser reads whole numbers: held to the int
// range (99999999999 once wrapped to 1215752191).
TEST(OptionPrescan, WindowOffsetsHeldToTheIntRange) {
    for (const auto &c : int_text_cases) {
        // -version ends the run with status 0 once the pre-scan is done, so ryzo_main comes back
        // through the hook without opening an image. The strings must outlive argv, which points
        // into them.
        std::vector<std::string> words = {"ryzo", "-win_pos_delta_x", c.text, "-win_pos_delta_y",
                                          c.text, "-version"};
        std::vector<char *> argv;
        for (std::string &w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        // Starting from 12345, an offset that was not written can't pass for a parsed 0.
        win_pos_delta_x = win_pos_delta_y = 12345;
        exit_hook = throw_status;
        testing::internal::CaptureStderr();
        int status = -1;
        try {
            ryzo_main(static_cast<int>(words.size()), argv.data());
        } catch (const run_ended &e) {
            status = e.status;
        }
        // The text is thrown away; the call is needed to close the capture before the next round
        // opens one.
        testing::internal::GetCapturedStderr();
        exit_hook = nullptr;
        EXPECT_EQ(status, 0) << c.text;
        EXPECT_EQ(win_pos_delta_x, c.value) << "\"" << c.text << "\"";
        EXPECT_EQ(win_pos_delta_y, c.value) << "\"" << c.text << "\"";
    }
    // No fixture resets these here, so the last offsets would otherwise stay for later tests.
    win_pos_delta_x = win_pos_delta_y = 0;
}

// The listed settings as the program starts: taken while the test program is initialised,
// before any test or reset has run.
struct setting_values {
    // One vector for each type of default list, in the order of that list: element i belongs to
    // entry i.
    std::vector<int> ints;
    std::vector<unsigned char> uchars;
    std::vector<float> floats;
    std::vector<double> doubles;
};
// Copies the present values through the pointers in the list, so later changes to the settings do
// not reach the copy. T is deduced from the span, so the list has to be a std::span itself; a
// plain array would not compile here.
template <class T> std::vector<T> values_of(std::span<const setting_default<T>> list) {
    std::vector<T> v;
    for (const setting_default<T> &d : list)
        v.push_back(*d.setting);
    return v;
}
// Gives what the settings hold now, not what the lists say they should hold.
setting_values listed_values() {
    return {values_of(int_setting_defaults), values_of(uchar_setting_defaults),
            values_of(float_setting_defaults), values_of(double_setting_defaults)};
}
// Filled before main runs. The order of such initialisers between source files is not fixed, so
// this relies on the settings and lists having constant initial values; one computed at start-up
// might be read too early.
const setting_values at_start = listed_values();
// A copy, because the tests overwrite the buffer itself.
const std::string dataset_at_start = pixel_mask_dataset;

template <class T>
void expect_defaults(const std::vector<T> &values, std::span<const setting_default<T>> list,
                     const char *kind) {
    // The loop indexes both sequences, so unequal sizes must stop it. ASSERT leaves only this
    // helper; the calling test goes on.
    ASSERT_EQ(values.size(), list.size());
    for (size_t i = 0; i < list.size(); i++)
        EXPECT_EQ(values[i], list[i].value) << kind << " setting #" << i;
}

// The initialisers of the settings and the reset agree: a run that resets starts as the program
// does.
TEST(OptionDefaults, InitialValuesAreWhatTheResetStores) {
    // Compares the copies taken at start-up, so the result does not depend on which tests ran
    // before.
    expect_defaults(at_start.ints, int_setting_defaults, "int");
    expect_defaults(at_start.uchars, uchar_setting_defaults, "unsigned char");
    expect_defaults(at_start.floats, float_setting_defaults, "float");
    expect_defaults(at_start.doubles, double_setting_defaults, "double");
    EXPECT_EQ(dataset_at_start, default_pixel_mask_dataset);
    EXPECT_GT(int_setting_defaults.size(), 100u); // the lists are the real ones
}

// Moves each setting off its default, for example from 64 to 67, so that one the reset forgets
// can't pass by already being right. The cast brings the sum back to narrow types such as unsigned
// char.
template <class T> void spoil(std::span<const setting_default<T>> list) {
    for (const setting_default<T> &d : list)
        *d.setting = static_cast<T>(d.value + 3);
}

TEST(OptionDefaults, ResetStoresEveryDefault) {
    spoil(int_setting_defaults);
    spoil(uchar_setting_defaults);
    spoil(float_setting_defaults);
    spoil(double_setting_defaults);
    myvisualid = 33;
    // Only its address is used, as a non-null pointer for the reset to clear.
    static int some_geometry;
    hdf5_det = &some_geometry;
    pixel_mask_ucdata.assign(4, 1);
    snprintf(image_filename, sizeof image_filename, "x.img");
    snprintf(pixel_mask_file, sizeof pixel_mask_file, "m.h5");
    snprintf(pixel_mask_dataset, sizeof pixel_mask_dataset, "/other");
    // Slot 1 is where -hdf5dataset puts the user's choice, so the reset empties it; slot 2 is
    // expected to survive.
    snprintf(hdf5_groups_to_try[1], HDF5_GROUP_SIZE, "/picked");
    snprintf(hdf5_groups_to_try[2], HDF5_GROUP_SIZE, "/kept");
    plotmode[1] = 7;
    store_defaults("prog");
    const setting_values after = listed_values();
    expect_defaults(after.ints, int_setting_defaults, "int");
    expect_defaults(after.uchars, uchar_setting_defaults, "unsigned char");
    expect_defaults(after.floats, float_setting_defaults, "float");
    expect_defaults(after.doubles, double_setting_defaults, "double");
    EXPECT_EQ(myvisualid, 0u);
    EXPECT_EQ(hdf5_det, nullptr);
    EXPECT_TRUE(pixel_mask_ucdata.empty());
    EXPECT_STREQ(progname, "prog");
    EXPECT_STREQ(image_filename, "");
    EXPECT_STREQ(pixel_mask_file, "");
    EXPECT_STREQ(pixel_mask_dataset, default_pixel_mask_dataset);
    EXPECT_STREQ(hdf5_groups_to_try[1], "");
    EXPECT_STREQ(hdf5_groups_to_try[2], "/kept"); // the usual paths are no settings
    EXPECT_EQ(plotmode[1], 7);                    // only element 0 is one
    // Without a name the program name falls back to "ryzo". This second reset also leaves the
    // listed settings at their defaults for later tests.
    store_defaults(nullptr);
    EXPECT_STREQ(progname, "ryzo");
    // The reset leaves this slot and plotmode[1] alone, so the test puts them back by hand.
    snprintf(hdf5_groups_to_try[2], HDF5_GROUP_SIZE, "/data");
    plotmode[1] = default_plotmode;
}

// What a parse leaves beyond the reset it starts with (the start values, the pre-scan's and the
// geometry) goes back to the program-start value as well.
TEST(OptionDefaults, StartSettingsUndoAParse) {
    // Touches many settings of different kinds at once: numbers, strings, flags, the ring list and
    // both file names.
    parse_result r = parse({"-sa", "-socket",    "8200", "-sa_crop",  "10x20+3+4", "-rings",
                            "3",   "-skip",      "7",    "-usocket",  "/tmp/s",    "-rfont",
                            "f",   "-peaks_ryz", "-ps",  "-contrast", "5",         "9",
                            "-fp", "/f",         "-ny",  "6",         "in.img",    "spots.ryz"});
    // These three stop the test if the parse did not go through. Otherwise the checks below would
    // pass on settings that had never been changed.
    ASSERT_EQ(r.status, -1) << r.err;
    ASSERT_EQ(port_no, 8200);
    ASSERT_STREQ(pred_filename, "spots.ryz");
    standalone = find_peaks = printheader = 1; // as the pre-scan sets them
    win_pos_delta_x = win_pos_delta_y = no_default_win_pos = nofp_given = display_given = 1;
    snprintf(ryzo_fontpath, sizeof ryzo_fontpath, "/fonts");
    // Set directly rather than by options, to values other than those expected after the reset.
    distance = wavelength = pixelsize = twotheta = 1.5;
    beam_x_pixels = beam_y_pixels = beam_x_mm = beam_y_mm = 2.5;
    ccd_image_saturation = 1;
    hdf5_picked_dataset = "/entry/picked"; // a double click in the Info window
    store_start_settings();
    // A sum stands for one check per setting: all of these were 1, and one that is left behind
    // lifts the total above 0.
    EXPECT_EQ(standalone + find_peaks + printheader, 0);
    EXPECT_EQ(win_pos_delta_x + win_pos_delta_y + no_default_win_pos + nofp_given + display_given,
              0);
    EXPECT_STREQ(ryzo_fontpath, "");
    EXPECT_EQ(port_no, -1);
    EXPECT_EQ(sa_width + sa_height + sa_xpos + sa_ypos, 0);
    // The ring list itself is emptied as well, not just its count: -rings had stored 3 here.
    EXPECT_EQ(res_shells[0], 0.0);
    EXPECT_EQ(nskip, 0);
    EXPECT_EQ(image_height, 0);
    EXPECT_EQ(peaks_ryz + showpredwindow, 0);
    EXPECT_EQ(hist_begin, NOT_SET);
    EXPECT_EQ(hist_end, NOT_SET);
    EXPECT_STREQ(socket_sun_path, "");
    EXPECT_STREQ(rfont_string, "");
    EXPECT_STREQ(pred_filename, "");
    EXPECT_EQ(distance + wavelength + pixelsize + twotheta, 0.0);
    // The centre starts unknown, so that an image without one gets its middle.
    EXPECT_EQ(beam_x_pixels, -1);
    EXPECT_EQ(beam_y_pixels, -1);
    EXPECT_EQ(beam_x_mm + beam_y_mm, 0.0);
    // The same 65000 that the overload value starts with.
    EXPECT_EQ(ccd_image_saturation, 65000);
    EXPECT_EQ(hdf5_picked_dataset, "");
}

using OptionBanner = settings_test;
TEST_F(OptionBanner, VersionLineShortAndVerbose) {
    parse_result r = parse({"a.img"});
    // rfind with position 0 looks only at the start of the text, so a result of 0 means it begins
    // with this. The short banner ends right after the number; the verbose one goes on with a
    // blank and more text on the same line.
    EXPECT_EQ(r.err.rfind("Ryzo Version 1.9.15\n", 0), 0u) << r.err;
    r = parse({"-verbose", "a.img"});
    EXPECT_EQ(r.err.rfind("Ryzo Version 1.9.15 ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("Display is "), std::string::npos);
    EXPECT_NE(r.err.find("HDF5 library version: "), std::string::npos);
}

} // namespace

namespace {

using OptionPixelMask = settings_test;
// The file is eight bare 16-bit values without a header, so its shape and type come from -ushort,
// -nx and -ny.
TEST_F(OptionPixelMask, KeepsTheLowestByteOfEachValue) {
    std::string path = testing::TempDir() + "ryzo_mask_4x2.bin";
    // 256 is 0x0100 and keeps 0, 257 keeps 1 and 65535 keeps 255. A mask value that is a multiple
    // of 256 therefore ends up as 0.
    const uint16_t values[8] = {0, 1, 2, 256, 257, 0, 3, 65535};
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(values, sizeof values[0], 8, f), 8u);
    // Closing flushes the values to disk; the parser opens the file by name and would otherwise
    // find it short.
    fclose(f);
    parse_result r = parse({"-ushort", "-nx", "4", "-ny", "2", "-pixel_mask_file", path, "a.img"});
    ASSERT_EQ(use_pixel_mask, 1) << r.err;
    EXPECT_EQ(pixel_mask_nx, 4);
    EXPECT_EQ(pixel_mask_ny, 2);
    EXPECT_EQ(standalone, 0); // restored after the read
    const std::vector<unsigned char> expected = {0, 1, 2, 0, 1, 0, 3, 255};
    EXPECT_EQ(pixel_mask_ucdata, expected);
    remove(path.c_str());
}

} // namespace

namespace {

// Viewer starts parse as atof reads, yet a geometry value outside its range ends them as it
// ends a batch run, before any image is read; a pixel size above 10 is taken in micrometres.
TEST(OptionGeometry, RangesHoldInInteractiveStartsToo) {
    // 75 is above 10 and so is divided by 1000, giving 0.075. The distance of 0.001 is small but
    // within its range and is stored unchanged.
    parse_result r = parse({"-pixelsize", "75", "-distance", "0.001", "a.img"});
    EXPECT_EQ(r.status, -1) << r.err;
    EXPECT_DOUBLE_EQ(pixelsize, 0.075);
    EXPECT_EQ(pixelsize_set, 1);
    EXPECT_DOUBLE_EQ(distance, 0.001);
    // "abc" reads as 0, which is no wavelength, and 1e400 overflows a double to infinity. Only the
    // start of each message is compared, up to the name of the quantity.
    const struct {
        const char *option, *value, *said;
    } refused[] = {
        {"-wavelength", "abc", "ryzo: -wavelength abc is outside its range: a wavelength is"},
        {"-distance", "1e400", "ryzo: -distance 1e400 is outside its range: a distance is"},
        {"-pixelsize", "-0.1", "ryzo: -pixelsize -0.1 is outside its range: a pixel size is"},
        {"-twotheta", "-360.01", "ryzo: -twotheta -360.01 is outside its range: a two-theta"},
    };
    for (const auto &c : refused) {
        // Each parse starts from the reset settings, so a value refused in one round can't cause
        // the refusal in the next.
        r = parse({c.option, c.value, "a.img"});
        EXPECT_EQ(r.status, 255) << c.option;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
    pixelsize = distance = 0; // values the parser's reset leaves as they are
    pixelsize_set = distance_set = 0;
}

} // namespace
