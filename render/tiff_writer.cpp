// TIFF writers of the batch conversion: the colour-index picture as an 8-bit palette image
// whose colour map is the colour table, and the 32-bit signed values as a one-sample image.
#include "render/render.hpp"

#include <tiffio.h>

#include <memory>
#include <unistd.h>

// Writes pictures and raw values as uncompressed TIFF files through libtiff. Each writer refuses
// an empty size, opens a handle, sets the tags, sends the rows from top to bottom and flushes,
// returning 1 or -1. The tags have to be complete before the first row, since the library fixes
// the layout then. The handle closes the file on every return path, and because closing reports
// nothing, the explicit flush is what reveals a late write failure.
void tiff_closer::operator()(TIFF *t) const { TIFFClose(t); }

namespace {

// Silences libtiff's own handlers: a failure is reported once, by the writer, below.
void quiet_tiff_handler(const char *, const char *, va_list) {}

// The path, or with fd >= 0 a copy of that descriptor (TIFFClose closes what it was given).
tiff_handle open_tiff(const char *path, int fd = -1) {
    // libtiff keeps these handlers for the whole process, so they stay in force after this file is
    // closed. They are set before opening so that a failed open is quiet too.
    TIFFSetErrorHandler(quiet_tiff_handler);
    TIFFSetWarningHandler(quiet_tiff_handler);
    tiff_handle t;
    if (fd < 0) {
        t.reset(TIFFOpen(path, "w"));
    } else if (const int own = dup(fd); own >= 0) {
        // The caller's descriptor stays open when the handle closes its copy, but both share one
        // file position.
        t.reset(TIFFFdOpen(own, path, "w"));
        // The library takes over the descriptor only on success, so a failed open would otherwise
        // leak the copy.
        if (!t) close(own);
    }
    // An empty handle stands for a refused path, a failed dup and a failed descriptor open alike.
    if (!t) {
        say("error: can not open file: %s\n", path);
    }
    return t;
}

void debug_sizes(int line_bytes, int width, tmsize_t scanline) {
    if (!debug) return;
    say("linebytes=%d image_width=%d scanline=%d\n", line_bytes, width, (int)scanline);
}

// Hands rows over one scanline each; stops at the first row the library refuses.
template <class T> int write_rows(TIFF *t, const T *rows, int width, int height, const char *path) {
    // Rows lie back to back without padding, and width elements of T must fill exactly one
    // scanline: bytes for 8-bit samples, int32_t for 32-bit ones. The size_t cast keeps the offset
    // of a large picture from overflowing int.
    for (int r = 0; r < height; r++) {
        if (TIFFWriteScanline(t, (void *)(rows + (size_t)r * width), (uint32_t)r, 0) < 0) {
            say("error: can not write file: %s\n", path);
            return -1;
        }
    }
    return 1;
}

// Returns true after its message. The writers call it before opening, so a bad size neither
// creates nor truncates the file at path.
bool bad_size(int width, int height, const char *path) {
    if (width >= 1 && height >= 1) return false;
    say("error: can not write a %d x %d picture to %s\n", width, height, path);
    return true;
}

} // namespace

