// PostScript writer: a window picture as one Encapsulated PostScript page fitted to a letter
// page, level 2 (run-length and ASCII85 compressed indices, or hex RGB) or level 1 (hex runs
// of indices, or hex RGB), turned a quarter when that makes it larger.
#include "render/render.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The level 1 programs hold a row as three bytes per pixel in one PostScript string, so this limit
// keeps that string to 24576 bytes.
constexpr int MAX_PS_WIDTH = 8192;

// A comment: the transfer function is left as the printer has it.
const char *const gamma_line =
    "% [ { 1.0 exp } /exec load currenttransfer /exec load ] cvx settransfer % modify gamma\n";

// Control characters would end the comment line they sit in; they become '?'.
std::string comment_text(const char *text) {
    // A null text becomes an empty string. The cast below keeps bytes from 0x80 up from counting
    // as negative and being replaced.
    std::string s = text ? text : "";
    for (char &c : s)
        if ((unsigned char)c < 0x20 || c == 0x7f) c = '?';
    return s;
}

// The strings are ready-made PostScript lines. translate and scale use the name inch, so they may
// be written only after write_head has defined it. bbox holds left, bottom, right and top.
struct page_layout {
    char translate[128], scale[128], matrix[64];
    float bbox[4]; // points
};

// Fits the picture into 8 by 10.5 inches, centred on the page at (4.25, 5.5). Both sizes are
// divisors, so they must be positive.
page_layout layout(int w, int h) {
    page_layout p;
    const float fw = (float)w, fh = (float)h;
    // Both values are inches per pixel, and the larger one gives the larger picture. For 800 by
    // 600, upright gives 0.01 and turned 0.013125, so the picture is turned. A tie stays upright.
    const float upright = std::min(8.0f / fw, 10.5f / fh);
    const float turned = std::min(10.5f / fw, 8.0f / fh);
    float W, H, tx, ty;
    if (turned > upright) {
        if (10.5f * fh >= 8.0f * fw)
            H = 8.0f, W = 8.0f * fw / fh;
        else
            W = 10.5f, H = 10.5f * fh / fw;
        // W belongs to the picture's width and H to its height here too, so the turned box spans H
        // across and W up. For 800 by 600, W is 10.5 and H is 7.875, which puts the corner at
        // (0.3125, 0.25).
        tx = 4.25f - H / 2, ty = 5.5f - W / 2;
        snprintf(p.matrix, sizeof p.matrix, "  [0 %d %d 0 0 0]", w, h);
        const float box[4] = {tx, ty, tx + H, ty + W};
        std::copy(box, box + 4, p.bbox);
    } else {
        // Cross-multiplied test of which side meets its limit first. For 600 by 800, 6400 >= 6300,
        // so the height fills 10.5 inches and the width becomes 7.875.
        if (8.0f * fh >= 10.5f * fw)
            H = 10.5f, W = 10.5f * fw / fh;
        else
            W = 8.0f, H = 8.0f * fh / fw;
        tx = 4.25f - W / 2, ty = 5.5f - H / 2;
        // The negative height turns the rows over: PostScript's y axis points up, while row 0 of
        // the picture is the top one.
        snprintf(p.matrix, sizeof p.matrix, "  [%d 0 0 -%d 0 %d]", w, h, h);
        const float box[4] = {tx, ty, tx + W, ty + H};
        std::copy(box, box + 4, p.bbox);
    }
    snprintf(p.translate, sizeof p.translate, "%f inch %f inch translate", tx, ty);
    snprintf(p.scale, sizeof p.scale, "%f inch %f inch scale", W, H);
    // The box was computed in inches; a point is 1/72 inch.
    for (float &b : p.bbox)
        b *= 72;
    return p;
}

