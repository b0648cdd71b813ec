// The texts of the Help dialog's thirteen pages, in page order: the manual page (laid out for
// a fixed-width font), then one page for each window or view. Lines of the later pages are
// paragraphs; the Text widget wraps them.
#include "windows/windows.hpp"

// Supplies the strings that build_page inserts into the Text widgets, once for each index when the
// Help dialog is built. The index is shared with page_widgets, so entry 3, the Line window's text,
// lands in line_Help_Window_Text; moving an entry here alone puts it under the wrong menu item.
// Index 0 also selects font 8 instead of 2, so the column-aligned page must stay first. A missing
// initializer would still compile and leave a null pointer at the end. Within the raw strings,
// indentation, quotes and backslashes are literal, and only )page" ends one; build_page appends
// the final newline.
const char *const help_page_texts[HELP_PAGES] = {
    // ---- page 0 ----
    R"page(RYZO(1)                 User Commands                 RYZO(1)



NAME
       ryzo - display area-detector X-ray diffraction images
       under the X Window System


SYNOPSIS
       ryzo [options] [filename [predictions] ]


DESCRIPTION
       ryzo shows two-dimensional X-ray diffraction images
       recorded by area detectors, quickly enough to follow a
       data collection frame by frame.  It shows the image
       with an adjustable contrast and a choice of colour
       maps, enlarges a region in the Magnify window, plots
       profiles and histograms in the Line window, draws
       resolution rings, the beam centre and predicted or
       found spot positions, searches for peaks and can
       remove a background.  Other programs may drive it
       through a socket.

       The following file formats are read:

           Format                       Extension
           ---------------------------  ---------------------
           SMV (keyword header)         .img
           CBF and mini-CBF             .cbf
           HDF5                         .h5
           MarCCD                       .mccd
           mar345 image plate           .mar1200 .mar1600
                                        .mar1800 .mar2000
                                        .mar2300 .mar2400
                                        .mar3000 .mar3450
           Mar image plate              .image
           NumPy                        .npy
           EDF                          .edf
           packed (CCP4 pack)           .pck
           R-AXIS                       .raxis
           Fuji image plate             .fuji (needs -fuji
                                        or -fuji10bit)
           ryzo predictions (x y list)  .ryz
           DENZO predictions            .x

       The format is found from the file name extension or
       from the file's header.  Bruker (.sfrm), MRC (.mrc,
       .mrcs) and TIFF (.tif, .tiff) images are also read,
       recognised by these endings or when -bruker, -mrc or
       -tiff is given.  Raw binary arrays of bytes, 16-bit,
       32-bit or 64-bit integers or floating-point numbers are
       read when one of the element-type options (-uchar,
       -char, -ushort, -short, -uint, -int, -long, -float,
       -double) gives their type, with -nx and -ny for their
       size.  Every image is converted to 32-bit signed
       integers.

       Files compressed with compress (.Z), gzip (.gz), bzip2
       (.bz2), xz (.xz) or lz4 (.lz4) are read directly
       through the matching decompression program.

       Images may be saved as ASCII numbers, binary SMV
       images, TIFF, JPEG or PostScript pictures, from the
       Save window or, without a display, with the -sa option.

       This manual page describes ryzo version 1.9.15.


