// The command-line help: usage prints the short help, usage2 the long one; both end the run
// with status 0. Rows are a tab, the first column padded to 26 characters, the description.
#include "core/core.hpp"

#include <cstdarg>

#include <cstring>
#include <iterator>

namespace {

// One printed line of help. Both pointers must be non-null, because print_rows hands option to
// strcmp and both fields to printf. The text is for display only: no table built from this type
// decides which options are accepted.
struct help_row {
    // An empty string still gets padded to the full column, so a continuation row prints a tab and
    // 26 spaces and its text lines up under the description above it.
    const char *option;      // first column; "" for a continuation line
    // print_rows adds no line end of its own, so a description without the newline would run into
    // the next row.
    const char *description; // ends in its own newline
};

// A minimum width, not a limit: longer text is printed whole and pushes its description to the
// right. In the short help the widest entry is "-colors Gray|Heat|Rainbow" with 25 characters,
// which leaves one space before the description.
constexpr int HELP_COLUMN = 26;

// The short help, printed by usage alone. Except for -HELP, the rows here are repeated in
// long_rows, because usage2 does not print this table as well; a change of wording has to be made
// in both places.
constexpr help_row short_rows[] = {
    {"-beam_center_pixels X Y", "Beam Center (pixels)\n"},
    {"-colors Gray|Heat|Rainbow", "Initial colors\n"},
    {"-contrast Min Max", "Image Contrast\n"},
    {"-distance X", "Distance (mm)\n"},
    {"-fix_contrast", "Do not auto adjust image contrast\n"},
    {"-gl", "Use OpenGL for 3-D display\n"},
    {"-HELP", "Print more, less common options\n"},
    {"-mosflm", "Mimic Mosflm's coordinate system. Shortcut for:\n"},
    {"", "-rotate 90 -flip V -scan_origin_px UL -scan_origin_mm UL\n"},
    {"-no_ryzo_beam_center", "Do not read or write the .ryzo_beam_center file\n"},
    {"-overload N", "Pixel overload value\n"},
    {"-pixelsize X", "Pixelsize (mm)\n"},
    {"-rings [res1, res2, ...]", "display resolution rings by default\n"},
    {"-sa", "Standalone mode to save jpeg, tiff or ADSC images\n"},
    {"-sa_crop WxH+X+Y", "Standalone cropped jpeg or tiff image\n"},
    {"-small_spots", "Better image display for images with small spots\n"},
    {"-twotheta X", "2-Theta (degrees)\n"},
    {"-verbose", "More verbose text messages\n"},
    {"-wavelength X", "Wavelength (angstroms)\n"},
};

// The long help, complete in itself. A first column of more than 26 characters gets no padding, so
// the row must bring its own gap: "-pixel_mask_file NULL|<filename> " is 33 characters including a
// closing space, while "-scan_origin_mm UL|UR|LL|LR" is 27 and has the space at the start of its
// description instead.
constexpr help_row long_rows[] = {
    {"-autoload", "Automatically load images specified in $XFORMSTATUSFILE\n"},
    {"-auto_sigma", "Set the contrast from the image sigma\n"},
    {"-beam_center_pixels X Y", "Beam Center (pixels)\n"},
    {"-border", "Draw a border around the image\n"},
    {"-bruker", "File is Bruker format\n"},
    {"-cbf", "Assume cbf files are in full cbf format\n"},
    {"-char", "File is binary signed chars\n"},
    {"-colormap", "Use a private colormap\n"},
    {"-colors Gray|Heat|Rainbow", "Initial colors\n"},
    {"-contrast Min Max", "Image Contrast\n"},
    {"-contrast_min Min", "Minimum of the image contrast\n"},
    {"-contrast_max Max", "Maximum of the image contrast\n"},
    {"-debug", "Print debugging messages\n"},
    {"-dectris_kludge", "Treat unsigned 16-bit data as signed.\n"},
    {"-dectris_kludge2", "For unsigned 8-bit data 255 -> -1.\n"},
    {"", "This is so that 65535 is displayed as -1 at module boundaries.\n"},
    {"-delay t", "Delay (in milliseconds) for displaying images in movie mode.\n"},
    {"-display DISPLAY", "X display to use\n"},
    {"-distance X", "Distance (mm)\n"},
    {"-double", "File is binary doubles\n"},
    {"-edf", "File is European Data Format\n"},
    {"-fast_scan_mm H/V", "Fast scan direction (mm). Default is H\n"},
    {"-fast_scan_px H/V", "Fast scan direction (pixels). Default is H\n"},
    {"-find_peaks", "Find peaks, write peaks.file and exit\n"},
    {"-fix_contrast", "Do not auto adjust image contrast\n"},
    {"-flip H/V", "Flip the image horizontally or vertically\n"},
    {"-flip_beam H/V", "Flip the beam center horizontally or vertically\n"},
    {"-float", "File is binary floats\n"},
    {"-fp FontPath", "Directory to add to the font path\n"},
    {"-fuji", "Fuji image plate data\n"},
    {"-fuji10bit", "Fuji image plate data (10 bit)\n"},
    {"-gl", "Use OpenGL for 3-D display\n"},
    {"-gl_lines", "Use OpenGL lines for 3-D display\n"},
    {"-gl_quad_strip_bug", "Draw the OpenGL surface without quad strips\n"},
    {"-group N", "Number of consecutive files to load and sum together\n"},
    {"-hdf5dataset <datasetname>", "Name of HDF5 data set (i.e. /data)\n"},
    {"-hist32bits", "Use 32-bits for histogram (default is 16-bits)\n"},
    {"-ifont <fontname>", "Font for text in the image window\n"},
    {"-int", "File is binary signed ints\n"},
    {"-invert_colors", "Invert the colors\n"},
    {"-iscale X", "Multiply pixel values by X\n"},
    {"-itext", "Draw text in the image window without pixmaps\n"},
    {"-jpeg_quality N", "Output jpeg quality. 0 is worst, 100 is best, default is 75.\n"},
    {"-jpeg_scale N", "Output jpeg and tif scale. 0 - 1.0, default is 1.0.\n"},
    {"-level1", "Output level1 postscript (default is level2)\n"},
    {"-log", "Take the log of all the pixels: p = log(p)*1000\n"},
    {"-long", "File is binary signed 64-bit ints\n"},
    {"-marccd", "File is Mar ccd format\n"},
    {"-minicbf", "Assume cbf files are in mini cbf format\n"},
    {"-minval N", "Pixels with value <= N are not valid data pixels\n"},
    {"-mosflm", "Mimic Mosflm's coordinate system. Shortcut for:\n"},
    {"", "-rotate 90 -flip V -scan_origin_px UL -scan_origin_mm UL\n"},
    {"-mrc", "File is MRC format\n"},
    {"-ncolors N", "Use N colors for the colormap. If N=0, use max possible\n"},
    {"-newpixmap", "Make a new pixmap for every image\n"},
    {"-no_ryzo_beam_center", "Do not read or write the .ryzo_beam_center file\n"},
    {"-noborder", "Do not draw a border around the image\n"},
    {"-nobs", "Do not use backing store\n"},
    {"-no_dectris_kludge", "Never treat unsigned 16-bit data as signed\n"},
    {"-no_default_win_pos", "Do not place windows at default positions\n"},
    {"-nofp", "Do try to set up font path\n"},
    {"-nodisplay", "Load images without displaying them\n"},
    {"-nopixmap", "Do not use a pixmap for the image window\n"},
    {"-norotate", "Do not rotate mar .image files 90 degrees before displaying\n"},
    {"-nosmooth", "Do not smooth the displayed image when scale factor is < 0.25\n"},
    {"-nolabelPixmap", "Do not use pixmaps for button labels\n"},
    {"-numpy", "File is Python NUMPY format\n"},
    {"-nx N", "Width of binary data (pixels)\n"},
    {"-ny N", "Height of binary data (pixels)\n"},
    {"-o_direct", "Read files with direct I/O\n"},
    {"-offset X", "Add X to all pixel values\n"},
    {"-oldcontrast", "Use the old automatic contrast\n"},
    {"-overload N", "Pixel overload value\n"},
    {"-peaks_ryz", "Write peaks.ryz (X Y I/Sigma) for peak search.\n"},
    {"-pixelmap <pixelmap>", "Cheetah pixelmap file (hdf5 format)\n"},
    {"-pixel_mask_dataset <dataset> ", "Data set to use as Dectris pixel mask.\n"},
    {"", "Default: /entry/instrument/detector/detectorSpecific/pixel_mask\n"},
    {"-pixel_mask_file NULL|<filename> ", "File to read Dectris pixel mask from.\n"},
    {"-pixelsize X", "Pixelsize (mm)\n"},
    {"-printheader", "Print the image header\n"},
    {"-ps", "Show the predictions window\n"},
    {"-q", "Plot radial profiles against Q\n"},
    {"-raw", "File is binary signed ints\n"},
    {"-rfont <fontname>", "Font for resolution ring labels\n"},
    {"-rings [res1, res2, ...]", "display resolution rings by default\n"},
    {"-rings_only", "Display resolution rings only\n"},
    {"-rotate N", "Rotate image 90, 180 or 270 degrees\n"},
    {"-sa", "Standalone mode to save jpeg, tiff or ADSC images\n"},
    {"-sa_crop WxH+X+Y", "Standalone cropped jpeg or tiff image\n"},
    {"-scandir", "Use scandir to list directories\n"},
    {"-scan_origin_mm UL|UR|LL|LR", " Scan origin (mm). Default is LL\n"},
    {"-scan_origin_px UL|UR|LL|LR", " Scan origin (pixels). Default is UL\n"},
    {"-short", "File is binary signed shorts\n"},
    {"-show_underload", "Show underloaded pixels\n"},
    {"-skip N", "Bytes to skip before binary data\n"},
    {"-slab_combine Sum|Avg", "Sum or average the merged slabs\n"},
    {"-slab N", "First slab of multi-dimensional hdf5 data to display\n"},
    {"-slabs N", "Number of slabs of multi-dimensional hdf5 data to merge and display\n"},
    {"-stride N", "Number of Slabs/Files to step when loading the next image\n"},
    {"-slowcbf", "Read cbf files with the CBF library only\n"},
    {"-small_cursor", "Small curson in Image Window\n"},
    {"-small_spots", "Better image display for images with small spots\n"},
    {"-smv32bits", "Output SMV files are 32 bit signed integer, not unsigned short\n"},
    {"-socket [port_number]", "Listen for a socket connection. Default port is 8100\n"},
    {"-spindle_orient H/V", "Spindle Orientation (for DPS)\n"},
    {"-spindle_rot clock/anti", "Spindle Rotation (for DPS)\n"},
    {"-sshort", "File is binary signed shorts\n"},
    {"-stride N", "Number of Slabs/Files to step when loading the next image\n"},
    {"-swab", "Swap bytes of binary data\n"},
    {"-swap_beam_center", "Swap X and Y of the beam center\n"},
    {"-swaw", "Swap 16-bit words of binary data\n"},
    {"-swadw", "Swap 32-bit words of binary data\n"},
    {"-swap_array_order", "Swap the order of the array dimensions\n"},
    {"-tiff", "File is TIFF format\n"},
    {"-tiff32", "Output TIFF file format will be 32-bit integer\n"},
    {"-twotheta X", "2-Theta (degrees)\n"},
    {"-uchar", "File is binary unsigned chars\n"},
    {"-underload N", "Pixel underload value\n"},
    {"-uint", "File is binary unsigned ints\n"},
    {"-ushort", "File is binary unsigned shorts\n"},
    {"-usocket <path>", "Use a Unix domain socket for socket communication\n"},
    {"-verbose", "More verbose text messages\n"},
    {"-version", "Print version and exit\n"},
    {"-visual Visual", "Visual Class or ID to use\n"},
    {"-wavelength X", "Wavelength (angstroms)\n"},
    {"-weak_data", "Better image display for weak data\n"},
    {"-weak_data_slow", "Better image display for weak data (slower)\n"},
    {"-win_pos_delta_x N", "Translate all default horizontal window positions by N pixels\n"},
    {"-win_pos_delta_y N", "Translate all default vertical window positions by N pixels\n"},
};
// Pins the number of rows so that one lost or doubled in an edit stops the build; adding or
// removing a row on purpose means changing the number too. Continuation rows count: the 129 are
// 126 rows with an option and 3 without.
static_assert(std::size(long_rows) == 129);

// Written by hand and separate from the detection table in core/format_table.cpp, so a suffix
// added there does not appear in the help until a row is added here. Both helps print this table,
// the short one without the .fuji row.
constexpr help_row format_rows[] = {
    {".img", "ADSC / SMV\n"},
    {".image", "Mar image plate\n"},
    {".marxxxx", "Mar345 image plate\n"},
    {".mccd", "Mar ccd. Use -marccd if not recognized.\n"},
    {".raxis", "Raxis2 & Raxis4\n"},
    {".fuji", "Use -fuji or -fuji10bit\n"}, // long help only
    {".cbf", "Crystallographic Binary File\n"},
    {".edf", "European Data Format\n"},
    {".npy", "Python NUMPY\n"},
    {".h5", "Hierarchical Data Format (HDF5)\n"},
};

// Files that can follow the image on the command line as predictions. They have a table of their
// own because print_formats gives them their own heading.
constexpr help_row prediction_rows[] = {
    {".x", "DENZO x file\n"},
    {".ryz", "ADSC format. Pairs of x,y values (pixels)\n"},
};

// Takes the table as a reference to an array, so N is deduced and the loop knows where to stop;
// the tables have no end marker, and a plain pointer would lose their length. long_help only
// decides whether the .fuji row is printed.
template <size_t N> void print_rows(const help_row (&rows)[N], bool long_help) {
    char row_format[32];
    // Builds the row format from the column width: the doubled percent signs come out single, so
    // with HELP_COLUMN at 26 the result is a tab followed by %-26s%s. That takes 9 bytes with its
    // terminator, well inside the 32.
    snprintf(row_format, sizeof row_format, "\t%%-%ds%%s", HELP_COLUMN);
    for (const help_row &r : rows) {
        // The row is found by its exact text, whichever table is being printed. Renaming .fuji in
        // format_rows without changing this test would let the row into the short help. The -fuji
        // option in long_rows is a different string and is not affected.
        if (!long_help && strcmp(r.option, ".fuji") == 0) continue;
        // The table texts are passed as arguments, not as the format, so a percent sign in a
        // description needs no doubling, unlike in the plain printf lines of this file.
        printf(row_format, r.option, r.description);
    }
}

// The part on file types shared by usage and usage2, so both list the same formats. The flag is
// handed on to print_rows for both tables, though only format_rows has a row that depends on it.
void print_formats(bool long_help) {
    printf("\nFile formats:\n\n");
    print_rows(format_rows, long_help);
    printf("\n\tImages in compress, gzip, xz and bzip2 format may be read directly.\n\n");
    printf("Prediction formats:\n\n");
    print_rows(prediction_rows, long_help);
}

// Shared by both helps. It closes the short one, while usage2 goes on to the environment variables
// after it, so the final blank line printed here also separates those two sections.
void print_useful_commands() {
    printf("\nUseful commands:\n");
    printf("\n\tTyping 'h' in the image window adjusts the contrast based on the\n");
    printf("\tviewable portion of the image.\n");
    printf("\n\tTyping 'm' in the image window adjusts the contrast based on the\n");
    printf("\tmagnify window.\n");
    printf("\n\tTyping <Shift> <Right Mouse Button> in the image window raises\n");
    printf("\tthe control window.\n");
    printf("\n");
}

} // namespace