// Opens what write_tail closes: the bounding box announced here as (atend) is given in the
// trailer, and the gsave is matched by the grestore there.
void write_head(FILE *fp, const char *title) {
    std::string login = "unknown", full;
    // Without a password entry the login stays "unknown" and the full name empty. Only the part of
    // the gecos field before the first comma is used as the name.
    if (const passwd *pw = getpwuid(getuid())) {
        if (pw->pw_name) login = pw->pw_name;
        if (pw->pw_gecos) full = std::string(pw->pw_gecos).substr(0, strcspn(pw->pw_gecos, ","));
    }
    char host[256] = {};
    // The array is zeroed and one byte is held back, so a truncated host name still ends in a null
    // byte.
    if (gethostname(host, sizeof host - 1) != 0) strcpy(host, "localhost");
    fprintf(fp, "%%!PS-Adobe-3.0 EPSF-3.0\n");
    fprintf(fp, "%%%%BoundingBox:(atend)\n");
    fprintf(fp, "%%%%Creator: ryzo\n");
    fprintf(fp, "%%%%For: %s@%s (%s)\n", comment_text(login.c_str()).c_str(),
            comment_text(host).c_str(), comment_text(full.c_str()).c_str());
    fprintf(fp, "%%%%DocumentData: Clean7Bit\n");
    fprintf(fp, "%%%%Title: %s\n", comment_text(title).c_str());
    fprintf(fp, "%%%%Pages: 1\n");
    fprintf(fp, "%%%%Requirements: color\n%%%%Extensions: CMYK\n");
    fprintf(fp, "%%%%EndComments\n\n");
    fprintf(fp, "%%%%EndProlog\n");
    fprintf(fp, "%%%%Page: 1 1\n\n");
    fprintf(fp, "gsave\n");
    fprintf(fp, "/inch {72 mul} def\n");
}

// Must follow the image data directly, with the same layout that placed the picture. The box is
// rounded to whole points.
void write_tail(FILE *fp, const page_layout &p) {
    fprintf(fp, "showpage grestore\n\n");
    fprintf(fp, "%%%%Trailer\n");
    fprintf(fp, "%%%%BoundingBox: %.0f %.0f %.0f %.0f\n", p.bbox[0], p.bbox[1], p.bbox[2],
            p.bbox[3]);
    fprintf(fp, "%%%%EOF\n");
}

// The level-2 forms' head: the comments, the picture's size as names (and the number of
// colours of the indexed form), the transfer and the background lines, both commented out.
void write_level2_head(FILE *fp, const char *title, int w, int h, bool indexed) {
    write_head(fp, title);
    // The name ncolors is used twice later, in the colour space and in the /Decode array, where
    // "ncolors 1 sub" gives the highest index, 255.
    if (indexed) fprintf(fp, "/ncolors %d def\n", 256);
    fprintf(fp, "/width %d def\n", w);
    fprintf(fp, "/height %d def\n\n", h);
    fputs(gamma_line, fp);
    fprintf(fp, "%s sclippath 0 0 0 setrgbcolor fill %% Black background\n\n", "%");
}

// The level-2 forms' placement and image dictionary; decode is the /Decode array's contents,
// filters the decoding filters of the data that follow.
void write_image_dictionary(FILE *fp, const page_layout &p, const char *decode,
                            const char *filters) {
    // The translation comes first so that its offsets are in page inches; after the scaling they
    // would be multiplied by the picture's size.
    fprintf(fp, "%s\n%s\n\n", p.translate, p.scale);
    fprintf(fp, "<<\n");
    fprintf(fp, "     /ImageType 1\n");
    fprintf(fp, "     /Width width /Height height\n");
    fprintf(fp, "     /BitsPerComponent 8\n");
    fprintf(fp, "     /MultipleDataSources false\n");
    fprintf(fp, "     /Decode [%s]\n", decode);
    fprintf(fp, "     /ImageMatrix %s\n", p.matrix);
    fprintf(fp, "     /DataSource currentfile %s\n", filters);
    fprintf(fp, ">>\n");
    // The data source is currentfile, so the interpreter reads the picture from right behind this
    // line. Callers must write the data next and nothing in between.
    fprintf(fp, "image\n");
}

// 256 entries "%02x%02x%02x", a newline after every twelfth (and after the last when asked).
void write_colour_table(FILE *fp, const color_cell *table, bool newline_after_last) {
    // Reads 256 entries whatever the number of colours in use, and keeps the high byte of each
    // 16-bit channel. As 256 = 21 * 12 + 4, the last line has four entries, so the optional
    // newline never doubles the regular one.
    for (int i = 0; i < 256; i++) {
        fprintf(fp, "%02x%02x%02x", table[i].red >> 8, table[i].green >> 8, table[i].blue >> 8);
        if ((i + 1) % 12 == 0 || (i == 255 && newline_after_last)) fputc('\n', fp);
    }
}