OPTIONS
       -autoload
              Load images automatically: the file named by the
              environment variable XFORMSTATUSFILE is read
              every two seconds; its first line holds a
              counter and an image path, and the image is
              loaded whenever the counter changes.

       -auto_sigma
              Set the automatic contrast from the standard
              deviation of the image values.

       -beam_center x y
              Beam centre in pixels.  The same as
              -beam_center_pixels.

       -beam_center_pixels x y
              Beam centre in pixels, kept for every image
              instead of the centre given in the image
              headers.

       -border
              Draw a border around the image.

       -bruker
              The file is a Bruker image.

       -char
              The file holds raw binary signed 8-bit values.

       -colormap
              Use a private colour map, so that more colours
              can be had on a display whose colour cells are
              shared.

       -colors Gray|Heat|Rainbow
              The first colour map.  Default: Gray.

       -contrast Min Max
              Fix the contrast: values at or below Min are
              shown white, values at or above Max black (in
              the Gray map). The automatic contrast is not
              used.

       -debug
              Print debugging messages.

       -delay
              Delay, in milliseconds, between images when a
              series is played as a movie from the Load
              window.  Default: 0.

       -distance x
              Crystal to detector distance in mm, kept for
              every image instead of the distance in the image
              headers.

       -double
              The file holds raw binary 64-bit floating-point
              values.

       -edf
              The file is in the European Data Format.

       -fast_scan_mm H | V
              Fast scan direction of the coordinates shown in
              mm. Default: H.

       -fast_scan_px H | V
              Fast scan direction of the coordinates shown in
              pixels. Default: H.

       -fix_contrast
              Do not adjust the contrast automatically for
              each new image; keep the contrast in force.

       -flip H | V
              Mirror the image: H turns it upside down (about
              the horizontal axis), V left to right (about the
              vertical
              axis).  Both may be given.

       -flip_beam H | V
              Mirror the beam centre read from the image
              headers in the same way.

       -float
              The file holds raw binary 32-bit floating-point
              values.

       -fp FontPath
              Directory to put in front of the X server's font
              path. Default: the fonts directory of $DEVORUZ.

       -fuji
              Fuji image-plate data: raw unsigned 16-bit
              values, 2048 x 2560 pixels of 0.1 mm, each value
              decoded from its logarithmic scale.

       -fuji10bit
              The same as -fuji.

       -gl
              Use OpenGL for the 3-D display of the Magnify
              window.

       -use_gl
              The same as -gl.

       -gl_lines
              Draw the OpenGL 3-D display as lines (implies
              -gl).

       -gl_quad_strip_bug
              Draw the OpenGL surface from single
              quadrilaterals, for OpenGL libraries whose quad
              strips are drawn wrongly.

       -ifont fontname
              X font of the texts drawn in the Image window.

       -int
              The file holds raw binary signed 32-bit values.

       -raw
              The same as -int.

       -invert_colors
              Start with the colour map inverted.

       -iscale X
              Multiply every pixel value by X as it is read.
              Default: 1.0.

       -itext
              Draw the outlined texts of the Image window
              directly instead of through pixmaps.

       -jpeg_quality N
              Quality of JPEG output, 0 (worst) to 100 (best).
              Default: 75.

       -jpeg_scale X
              Size of JPEG and TIFF pictures written with -sa,
              as a fraction from 0 to 1.0 (or a percentage).
              The image is reduced with the zoom-out filters.
              Default: 1.0.

       -level1
              Write level 1 PostScript.  Default: level 2.

       -long
              The file holds raw binary signed 64-bit values.

       -marccd
              The file is a MarCCD image, also when its name
              does not end in .mccd.

       -mosflm
              Show coordinates as Mosflm does.  Shortcut for
              -rotate 90 -flip V -scan_origin_px UL
              -scan_origin_mm UL.

       -ncolors N
              Number of colours of the colour map.  0 takes as
              many as can be had, at most 1024.  Default: 64,
              and 1024 on a TrueColor display.

       -newpixmap
              Make a new pixmap for the Image window for every
              image.

       -noborder
              Do not draw a border around the image.

       -nobs
              Do not rely on the X server's backing store.

       -nofp
              Leave the X server's font path as it is.

       -no_ryzo_beam_center
              Neither read nor write the .ryzo_beam_center
              file in the image's directory.

       -nopixmap
              Draw the Image window directly, without a
              backing pixmap.

       -norotate
              Do not turn Mar image-plate (.image) files by 90
              degrees before showing them.

       -nosmooth
              Do not smooth the image when it is shown
              reduced. Default: the image is smoothed at
              scales of 50% and below.

       -nozi
              Not accepted by this version, which prints the
              short help and exits: enlarged pictures are
              always drawn from the image values.

       -numpy
              The file is a NumPy (.npy) array.

       -nx N
              Width of raw binary data in pixels.

       -ny N
              Height of raw binary data in pixels.

       -o_direct
              Read image files with direct I/O, bypassing the
              file system cache where the system allows it.

       -oldcontrast
              Use the older rule for the automatic contrast.

       -overload N
              Pixel value from which pixels count as
              overloaded; they are shown in the overload
              colour.  Kept for every image instead of the
              value in the image headers. Default: 65000, or
              $RYZO_SHOW_PIXELS.

       -peaks_ryz
              The peak search also writes peaks.ryz (x, y and
              I/Sigma of each peak, in the pixel numbers the
              read-out shows) and reads it back.

       -pixelsize p
              Pixel size in mm, kept for every image instead
              of the size in the image headers.

       -ps
              Show the Predictions window at start-up.

       -rfont fontname
              X font of the resolution ring labels.

       -rings
              Show resolution rings from the start.  A list of
              resolutions in Angstrom may follow, as in -rings
              4.0,3.0,2.0; otherwise the rings are chosen from
              the detector geometry.

       -rotate 90 | 180 | 270
              Rotate the image by this many degrees.

       -sa
              Stand-alone mode: no display is opened.  The
              last two names are the image to read and the
              file to write; an output name ending in .img
              gets an SMV image, one ending in .tif, .tiff,
              .jpg or .jpeg a picture with the automatic
              contrast.  An existing SMV output is never
              overwritten.  With -printheader the image
              header is printed instead.

       -sa_crop WxH+X+Y
              In stand-alone mode, write only the W x H pixels
              whose upper left corner is at X, Y.

       -scandir
              List directories with scandir(3).

       -scan_origin_mm UL | UR | LL | LR
              Corner at which the coordinates shown in mm
              start. Default: LL.

       -scan_origin_px UL | UR | LL | LR
              Corner at which the coordinates shown in pixels
              start. Default: UL.

       -short
              The file holds raw binary signed 16-bit values.

       -sshort
              The same as -short.

       -show_underload
              Show pixels below the underload value in the
              underload colour.

       -skip N
              Number of bytes to skip before raw binary data,
              such as a header.  Default: 0.

       -small_cursor
              Use a small cross-hair cursor in the Image
              window.

       -socket [port_number]
              Listen for commands on a TCP socket.  Default
              port: $RYZO_DISPLAY_PORT, else 8100.

       -swab
              Swap the bytes of every 16-bit word of the data.

       -swap
              The same as -swab.

       -swapbytes
              The same as -swab.

       -swap_beam_center
              Exchange x and y of the beam centre read from
              the image headers.

       -swaw
              Swap the 16-bit halves of every 32-bit word of
              the data.

       -twotheta theta
              Detector two-theta angle in degrees, kept for
              every image instead of the angle in the image
              headers.

       -uchar
              The file holds raw binary unsigned 8-bit values.

       -uint
              The file holds raw binary unsigned 32-bit
              values.

       -ushort
              The file holds raw binary unsigned 16-bit
              values.

       -verbose
              Print more messages.

       -visual visualclass | visualid
              X visual to use: a class (StaticGray, GrayScale,
              StaticColor, PseudoColor, TrueColor,
              DirectColor) or a visual identifier in decimal
              or hexadecimal (0x...).

       -wavelength w
              Wavelength in Angstrom, kept for every image
              instead of the wavelength in the image headers.