// Callers count on this not returning. In ryzo_main an option without its value calls usage and
// the next statement reads the following argument, which would be the null pointer at the end of
// argv if control came back. Such a mistake therefore ends with the short help and status 0, just
// as -help does.
void usage() {
    printf("\nUsage: ryzo [options] [file [predictions]]\n\n");
    print_rows(short_rows, false);
    print_formats(false);
    printf("\nExamples:\n");
    printf("\n\tDisplay ADSC .img file:\n\n");
    printf("\t\tryzo nnos6_1_001.img\n");
    printf("\n\tDisplay image file and denzo predictions:\n\n");
    printf("\t\tryzo ../nnos6_1_001.img x/nnos6_1_001.x\n");
    printf("\n\tAutomatically save image as a tiff file:\n\n");
    printf("\t\tryzo -sa myo_4_001.img myo_4_001.tif\n");
    printf("\n\tConvert a MAR CCD image to an ADSC format image:\n\n");
    printf("\t\tryzo -sa chib_001.mccd chib_001.img\n");
    print_useful_commands();
    end_run(0);
}

// Reports a bad command line in a way that suits the run mode: a batch run gets one line naming
// the problem and a failing status that a script can test. The choice depends on standalone, which
// the scan in ryzo_main sets for -sa and -find_peaks. The arguments after fmt must match it as for
// printf.
void usage_error(const char *fmt, ...) {
    // usage ends the run, so an interactive start goes no further and the caller's message is not
    // shown.
    if (!standalone) usage(); // interactive starts keep the short help and status 0
    char message[1200];
    va_list ap;
    va_start(ap, fmt);
    // The size limit cuts a message, for instance one quoting a very long argument, to 1199
    // characters and a terminator.
    vsnprintf(message, sizeof message, fmt, ap);
    va_end(ap);
    // The finished message goes through %s and not as the format, so a percent sign in a quoted
    // file name or option value is printed as it stands.
    say("ryzo: %s (-help lists the options)\n", message);
    // The same status ryzo_main gives for an over-long option value or a viewer that cannot be
    // loaded.
    end_run(255);
}