// Callers ask this before their first write, so a picture refused for its width leaves the output
// untouched.
bool too_wide(int w) {
    if (w <= MAX_PS_WIDTH) return false;
    say("Ryzo: image is too wide (%d), %d is max supported width\n", w, MAX_PS_WIDTH);
    return true;
}

// Hex RGB data of both RGB forms: 13 pixels on the first line, then 14 per line.
void write_rgb_data(FILE *fp, const window_picture &pic, const color_cell *table) {
    // counter grows by 6 before a pixel is written, reaching 78 after 13 pixels. The pixel that
    // follows a newline is not counted, which makes the later lines one pixel longer.
    int counter = 0;
    unsigned char rgb[4];
    for (int y = 0; y < pic.height; y++)
        for (int x = 0; x < pic.width; x++) {
            if (counter >= 74) {
                fputc('\n', fp);
                counter = 0;
            } else {
                counter += 6;
            }
            picture_rgb(picture_pixel(pic, x, y), table, rgb);
            fprintf(fp, "%2.2x%2.2x%2.2x", rgb[0], rgb[1], rgb[2]);
        }
}

} // namespace

// Writes the format RunLengthDecode reads: a length byte 0..127 precedes that many plus one
// literal bytes, 129..255 repeats the next byte 257 minus it times, 128 ends the data. A A A B C D
// D becomes 254 A 1 B C 255 D 128. The return value, 7 here, leaves out the end byte, which is
// nevertheless written, so out needs room for it. Empty input gives just the end byte.
int runlenencode(unsigned char *out, const unsigned char *in, int n) {
    int o = 0, i = 0;
    while (i < n) {
        if (i == n - 1) { // the last byte alone
            out[o++] = 0;
            out[o++] = in[i++];
        } else if (in[i + 1] == in[i]) {
            int count = 2;
            // The limit of 128 makes the smallest repeat code 257 - 128 = 129, clear of the end
            // byte 128.
            while (i + count < n && count < 128 && in[i + count] == in[i])
                count++;
            out[o++] = (unsigned char)(257 - count);
            out[o++] = in[i];
            i += count;
        } else {
            int count = 1; // bytes i .. i + count - 1 taken
            for (;;) {
                const int last = i + count - 1;
                // This test must come before the comparison below, which would otherwise read
                // in[n]. Joining the last byte can bring the literal to 128 bytes, length byte
                // 127, which is still a valid literal.
                if (last == n - 2) { // the last byte joins and the data end
                    count++;
                    break;
                }
                // Stops in front of two equal bytes so that the next round can code them as a
                // repeat.
                if (count == 127 || in[last + 1] == in[last + 2]) break;
                count++;
            }
            out[o++] = (unsigned char)(count - 1);
            memcpy(out + o, in + i, (size_t)count);
            o += count;
            i += count;
        }
    }
    out[o] = 128;
    return o;
}

// Each group of four bytes is read as a big-endian number and written as five base-85 digits
// starting at '!': 0 0 0 1 becomes !!!!". A short last group is filled up with zero bytes and also
// written as five characters; in psout_level2 that filling lies behind the run-length end byte.
int ascii85encode(unsigned char *out, const unsigned char *in, int n) {
    int o = 0;
    for (int i = 0; i < n; i += 4) {
        const int k = std::min(4, n - i);
        uint32_t v = 0;
        for (int j = 0; j < 4; j++)
            v = v << 8 | (j < k ? in[i + j] : 0);
        // The short form z stands for four zero bytes, so a padded last group must not use it.
        if (v == 0 && k == 4) {
            out[o++] = 'z';
            continue;
        }
        // The remainder yields the lowest digit first, so the five places are filled from the
        // back.
        for (int j = 4; j >= 0; j--) {
            out[o + j] = (unsigned char)(v % 85 + 33);
            v /= 85;
        }
        o += 5;
    }
    out[o++] = '~';
    out[o++] = '>';
    return o;
}