USAGE
       Start ryzo with the name of an image file, and
       optionally a prediction file:

              ryzo myimage_001.img

       Two windows appear: the Control window with the menus,
       the colour bar and the display choices, and the Image
       window with the image.  Without a file name the Load
       window opens.

       As the pointer moves over the image, the Image window
       shows the position under it in mm and in pixels, the
       pixel value, the resolution in Angstrom and an estimate
       of I/Sigma.

       Mouse buttons in the Image window:

              Left    Press, drag and release to draw a line;
                      its profile is plotted in the Line
                      window.  Circles and radial plots are
                      chosen in the Properties window.
              Middle  Drag to pan the image when it is larger
                      than the window.
              Right   Opens the Magnify window on the region
                      under the pointer; drag to move it.
              Shift + Right
                      Raises the Control window.
              Shift + Left
                      Pick three points; the angles between
                      them are printed.

       In the Control window the colour bar shows the colour
       map. The contrast slider beside it sets the contrast;
       values above the slider's range are drawn black (or the
       top colour), values below it white (or the bottom
       colour).  The Scale toggles choose the size of the
       picture (Auto fits the window), the Colormap toggles
       the colours (Gray, Heat, Rainbow, Invert), and the
       Magnify toggles how the Magnify window shows its region
       and how much it enlarges.

       Keys in the Image window:

              f  Raise the Load window
                 Opens the Load window, also when File > Load
                 is inactive in autoload mode.

              h  Histogram contrast
                 Sets the contrast from the histogram of the
                 part of the image that is visible.

              l  Lighting
                 Switches the lighting of the OpenGL 3-D
                 display on or off.

              m  Magnify contrast
                 Sets the contrast from the histogram of the
                 region shown in the Magnify window.

              P or p  Predictions
                 Switches the display of predictions on or
                 off.

              r  Reset 3-D
                 Turns the 3-D display back to its first
                 orientation.

              s  Smoothing
                 Switches the smoothing of OpenGL lines on or
                 off.

              w  Wire mesh
                 Switches the OpenGL 3-D display between a
                 wire mesh and a surface.

              Arrow keys  Fine moves
                 Move the pointer by one pixel; in the circle
                 modes they move the circle and print its
                 centre and radius.

              ?  Key list
                 Prints the list of keys on standard error.

       Typing two pixel numbers and Return in the Image window
       centres the Magnify window on that pixel.

       The ryzo prediction format is a text file whose name
       ends in .ryz, holding pairs of x and y pixel positions,
       one pair a line, optionally followed by h, k and l.