// Each byte of indices selects an entry of the global colors table, which must therefore be filled
// beforehand.
int tiffout_standalone(const unsigned char *indices, int width, int height, const char *path) {
    if (bad_size(width, height, path)) return -1;
    tiff_handle t = open_tiff(path);
    if (!t) return -1;
    TIFFSetField(t.get(), TIFFTAG_IMAGEWIDTH, (uint32_t)width);
    TIFFSetField(t.get(), TIFFTAG_IMAGELENGTH, (uint32_t)height);
    TIFFSetField(t.get(), TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t.get(), TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t.get(), TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    std::vector<uint16_t> red(256), green(256), blue(256);
    for (int i = 0; i < 256; i++) {
        red[i] = colors[i].red;
        green[i] = colors[i].green;
        blue[i] = colors[i].blue;
    }
    // The library reads 2 to the power of BITSPERSAMPLE entries from each array, here 256, so that
    // tag has to be set earlier. It copies them, so the vectors need not outlive the call.
    TIFFSetField(t.get(), TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    TIFFSetField(t.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    TIFFSetField(t.get(), TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    const tmsize_t scanline = TIFFScanlineSize(t.get());
    // Strips hold about 8 KB: a scanline of 1000 bytes gives 8 rows. Above 8192 bytes the division
    // gives 0, which the next line raises to 1.
    uint32_t rows_per_strip = scanline > 0 ? (uint32_t)(8192 / scanline) : 1;
    TIFFSetField(t.get(), TIFFTAG_ROWSPERSTRIP, rows_per_strip ? rows_per_strip : 1);
    debug_sizes(width * bytes_per_pixel, width, scanline);
    int rc = write_rows(t.get(), indices, width, height, path);
    // The last strip may still be in memory and is written here. The test of rc avoids a second
    // message after a failed row.
    if (TIFFFlush(t.get()) != 1 && rc == 1) {
        say("error: can not write file: %s\n", path);
        rc = -1;
    }
    return rc;
}

// With fd at 0 or above, the data goes to that descriptor and path serves as the name in messages.
int tiffout_standalone32(const int32_t *values, int width, int height, const char *path,
                         int fd) {
    if (bad_size(width, height, path)) return -1;
    tiff_handle t = open_tiff(path, fd);
    if (!t) return -1;
    TIFFSetField(t.get(), TIFFTAG_IMAGEWIDTH, (uint32_t)width);
    TIFFSetField(t.get(), TIFFTAG_IMAGELENGTH, (uint32_t)height);
    TIFFSetField(t.get(), TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t.get(), TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t.get(), TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(t.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    // Without this tag readers assume unsigned samples, and a value of -1 would read as
    // 4294967295.
    TIFFSetField(t.get(), TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_INT);
    TIFFSetField(t.get(), TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    const tmsize_t scanline = TIFFScanlineSize(t.get());
    debug_sizes(width * 4, width, scanline);
    int rc = write_rows(t.get(), values, width, height, path);
    if (TIFFFlush(t.get()) != 1 && rc == 1) {
        say("error: can not write file: %s\n", path);
        rc = -1;
    }
    return rc;
}

int tiffout(const window_picture &pic, const color_cell *table, const char *path, int fd) {
    const int width = pic.width, height = pic.height;
    if (bad_size(width, height, path)) return -1;
    tiff_handle t = open_tiff(path, fd);
    if (!t) return -1;
    // One byte per pixel with read/write cells: the pixel is the colour-map index.
    const bool palette = bytes_per_pixel == 1 && readonly_visual == 0;
    TIFFSetField(t.get(), TIFFTAG_IMAGEWIDTH, (uint32_t)width);
    TIFFSetField(t.get(), TIFFTAG_IMAGELENGTH, (uint32_t)height);
    TIFFSetField(t.get(), TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // Without a palette each pixel takes four bytes, so a row of 500 pixels is 2000 bytes and a
    // strip holds 4 rows.
    TIFFSetField(t.get(), TIFFTAG_SAMPLESPERPIXEL, palette ? 1 : 4);
    TIFFSetField(t.get(), TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The colour map comes from the table passed in, not from the global colors; it needs 256
    // entries.
    if (palette) {
        std::vector<uint16_t> red(256), green(256), blue(256);
        for (int i = 0; i < 256; i++) {
            red[i] = table[i].red;
            green[i] = table[i].green;
            blue[i] = table[i].blue;
        }
        TIFFSetField(t.get(), TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    }
    TIFFSetField(t.get(), TIFFTAG_PHOTOMETRIC, palette ? PHOTOMETRIC_PALETTE : PHOTOMETRIC_RGB);
    TIFFSetField(t.get(), TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    const tmsize_t scanline = TIFFScanlineSize(t.get());
    uint32_t rows_per_strip = scanline > 0 ? (uint32_t)(8192 / scanline) : 1;
    TIFFSetField(t.get(), TIFFTAG_ROWSPERSTRIP, rows_per_strip ? rows_per_strip : 1);
    debug_sizes(width * bytes_per_pixel, width, scanline);
    // One row buffer as wide as the picture.
    std::vector<unsigned char> row((size_t)width * (palette ? 1 : 4));
    int rc = 1;
    for (int r = 0; r < height && rc == 1; r++) {
        for (int x = 0; x < width; x++) {
            // Pixels are fetched one at a time and converted into the row buffer, so no second
            // copy of the whole picture is needed. In the palette case only the low 8 bits are
            // kept, which suits indices from 0 to 255.
            const uint32_t p = picture_pixel(pic, x, r);
            if (palette)
                row[x] = (unsigned char)p;
            else
                picture_rgb(p, table, &row[(size_t)x * 4]);
        }
        if (TIFFWriteScanline(t.get(), row.data(), (uint32_t)r, 0) < 0) {
            say("error: can not write file: %s\n", path);
            rc = -1;
        }
    }
    if (TIFFFlush(t.get()) != 1 && rc == 1) {
        say("error: can not write file: %s\n", path);
        rc = -1;
    }
    return rc;
}