// Level 1 RGB form: colorimage calls the procedure for data, and each call reads one row of hex
// digits into picstr. readhexstring skips characters that are not hex digits, so the line breaks
// of write_rgb_data do no harm.
int psout_truecolor(const window_picture &pic, const color_cell *table, FILE *fp,
                    const char *title) {
    const int w = pic.width, h = pic.height;
    if (too_wide(w)) return -1;
    const page_layout p = layout(w, h);
    write_head(fp, title);
    fputs(gamma_line, fp);
    fprintf(fp, "%sclippath 0 0 0 setrgbcolor fill %% Black background\n", "%");
    fprintf(fp, "%s\n%s\n", p.translate, p.scale);
    fprintf(fp, "%d %d %d\n", w, h, 8);
    // One row at three bytes per pixel.
    fprintf(fp, "/picstr %4d string def\n", 3 * w);
    fprintf(fp, "%s\n", p.matrix);
    fprintf(fp, "  {currentfile\n");
    fprintf(fp, "    picstr readhexstring pop }\n");
    fprintf(fp, "  false 3\n");
    fprintf(fp, "  colorimage\n");
    write_rgb_data(fp, pic, table);
    write_tail(fp, p);
    return 0;
}

int psout_level2_truecolor(const window_picture &pic, const color_cell *table, FILE *fp,
                           const char *title) {
    const int w = pic.width, h = pic.height;
    if (too_wide(w)) return -1;
    const page_layout p = layout(w, h);
    write_level2_head(fp, title, w, h, false);
    fprintf(fp, "/DeviceRGB setcolorspace \n");
    write_image_dictionary(fp, p, "0 1 0 1 0 1", "/ASCIIHexDecode filter");
    write_rgb_data(fp, pic, table);
    // The end mark of ASCIIHexDecode; without it the filter would read on into the trailer.
    fputc('>', fp);
    write_tail(fp, p);
    return 0;
}

// Only indexed pictures continue here. Their data are one byte per pixel, run-length coded first
// and then ASCII85 coded, so the dictionary names the decoding filters in the opposite order.
int psout_level2(const window_picture &pic, const color_cell *table, FILE *fp, const char *title) {
    if (!picture_indexed()) return psout_level2_truecolor(pic, table, fp, title);
    const int w = pic.width, h = pic.height;
    if (too_wide(w)) return -1;
    const page_layout p = layout(w, h);
    write_level2_head(fp, title, w, h, true);
    fprintf(fp, "[/Indexed /DeviceRGB ncolors 1 sub\n<");
    write_colour_table(fp, table, false);
    fprintf(fp, ">\n] setcolorspace\n\n");
    write_image_dictionary(fp, p, "0 ncolors 1 sub",
                           "/ASCII85Decode filter /RunLengthDecode filter");
    // Worst cases: the run-length form of n bytes takes at most 2 n + 1 bytes with its end
    // byte (a literal of one byte before each pair), and ASCII85 five characters per four bytes
    // plus the closing ~>.
    const size_t n = (size_t)w * h;
    const size_t rle_cap = 2 * n + 2;
    // Rounds up to whole groups of four: for n = 4, rle_cap is 10, which makes three groups, and
    // 15 + 2 = 17 characters.
    const size_t a85_cap = (rle_cap + 3) / 4 * 5 + 2;
    std::vector<unsigned char> bytes, rle, text;
    // A failed resize throws bad_alloc or length_error, both caught through std::exception.
    try {
        bytes.resize(n);
        rle.resize(rle_cap);
        text.resize(a85_cap);
    } catch (const std::exception &) {
        say("error: psout: not enough memory.\n");
        return -1;
    }
    // The rows are packed without gaps, so a run may continue from one row into the next, unlike
    // in the level 1 form of psout.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            bytes[(size_t)y * w + x] = (unsigned char)picture_pixel(pic, x, y);
    const int nrl = runlenencode(rle.data(), bytes.data(), (int)n);
    // The + 1 takes in the end byte 128, which runlenencode leaves out of its count.
    const int nchars = ascii85encode(text.data(), rle.data(), nrl + 1);
    int counter = 12; // the colour table's last line carried on
    for (int i = 0; i < nchars; i++) {
        // The first line gets 80 - 12 = 68 characters, later ones 81, because the character after
        // a newline is not counted. The ASCII85 decoder ignores the newlines.
        if (counter >= 80) {
            fputc('\n', fp);
            counter = 0;
        } else {
            counter++;
        }
        fputc(text[i], fp);
    }
    write_tail(fp, p);
    return 0;
}