EXAMPLES
       ryzo lyso_1_001.img
              Display an SMV image.

       ryzo -ushort -nx 1152 -ny 1152 -skip 2048 -swab raw.dat
              Display 1152 x 1152 raw unsigned 16-bit data
              after a 2048-byte header, with the bytes
              swapped.

       ryzo -visual PseudoColor lyso_1_001.img
              Use a PseudoColor visual.

       ryzo -visual 0x26 -gl lyso_1_001.img
              Use the visual with the identifier 0x26 and
              OpenGL for the 3-D display.

       ryzo -rings -rfont "-*-helvetica-bold-r-*--24-*" a.img
              Make figures: show the image at 100% with
              resolution rings labelled in a large font, then
              save it as TIFF or PostScript.

       ryzo lyso_1_001.img lyso_1_001.x
              Show an image with its DENZO predictions.

       ryzo -sa -colors Heat lyso_1_001.img lyso_1_001.tif
              Convert an image to a colour TIFF picture
              without opening a display.


ENVIRONMENT VARIABLES
       RYZO_DISPLAY_PORT
              Port of the command socket when -socket gives
              none. Default: 8100.

       RYZO_SOCKET_ALL_ADDRESSES
              When set (to anything but 0), the command
              socket of -socket accepts connections from
              every host that can reach the port; by
              default only programs on this computer can
              connect (loopback address).  Whoever connects
              can load, list and write files as you.

       RYZO_PATTERN
              File pattern of the Load window.  Default:
              "*.img".

       RYZO_SHOW_PIXELS
              Pixel value from which pixels count as
              overloaded. Default: 65000.  Also set in the
              Properties window.

       NO_RYZO_BEAM_CENTER
              When set, the .ryzo_beam_center file is neither
              read nor written.

       DISPLAY
              The X display to use.

       DEVORUZ
              Its fonts directory is put in front of the X
              font path (see -nofp and -fp).

       XFORMSTATUSFILE
              The status file read in autoload mode (see
              -autoload).


DIAGNOSTICS
       The error messages are meant to explain themselves.


SEE ALSO
       X(7), xdpyinfo(1), xset(1)



ryzo 1.9.15                                           RYZO(1))page",
    // ---- page 1 ----
    R"page(CONTROL WINDOW

The Control window holds the menus, the colour map display, the contrast controls, the choices of scale, colours and Magnify display, and the message area.

Colour map and contrast

The colour bar shows the colour map in use as a vertical strip: the colour of the lowest displayed value at the bottom, that of the highest at the top. The contrast slider stands beside it and sets the contrast: image values above the range the slider gives are drawn black (or in the top colour of the map), values below it white (or in the bottom colour). Drag the slider up or down to change it. The two fields beside the bar show the contrast limits as image values, the maximum at the top and the minimum at the bottom; type a value and press Return to set one. Dragging with the middle mouse button in the colour bar also changes the contrast: the colour under the point pressed follows the pointer up or down, while the colours at the two ends stay as they are; the mouse wheel over the bar does the same in small steps. Press the right mouse button over the colour bar for a menu: Fix Contrast keeps the limits for the following images, Auto chooses them anew from each image.

Scale

The Scale toggles choose the size at which the image is drawn: 100%, 50%, 25% or Auto. At 100% every image pixel is one screen pixel; at 50% every other pixel is shown and at 25% every fourth. Auto fits the whole image into the Image window and is chosen by default. When the image is larger than the window, drag with the middle mouse button to pan it.

Smoothing

When the image is drawn at 50% or less it is smoothed, so that small spots, overloads and detector gaps stay visible instead of falling between the pixels shown. The -nosmooth option switches the smoothing off, and Small Spots in the Settings window smooths the image at every scale, at 100% too.

Colours

The Colormap toggles choose the colours: Gray runs from white through grey to black. Heat runs from white through yellow and red to black. Rainbow runs from red through orange, yellow, green and blue to black. Invert reverses the map, so that strong pixels are drawn in the light colours. Overloaded pixels are drawn in a colour that stands out from the map in use.

Magnify

The Magnify toggles choose how the Magnify window shows its region: Values prints the pixel values, Pixels shows the enlarged pixels in colour, and 3-D draws the region as a surface (drawn with OpenGL when ryzo is started with -gl). The numbers below choose the magnification, from 1 to 64 (8 by default); the last toggle, without a number, gives 128.

Messages

