// JPEG writers: the batch conversion's colour-index picture through the colour table, and a
// window picture through the pixel-to-RGB table, compressed with libjpeg to a file or to
// standard output ("stdout"). Library errors end the write through an error manager that
// returns; they never end the program.
#include "render/render.hpp"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>

namespace {

struct returning_error_mgr {
    jpeg_error_mgr pub;
    jmp_buf resume;
};

void report_and_return(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    fflush(stderr);
    longjmp(reinterpret_cast<returning_error_mgr *>(cinfo->err)->resume, 1);
}

// Compresses the picture into an open stream, row y made by fill(row, y); 1, or -1 after the
// library reported an error. Kept free of objects with destructors between setjmp and the
// library calls.
int compress_rows(FILE *out, int width, int height, unsigned char *row,
                  void (*fill)(const void *source, unsigned char *row, int y),
                  const void *source) {
    jpeg_compress_struct cinfo;
    returning_error_mgr err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = report_and_return;
    if (setjmp(err.resume)) {
        jpeg_destroy_compress(&cinfo);
        return -1;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = (JDIMENSION)width;
    cinfo.image_height = (JDIMENSION)height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, jpeg_quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        fill(source, row, (int)cinfo.next_scanline);
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return 1;
}

struct index_rows {
    const unsigned char *indices;
    int width;
};

void fill_index_row(const void *source, unsigned char *row, int y) {
    const index_rows &r = *static_cast<const index_rows *>(source);
    const unsigned char *src = r.indices + (size_t)y * r.width;
    for (int x = 0; x < r.width; x++) {
        const color_cell &c = colors[src[x]];
        row[3 * x] = (unsigned char)(c.red >> 8);
        row[3 * x + 1] = (unsigned char)(c.green >> 8);
        row[3 * x + 2] = (unsigned char)(c.blue >> 8);
    }
}

struct picture_rows {
    const window_picture *pic;
    const color_cell *table;
};

void fill_picture_row(const void *source, unsigned char *row, int y) {
    const picture_rows &r = *static_cast<const picture_rows *>(source);
    fill_image_buffer(*r.pic, r.table, row, r.pic->width, y);
}

// Opens the destination, compresses, and closes it; every failure is reported here, naming
// path (also when the picture goes into the stream given).
int write_rows(const char *path, FILE *given, int width, int height,
               void (*fill)(const void *, unsigned char *, int), const void *source) {
    if (width < 1 || height < 1) {
        say("Error: can not write a %d x %d JPEG picture to %s\n", width, height, path);
        return -1;
    }
    if (width > int(JPEG_MAX_DIMENSION) || height > int(JPEG_MAX_DIMENSION)) {
        say("Error: can not write %s: a JPEG picture is at most %d pixels wide and high, not "
            "%d x %d.\n",
            path, int(JPEG_MAX_DIMENSION), width, height);
        return -1;
    }
    const bool to_stdout = !given && strcmp(path, "stdout") == 0;
    FILE *out = given ? given : to_stdout ? stdout : fopen(path, "wb");
    if (!out) {
        say("Error: can't open %s for writing.\n", path);
        return -1;
    }
    std::vector<unsigned char> row((size_t)width * 3); // one RGB row, as wide as the picture
    int rc = compress_rows(out, width, height, row.data(), fill, source);
    const bool write_failed = fflush(out) != 0 || ferror(out);
    if (!given && !to_stdout && fclose(out) != 0 && rc == 1) rc = -1;
    if (write_failed && rc == 1) rc = -1;
    if (rc == -1) {
        say("Error: writing %s failed.\n", path);
    }
    return rc;
}

} // namespace

void fill_image_buffer(const window_picture &pic, const color_cell *table, unsigned char *row,
                       int width, int y) {
    unsigned char rgb[4];
    for (int x = 0; x < width; x++) {
        picture_rgb(picture_pixel(pic, x, y), table, rgb);
        row[3 * x] = rgb[0];
        row[3 * x + 1] = rgb[1];
        row[3 * x + 2] = rgb[2];
    }
}

int write_jpeg_data(const window_picture &pic, const color_cell *table, const char *path,
                    FILE *out) {
    const picture_rows source{&pic, table};
    return write_rows(path, out, pic.width, pic.height, fill_picture_row, &source);
}

int write_jpeg_data_standalone(const unsigned char *indices, int width, int height,
                               const char *path, FILE *out) {
    const index_rows source{indices, width};
    return write_rows(path, out, width, height, fill_index_row, &source);
}
