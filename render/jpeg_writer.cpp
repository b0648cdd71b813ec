// JPEG writer of the batch conversion: the colour-index picture turned into RGB through the
// colour table, compressed with libjpeg to a file or to standard output ("stdout"). Library
// errors end the write through an error manager that returns; they never end the program.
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

// Compresses the picture into an open stream; 1, or -1 after the library reported an error.
// Kept free of objects with destructors between setjmp and the library calls.
int compress_picture(FILE *out, const unsigned char *indices, int width, int height,
                     unsigned char *row) {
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
        const unsigned char *src = indices + (size_t)cinfo.next_scanline * width;
        for (int x = 0; x < width; x++) {
            const color_cell &c = colors[src[x]];
            row[3 * x] = (unsigned char)(c.red >> 8);
            row[3 * x + 1] = (unsigned char)(c.green >> 8);
            row[3 * x + 2] = (unsigned char)(c.blue >> 8);
        }
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return 1;
}

} // namespace

int write_jpeg_data_standalone(const unsigned char *indices, int width, int height,
                               const char *path) {
    if (width < 1 || height < 1) {
        fprintf(stderr, "Error: can not write a %d x %d JPEG picture to %s\n", width, height, path);
        fflush(stderr);
        return -1;
    }
    const bool to_stdout = strcmp(path, "stdout") == 0;
    FILE *out = to_stdout ? stdout : fopen(path, "wb");
    if (!out) {
        fprintf(stderr, "Error: can't open %s for writing.\n", path);
        fflush(stderr);
        return -1;
    }
    std::vector<unsigned char> row((size_t)width * 3); // one RGB row, as wide as the picture
    int rc = compress_picture(out, indices, width, height, row.data());
    const bool write_failed = fflush(out) != 0 || ferror(out);
    if (!to_stdout && fclose(out) != 0 && rc == 1) rc = -1;
    if (write_failed && rc == 1) rc = -1;
    if (rc == -1) {
        fprintf(stderr, "Error: writing %s failed.\n", path);
        fflush(stderr);
    }
    return rc;
}