The message area at the bottom lists, for each image loaded, the file name, the image size, the distance, the wavelength, the maximum and average intensity and the number of overloaded pixels; in Auto mode it also gives the scale at which the image is shown. Every status line of the program is added to it, and it scrolls back through earlier ones. The status line below it says "Working..." while ryzo is busy.

Raising the window

When the Control window is hidden behind others, press Shift and the right mouse button in the Image window to raise it.)page",
    // ---- page 2 ----
    R"page(MAGNIFY WINDOW

The Magnify window shows a small region of the image enlarged. Press the right mouse button in the Image window to open it on the region under the pointer; drag with the right button held down to move the region, and the window follows.

The Magnify choices of the Control window select how the region is shown, and its numbers the magnification.

Pixels mode (the default)

Each image pixel is drawn as a square of the map's colour. From a magnification of 32 up the value of each pixel is also printed inside it, and the numbers are refreshed every second.

Left button: press, drag and release to draw a line or a circle (the Plot Type of the Properties window); its profile is plotted in the Line window. A click without dragging picks the spot under the pointer.

Middle button: drag to move the enlarged region within the window. With Shift held down, the middle button puts the beam centre at the pixel under the pointer.

Right button: shows statistics of the pixels around the one under the pointer; with Shift held down it also raises the Control window.

Mouse wheel: doubles or halves the magnification about the pointer.

Values mode

The values of the pixels of the region are printed as numbers in a grid, coloured by how they compare with the contrast, so that single pixels can be read exactly. The middle and right buttons and the wheel act as in Pixels mode; the left button draws no profiles here.

3-D mode

The region is drawn as a surface whose height is the pixel value. Left button: drag to rotate the surface about its centre, as if turning a ball. Middle button: drag to move the surface in the window. Right button: drag up or down to scale the height of the surface; with Control held down, the right button scales it in all dimensions. With Shift held down the right button raises the Control window.

With the -gl option the surface is drawn with OpenGL, lit and shaded. In 3-D mode these keys act in the Magnify window:

l  switches the lighting on or off.
r  turns the surface back to its first orientation.
s  switches the smoothing of lines on or off.
w  switches between a wire mesh and a surface.
?  prints the list of keys on standard error.

The x, y and z keys view the surface along that axis, and with Shift along the opposite axis.

Other keys

h and m set the contrast from the histogram of the region shown. Typing two pixel numbers and Return centres the window on that pixel of the image.)page",
    // ---- page 3 ----
    R"page(LINE WINDOW

The Line window plots profiles of the image and histograms. It opens by itself when a profile is drawn or a histogram is chosen from the View menu.

Drawing a profile

Press the left mouse button in the Image window (or the Magnify window), drag and release. The kind of profile is the Plot Type chosen in the Properties window:

Straight line: the values along the line are plotted against the distance from its start, in microns.

Circle from its centre: press at the centre and release on the rim; the values around the circle are plotted against the angle, from 0 to 360 degrees.

Circle from its edge: press on the rim and release at the centre; plotted as the other circle mode, 0 to 360 degrees.

Radial plot (Q-plot): the values averaged around circles about the point pressed are plotted against the radius.

The Thickness, Interpolation, Over Sampling and Plot Mode of the Properties window say how the values are sampled and drawn. While a circle is shown, the arrow keys move it by one pixel; the new centre and radius are printed.

Axes and tick labels

Short tick marks along the top of the plot carry the labels of the horizontal axis below it: about five round steps of the distance along a straight line, and 0, 90, 180, 270 and 360 degrees for the circles; the radial plot labels four places at fifths of its width with their values, to three decimals. Tick marks at the right edge carry the labels of the vertical axis at the left, in about five round steps from just below the lowest value shown; they are whole numbers, or numbers such as 1.5e+06 when the values pass 100000.

Length and lattice spacing

On a straight-line profile the length of the line is shown at the upper right, in mm. When the line crosses a row of evenly spaced spots, ryzo finds their spacing along the line and shows it below the length as a lattice spacing in Angstrom, from the detector distance and wavelength, with a double arrow one spacing long beside the highest peak. It is shown only for lines shorter than about 40% of the image width and for spacings wide enough to see on the plot. Put the line through several orders of spots for a better estimate.

Histogram

View > Histogram shows the histogram of the image or of the Magnify region. The two dashed vertical lines mark the contrast minimum and maximum. Press the left button to pick a new minimum, or the right button to pick a new maximum, at the pointer's place; the image is redrawn with the new contrast. The left and right arrow keys move the pointer one bin at a time, and the up and down arrow keys one screen pixel, so that a limit can be placed exactly. Drag with the middle button up or down to change the vertical scale of the plot.

Reading values