// Reached through -HELP in capitals; ryzo_main compares case exactly, so -help gives the short
// version. The lines printed directly below are themselves printf formats, so a literal percent
// sign in them has to be doubled.
void usage2() {
    printf("\nUsage: ryzo [options] [file [predictions]]\n\n");
    print_rows(long_rows, true);
    print_formats(true);
    printf("\nExamples:\n");
    printf("\n\tDisplay 1152x1152 binary unsigned short data, skip 2048 byte header\n");
    printf("\tand swap bytes:\n\n");
    // The numbers fit together as header plus pixels: -ushort takes 2 bytes per pixel, so a file
    // for this example holds 2048 + 1152 x 1152 x 2 = 2656256 bytes.
    printf("\t\tryzo -ushort -nx 1152 -ny 1152 -skip 2048 -swab <raw_data_file>\n");
    printf("\n\tUse a PseudoColor visual:\n\n");
    printf("\t\tryzo -visual PseudoColor\n");
    printf("\n\tSpecify an exact visual and use OpenGL for the 3-D display:\n\n");
    printf("\t\tryzo -visual 0x26 -gl\n");
    printf("\n\tTo make nice figures scale image to 100%%, display resolution rings\n");
    printf("\tand save as tiff or postscript:\n\n");
    // The quotes belong to the printed command: without them the shell could try to expand the
    // asterisks in the font name as a file pattern.
    printf(
        "\t\tryzo -rings -rfont \"-*-lucidatypewriter-bold-r-normal-sans-180-*-*-*-*-*-*-*\" \n");
    printf("\n\tAutomatically save image as a 1/10 size jpeg file:\n\n");
    printf("\t\tryzo -sa -jpeg_scale 0.1 nnos6_001.img nnos6_001.jpeg\n");
    printf("\n\tDisplay CSPAD hdf5 images:\n\n");
    printf("\t\tryzo -pixelsize 0.110 -pixelmap pixelmap.h5 CxiDs1-image.h5\n");
    print_useful_commands();
    printf("Environment variables:\n\n");
    printf("\tRYZO_PATTERN\n");
    printf("\tDefault pattern to list files in the Load window. \n");
    // The setenv examples use csh syntax. Here the single quotes matter, since an unquoted *.cbf
    // would be replaced by matching file names before it reached the variable.
    printf("\tsetenv RYZO_PATTERN '*.cbf'\n\n");
    printf("\tRYZO_SHOW_PIXELS\n");
    printf("\tShow overloaded pixels greater than this value. \n");
    printf("\tsetenv RYZO_SHOW_PIXELS 60000\n\n");
    printf("\tNO_RYZO_BEAM_CENTER\n");
    printf("\tDo not read or write the .ryzo_beam_center file.\n");
    printf("\tsetenv NO_RYZO_BEAM_CENTER 1\n\n");
    printf("\tRYZO_DISPLAY_PORT\n");
    printf("\tPort to use for socket communication with ryzo.\n");
    printf("\tsetenv RYZO_DISPLAY_PORT 8100\n\n");
    printf("\tDEVORUZ\n");
    printf("\tAdds $DEVORUZ/fonts to fontpath.\n\n");
    printf("\tXFORMSTATUSFILE\n");
    printf("\tRead when ryzo is run in -autoload mode.\n\n");
    end_run(0);
}