// Picks the form by ps_level and picture_indexed. What remains here is the level 1 indexed form:
// the page carries a small program that expands runs of colour indices into RGB for colorimage.
// Returns 0, or -1 when the picture was not written in full.
int psout(const window_picture &pic, const color_cell *table, FILE *fp, const char *title) {
    if (ps_level == 2) return psout_level2(pic, table, fp, title);
    if (!picture_indexed()) return psout_truecolor(pic, table, fp, title);
    const int w = pic.width, h = pic.height;
    if (too_wide(w)) return -1;
    const page_layout p = layout(w, h);
    write_head(fp, title);
    fputs(gamma_line, fp);
    // Holds one data pair: run length minus one, then the colour index.
    fprintf(fp, "/buffer 2 string def\n");
    fprintf(fp, "/rgbmap %4d string def\n", 768);
    fprintf(fp, "/rgb (000) def\n");
    // A run ends at the latest with its row, so w pixels of three bytes are enough. Runs that
    // crossed rows would overflow this string.
    fprintf(fp, "/pixelbuf %d 3 mul string def %% 3 times max runlength possible\n", w);
    fprintf(fp, "\n");
    fprintf(fp, "/drawcolorimage {\n");
    fprintf(fp, "  %4d %4d %2d\n", w, h, 8);
    fprintf(fp, "%s\n", p.matrix);
    fprintf(fp, "  {currentfile buffer readhexstring pop pop  %% get run length & color info\n");
    // Despite its name, npixels counts bytes: a run of 5 is stored as 4 and gives (4 + 1) * 3 =
    // 15. The loop further down then copies the three colour bytes to offsets 0, 3, 6, 9 and 12.
    fprintf(fp, "    /npixels buffer 0 get 1 add 3 mul store  %% number of pixels (run length)\n");
    fprintf(fp, "    /color buffer 1 get 3 mul store          %% color of pixels\n");
    fprintf(fp, "    /pixels pixelbuf 0 npixels getinterval store %% substring to hold colors\n");
    fprintf(fp, "    /rgb rgbmap color 3 getinterval store    %% get rgb value\n");
    fprintf(fp, "    0 3 npixels -1 add {\n");
    fprintf(fp, "\t  pixels exch rgb putinterval\n");
    fprintf(fp, "    } for\n");
    fprintf(fp, "    pixels                                   %% Return color values\n");
    fprintf(fp, "  }\n");
    fprintf(fp, "  false 3\n");
    fprintf(fp, "  colorimage\n");
    // The drawing is only defined at this point, because the colour table has to be read into
    // rgbmap before the image data start.
    fprintf(fp, "} bind def\n");
    fprintf(fp, "%s\n%s\n", p.translate, p.scale);
    fprintf(fp, "%sclippath 0 0 0 setrgbcolor fill %% Black background\n", "%");
    fprintf(fp, "\n%% get rgb color table\n");
    // readhexstring takes its digits from the lines right behind it until the 768 bytes of rgbmap
    // are full, so the table must follow at once and have exactly 256 entries.
    fprintf(fp, "currentfile rgbmap readhexstring pop pop\n");
    write_colour_table(fp, table, true);
    fprintf(fp, "\ndrawcolorimage\n");
    int line = 0; // characters on the current line
    for (int y = 0; y < h; y++) {
        int x = 0;
        while (x < w) {
            const unsigned char v = (unsigned char)picture_pixel(pic, x, y);
            int run = 1;
            // The limit of 256 lets run - 1 fit into two hex digits. A row of 300 equal pixels is
            // written as ff and 2b, each followed by the index. The comparison uses the low byte,
            // the same part that is written.
            while (x + run < w && run < 256 && (unsigned char)picture_pixel(pic, x + run, y) == v)
                run++;
            // Twenty pairs of four digits fill a line, and a pair is never split.
            if (line >= 80) {
                fputc('\n', fp);
                line = 0;
            }
            fprintf(fp, "%02x%02x", run - 1, v);
            line += 4;
            x += run;
        }
    }
    write_tail(fp, p);
    return 0;
}