Press the left mouse button over a profile, or drag with it held down, to show the position and the value under the pointer.)page",
    // ---- page 4 ----
    R"page(LOAD WINDOW

The Load window lists the files of a directory and loads images and prediction files.

Pattern

The Pattern field selects the files listed, with shell-style wild cards: "*" matches any text, "?" any one character, and [...] any one of the characters inside. For example, the pattern *.img lists lyso_1_001.img and lyso_2_100.img but not lyso_1_001.mccd; lyso_1_0??.img lists lyso_1_001.img to lyso_1_099.img but not lyso_1_100.img or lyso_2_001.img. Files with ".Z" or ".gz" appended to a name that matches are listed too. An empty pattern lists every file.

Press List, or Return in the Directory or Pattern field, to list the files again.

Loading

Select a file in the list and press Load, or double-click it. Typing a name in the File field and pressing Return loads it too. Directories are listed with a slash at the end; double-click one to list it, or "../" to go up.

Sorting

Press the right mouse button over the list for a menu that sorts the files alphabetically (the default) or by time of last change.

Stepping through a series

The - and + buttons load the previous and the next file of a series, by the frame number in the file name (or the previous and next frames of a multi-frame file).

Playing a movie

Two play buttons flank the step buttons. The one on the right plays forwards: it loads one file after another, each the next of the series, as a movie. The one on the left plays backwards in the same way, each time the previous file. While a movie plays, its button shows a stop sign; press it again to stop the movie. Pressing the other play button turns the movie round. The movie stops by itself when no further file can be loaded. The -delay option sets the pause between two images.

Multi-frame files

For a file that holds many frames, Slab gives the first frame shown, counted from 1, and Slabs how many frames from there are combined into one image (summed or averaged, as Slab Combine in the Properties window says). The arrows beside Slabs make it one smaller or larger.

Autoload

When ryzo runs with -autoload, File > Load in the Control window is inactive; type f in the Image window to open the Load window all the same.)page",
    // ---- page 5 ----
    R"page(SAVE WINDOW

The Save window writes the Image, the Magnify region or the Line profile to a file, chosen with the Window toggles.

Formats: ASCII (the pixel values as numbers), binary SMV (the values with a keyword header), PostScript, TIFF and JPEG (the default). The Line profile is saved only as ASCII, for example:

# Line from image: lyso_1_001.img
# Start: 512.0 480.0
# End: 600.0 520.0
# Linewidth: 1
# Interpolation: 0
0 102.0
1 110.0
...

PostScript is written as level 2 unless ryzo is started with -level1. The pictures depend on the visual of the display. Save at 100% for the best pictures: TIFF, JPEG and PostScript pictures are written as the image is shown, with its colours, contrast, rings and spots, while ASCII and SMV files hold the values themselves.

Give the directory and the file name in the fields at the top, then press Apply.)page",
    // ---- page 6 ----
    R"page(HISTOGRAM

View > Histogram > Image plots the histogram of the whole image in the Line window, and View > Histogram > Magnify that of the region shown in the Magnify window.

Axes and tick labels

The horizontal axis gives the pixel value, the vertical axis the number of pixels with that value. Values are grouped into bins when the range is wider than the plot. Short tick marks along the top carry the value labels, written below the plot in round steps from the lowest value to the highest; the tick marks at the right edge carry the pixel counts, written at the left. Labels are whole numbers, or numbers such as 2.5e+05 when they pass 100000.

The pointer

A red cross marks the bin under the pointer on the curve, and the value of that bin and its number of pixels are printed in the window, as in "1200, 3517".

Contrast lines

The two dashed vertical lines mark the contrast minimum (left) and maximum (right) in force. Values at or below the minimum are drawn white in the Gray map, values at or above the maximum black.

Picking the contrast

Press the left mouse button in the plot to make the value under the pointer the new minimum; press the right button to make it the new maximum. The image is drawn again with the new contrast and the dashed lines move.

Keys in the plot

Left arrow and Right arrow move the pointer (and the red cross) by one bin, Up arrow and Down arrow move it by one screen pixel, so that a limit can be placed on exactly the bin wanted before the mouse button is pressed.

Vertical scale

Most pixels of a diffraction image have low values, so the histogram has a tall peak and a long flat tail. Drag with the middle mouse button up or down in the plot to change the vertical scale and see the tail.

Contrast from the image

The keys h and m set the contrast from a histogram without the plot: typed in the Image window, h uses the part of the image that is visible in the window, and m the region of the Magnify window; typed in the Magnify window both use the Magnify region. The maximum is placed so that only the brightest pixels reach the top colour. The contrast chosen this way is kept until the next image, unless Fix Contrast is on in the Settings window.)page",
    // ---- page 7 ----
    R"page(IMAGE HEADER

View > Image Header shows the header of the current image in a separate window. SMV headers are plain text and are shown as they are; other formats are listed field by field.)page",
    // ---- page 8 ----
    R"page(PREDICTIONS

The Predictions window finds peaks in the image and shows predicted or found spot positions.

Find Peaks

Find Peaks searches the image for spots and draws a box around each one found. The peaks are written to the file "peaks.file" in the current directory: its first line is "DPS-PF A1.0", then one line "ypix xpix" for each peak, counted from the upper left pixel whatever the pixel origin. With -peaks_ryz the peaks also go to "peaks.ryz", one line "xpix ypix I/Sigma" each in the pixel numbers the read-out shows, as every .ryz list is read.

Max. # of Spots: the most spots kept (default 300; 0 keeps them all). When more are found, the strongest by I/Sigma are kept.

Min. I/Sigma: a spot must be at least this many standard deviations above its background.

Min. Spot Spacing: the smallest distance between two spots, in pixels; closer spots count as one.

Ignore Ice Rings: spots on the resolution shells of ice are left out. The rings are found as sharp steps in the average value at each distance from the beam centre, so the beam centre of the Settings window must be right.

Fast Peak Search (default on): a quicker search that takes at most one candidate from each small block of pixels (5 x 5 when the minimum spot spacing is below 5, else 7 x 7); switched off, every local maximum is measured, which finds close spots better but takes longer on large images.

Avoid Zero Pixels (default on): spots next to pixels with no data, such as detector gaps, are left out.

Each search writes its peak files anew, so copy them away first if they are to be kept.

Manual Peak Picking

The three choices say what a click with the left mouse button in the Image window does while spots are shown: Add Peaks adds a peak at the pointer, Remove Peaks takes away the peak nearest to it, and Spot Info (the default) shows the nearest spot in the Spot Info fields. Use them to correct the list of the automatic search before it is used.

Prediction files

ryzo reads DENZO prediction files (names ending in ".x") and its own ".ryz" lists: a text file with the x and y pixel position of a spot on each line, optionally followed by the h, k and l indices. Give the prediction file after the image on the command line, or load it from the Load window like an image. When the next image of a series is loaded, the prediction file of the same name is loaded with it.

Show Predictions

Show Predictions switches the display of the predicted spots on or off; the key p in the Image window does the same. With Spot Info chosen, a click on a spot shows its indices H, K and L and its position X and Y, in mm or in pixels as chosen beside them.)page",
    // ---- page 9 ----
    R"page(STATISTICS

The Statistics window reports on a box of the image: its centre of mass, the average value and the standard deviation of the values in it.

Press the right mouse button in the Image window to place the box. The Box Size fields set its width and height in pixels; a box size of zero uses the region of the Magnify window. While the box is dragged the numbers are updated continuously.

The centre of mass is the average position of the box's pixels weighted by their values, in pixels; it locates a spot or the direct beam more closely than the eye can.)page",
    // ---- page 10 ----
    R"page(SETTINGS

The Settings window holds the experiment geometry from which the resolution rings and the beam centre are drawn.

Distance: crystal to detector distance in mm.
Pixel Size: size of one pixel in mm.
Wavelength: wavelength in Angstrom.
2-Theta: the detector's two-theta angle in degrees, with Horiz. or Vert. for the direction of its axis.
Beam Center: the beam position, in mm or in pixels as chosen beside it. The arrows move the beam centre by one pixel; hold one down to keep moving.

Type a value and press Return to use it at once; all fields are also taken when the pointer leaves the window.

The Fix check boxes keep a value for the following images: a value not fixed is replaced by the one in each new image's header.

Smoothing

When the image is drawn at 50% or less, each pixel shown is the average of a small box of image pixels about as wide as the reduction, so that small spots are not lost between the pixels shown. Small Spots smooths the image at every scale: over 3 x 3 pixels at 100%, and with a box half as wide again when reduced, so that single-pixel spots stay visible. Switched off, smoothing is again at 50% and below; -nosmooth switches all smoothing off.

Weak Data shows weak diffraction more clearly when the image is reduced. It is switched on by itself for images with very low values, unless it has been set here.

Fix Contrast keeps the contrast for all following images instead of choosing it anew for each; use it to compare a series of images.)page",
    // ---- page 11 ----
    R"page(PROPERTIES

The Properties window sets up the Line window's profiles and the display of the image.

Line

Thickness: the profile is the average of T pixels across the line, so that a thicker line smooths out noise along a streak or a row of spots. The arrows make it one pixel thicker or thinner; it is never less than 1.

Interpolation: None takes the value of the nearest pixel; Linear interpolates between the four nearest pixels.

Over Sampling: the number of samples taken per pixel along the line: 1, 2, 4 or 8.

Plot Mode: Dots plots the samples as points, Line joins them, and Pixel draws each pixel as a step. Dots shows the sampling; Line reads best on noisy data; Pixel shows which pixels the values come from.

Plot Type: the four icons choose what the left mouse button draws in the Image and Magnify windows:

Straight line: press at one end, drag and release at the other; the values along it are plotted.

Circle from its centre: press at the centre, drag out and release on the rim; the values around the circle are plotted against the angle. The centre and radius are printed on standard output.

Circle from its edge: press on the rim, drag and release at the centre; plotted as the other circle mode. The centre and radius are printed on standard output.

Radial plot: press at the centre and drag out; the values averaged around circles about the centre are plotted against the radius.

In the circle modes the arrow keys move the circle by one pixel.

Image

Show Pixels >: pixels with values above the number given are drawn in the overload colour (bright yellow in the Gray map). The threshold is 65000 by default, or the value of RYZO_SHOW_PIXELS; the image header may give another. Switch the check box off to draw them like other pixels.

Show Pixels <: pixels with values below the number given are drawn in the underload colour.

Resolution Rings: On draws five rings at resolutions chosen from the detector geometry (or given with -rings), each labelled with its resolution in Angstrom; Anchor1 draws a single ring; Off removes them. Without -rings the five rings are spaced evenly in radius, the outermost just reaching the nearest edge of the image. The rings are drawn dashed in black and white, so that they show on every colour map, and their labels are set along a line from the beam centre towards a corner of the image; -rfont gives the labels a larger font for figures. The rings follow the distance, wavelength, pixel size, two-theta and beam centre of the Settings window; with a two-theta angle they are drawn as ellipses. Use them to check the beam centre: a ring that is not centred on the powder or ice rings of the image shows that the centre is wrong.

Number of Colors: the number of colours of the colour map, 16, 32 or 64 (the default); Max takes as many as the display can give. More colours show finer steps but may leave fewer for other programs on displays that share their colours.

Slab Combine: Sum adds the frames of a multi-frame image that are shown together, Avg averages them.

Scale: Linear shows the values as they are, Log their logarithm. The logarithmic scale shows strong and weak spots together; the values read out, plotted and saved are then the logarithms too. Changing the scale or the slab combination reads the image file again.

The text fields take effect when Return is pressed in them and when the pointer leaves the window.)page",
    // ---- page 12 ----
    R"page(BACKGROUND

Background removal makes weak features stand out on images with a strong, slowly varying background, such as scattering from the solvent or the air. It is meant for the display only and not for data processing: the values ryzo shows and saves after a subtraction are no longer the measured ones.

Display shows the background itself instead of the image.

Subtract removes a percentage of the background: new image = displayed image - fraction x background, where the fraction is the percentage divided by 100. A percentage of 100 removes all of it; a negative percentage adds the background instead.

Divide divides the image by the background, which evens out a background that changes its strength across the detector, such as the shadow of an absorbing window.

The percentage is typed in the % field. Nothing is applied until Original or Displayed is pressed; pressing Return in a field of this window only moves on to the next field.

Source

The background is read from a File or calculated from the image.

File: an image of the same type and size, such as a frame taken without crystal; give its directory and name.

Calculate: the background is estimated from the image itself, in one of two ways:

Local: a moving average over 19 x 19 pixels, with the outliers (the spots) removed before averaging, so that the spots themselves are not taken as background.

Radial: the average value at each distance from the beam centre, for backgrounds that vary with the resolution, such as solvent rings. The beam centre of the Settings window must be right for this to work; check it first with the resolution rings.

The local background follows the image more closely but takes longer to compute on large images; the radial background is quick and leaves everything that is not round about the beam in the image.

Apply to

Original subtracts from the image as it was read; Displayed subtracts from the image as it is shown, which may already have had a background removed, so subtractions can be repeated. Subtract 0% of the Original to restore the image as it was read.

Loading a new image forgets the background and shows the new image as it was read. The subtracted image is what the Magnify window, the Line window, the histograms and the Save window use until then, so a saved image holds the subtracted values.

Hints

Start with Display to see whether the background estimate looks smooth and follows the image; if spots show through, the estimate is too close to the data. Then Subtract 100% of the Original. Try smaller percentages when the weak spots should be judged against some of their background.)page",
};
