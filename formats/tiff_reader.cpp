// TIFF reader over libtiff: single-sample images of 8, 16 or 32 bits (32-bit as signed
// integers, or IEEE floats with SampleFormat 3), read scanline by scanline through a 32 KiB
// row buffer, or tile by tile when the file is tiled. The file is opened again by name, so compressed (piped) TIFF input is not read.
// The header text is a directory listing in the classic libtiff printer's layout, made here
// (codec-specific lines and strip lists are left out).
#include "formats/formats.hpp"
#include "render/render.hpp"

#include <cstring>
#include <memory>
#include <tiffio.h>
#include <unistd.h>

namespace {

// accept_shape holds a row to this limit both in pixels and in bytes, so the widest image is 32768
// pixels at 8 bits, 16384 at 16 bits and 8192 at 32 bits.
constexpr int MAXROWSIZE = 32768; // bytes of one row, and pixels of one row
// That is 64 MiB. The tile size comes from the file and is not bounded by the image size, so
// read_tiles checks it before allocating.
constexpr uint64_t max_tile_bytes = uint64_t(1) << 26; // one decoded tile

// Indexed by the photometric value, so the order matters; value 7 has no name and holds its place
// with the numeric form.
const char *const photo_names[] = {
    "min-is-white",      "min-is-black", "RGB color", "palette color (RGB from colormap)",
    "transparency mask", "separated",    "YCbCr",     "7 (0x7)",
    "CIE L*a*b*"};
// Indexed by the orientation value. The named ones run from 1 to 8, and slot 0 prints as a number.
const char *const orient_names[] = {"0 (0x0)",
                                    "row 0 top, col 0 lhs",
                                    "row 0 top, col 0 rhs",
                                    "row 0 bottom, col 0 rhs",
                                    "row 0 bottom, col 0 lhs",
                                    "row 0 lhs, col 0 top",
                                    "row 0 rhs, col 0 top",
                                    "row 0 rhs, col 0 bottom",
                                    "row 0 lhs, col 0 bottom"};

// One value name from a table, else "%u (0x%x)".
void put_named(std::string &out, unsigned v, const char *const *names, unsigned count) {
    // The test keeps the index inside the table, so count must not exceed the table's length.
    if (v < count)
        appendf(out, "%s\n", names[v]);
    else
        appendf(out, "%u (0x%x)\n", v, v);
}

struct code_name {
    unsigned code;
    const char *name;
};
// Searches a list of pairs, for codes that are too scattered or too few for an indexed table. A
// code not listed prints as decimal and hex, 10 as "10 (0xa)".
void put_coded(std::string &out, unsigned v, std::initializer_list<code_name> names) {
    for (const auto &c : names)
        if (c.code == v) {
            appendf(out, "%s\n", c.name);
            return;
        }
    appendf(out, "%u (0x%x)\n", v, v);
}

// The eight tags printed in a form of their own; 0 when the tag is not one of them.
int put_special(std::string &out, uint32_t tag, uint32_t count, const void *raw) {
    // raw points either at libtiff's own array or at the caller's small copy of a single value.
    // The caller has already made sure that it is not null.
    switch (tag) {
    case TIFFTAG_INKSET: {
        uint16_t v;
        memcpy(&v, raw, 2);
        out += "  Ink Set: ";
        if (v == INKSET_CMYK)
            out += "screen (CMYK)\n";
        else
            appendf(out, "%u (0x%x)\n", v, v);
        return 1;
    }
    case TIFFTAG_WHITEPOINT: {
        float f[2] = {0, 0};
        // With fewer than two values the pair stays 0 and 0 rather than being read past its end.
        if (count >= 2) memcpy(f, raw, sizeof f);
        appendf(out, "  White Point: %g-%g\n", f[0], f[1]);
        return 1;
    }
    case TIFFTAG_REFERENCEBLACKWHITE: {
        out += "  Reference Black/White:\n";
        const float *f = static_cast<const float *>(raw);
        // Values come in pairs, at most three, and a pair prints only when its second value lies
        // within count: 6 values give three lines, 4 give two.
        for (int i = 0; i < 3 && 2u * i + 1 < count; i++)
            appendf(out, "    %2d: %5g %5g\n", i, static_cast<double>(f[2 * i]),
                    static_cast<double>(f[2 * i + 1]));
        return 1;
    }
    case TIFFTAG_XMLPACKET:
        out += "  XMLPacket (XMP Metadata):\n";
        // The packet is appended by length because it need not end in a zero byte.
        out.append(static_cast<const char *>(raw), count);
        out += "\n";
        return 1;
    case TIFFTAG_RICHTIFFIPTC:
        // This tag is counted in 32-bit words, hence the factor of 4: a count of 10 prints as 40
        // bytes.
        appendf(out, "  RichTIFFIPTC Data: <present>, %lu bytes\n",
                static_cast<unsigned long>(count) * 4);
        return 1;
    case TIFFTAG_PHOTOSHOP:
        appendf(out, "  Photoshop Data: <present>, %lu bytes\n", static_cast<unsigned long>(count));
        return 1;
    case TIFFTAG_ICCPROFILE:
        appendf(out, "  ICC Profile: <present>, %lu bytes\n", static_cast<unsigned long>(count));
        return 1;
    case TIFFTAG_STONITS: {
        double d = 0;
        memcpy(&d, raw, sizeof d);
        appendf(out, "  Sample to Nits conversion factor: %.4e\n", d);
        return 1;
    }
    }
    return 0;
}

// Every tag of the directory's custom list, "  Name: v,v,...".
void put_custom_tags(TIFF *tif, std::string &out, uint16_t spp) {
    // These are the tags libtiff keeps outside its fixed directory fields. For each one the loop
    // works out how TIFFGetField returns the value, fetches it, and prints it in a special form or
    // element by element by type.
    const int n = TIFFGetTagListCount(tif);
    for (int i = 0; i < n; i++) {
        const uint32_t tag = TIFFGetTagListEntry(tif, i);
        const TIFFField *fip = TIFFFieldWithTag(tif, tag);
        if (!fip) continue;
        const TIFFDataType type = TIFFFieldDataType(fip);
        const int readcount = TIFFFieldReadCount(fip);
        uint32_t count = 0;
        const void *raw = nullptr;
        std::vector<unsigned char> storage;
        // Such a field returns its count and a pointer. The count is 32 bits wide for
        // TIFF_VARIABLE2 and 16 bits otherwise, and TIFFGetField takes untyped arguments, so the
        // variable must have exactly that width.
        if (TIFFFieldPassCount(fip)) {
            void *p = nullptr;
            if (readcount == TIFF_VARIABLE2) {
                if (TIFFGetField(tif, tag, &count, &p) != 1) continue;
            } else {
                uint16_t small = 0;
                if (TIFFGetField(tif, tag, &small, &p) != 1) continue;
                count = small;
            }
            raw = p;
        } else {
            // No count is returned here, so it follows from the field's definition: one for a
            // variable field, one per sample for TIFF_SPP, otherwise the fixed number.
            if (readcount == TIFF_VARIABLE || readcount == TIFF_VARIABLE2)
                count = 1;
            else if (readcount == TIFF_SPP)
                count = spp;
            else
                count = static_cast<uint32_t>(readcount > 0 ? readcount : 0);
            // Strings, variable fields and arrays come back as a pointer into libtiff's memory,
            // while a single fixed value is written straight into the address given. Mixing the
            // two up would treat a value as a pointer or the reverse.
            if (type == TIFF_ASCII || readcount == TIFF_VARIABLE || readcount == TIFF_VARIABLE2 ||
                readcount == TIFF_SPP || count > 1) {
                void *p = nullptr;
                if (TIFFGetField(tif, tag, &p) != 1) continue;
                raw = p;
            } else {
                // Sixteen bytes hold any single value, the widest read below being an 8-byte
                // double. The vector belongs to this pass of the loop, so raw must not be used
                // after it.
                storage.assign(16, 0);
                if (TIFFGetField(tif, tag, storage.data()) != 1) continue;
                raw = storage.data();
            }
        }
        if (!raw) continue;
        // Tags with a form of their own are finished here, name and line end included, so the
        // general printing must not follow.
        if (put_special(out, tag, count, raw)) continue;

        appendf(out, "  %s: ", TIFFFieldName(fip));
        // libtiff hands rationals and floats over as float or as double depending on the field,
        // and this size tells which. Stepping by the wrong one would misread every element.
        const int setsize = TIFFFieldSetGetSize(fip);
        const auto *b = static_cast<const unsigned char *>(raw);
        for (uint32_t j = 0; j < count; j++) {
            bool stop = false;
            switch (type) {
            case TIFF_BYTE:
                appendf(out, "%u", b[j]);
                break;
            case TIFF_UNDEFINED:
                appendf(out, "0x%x", b[j]);
                break;
            case TIFF_SBYTE:
                appendf(out, "%d", static_cast<signed char>(b[j]));
                break;
            // Wider elements are copied out with memcpy because raw is handled as plain bytes; the
            // offset is the index times the element size.
            case TIFF_SHORT: {
                uint16_t v;
                memcpy(&v, b + 2 * j, 2);
                appendf(out, "%u", v);
                break;
            }
            case TIFF_SSHORT: {
                int16_t v;
                memcpy(&v, b + 2 * j, 2);
                appendf(out, "%d", v);
                break;
            }
            case TIFF_LONG: {
                uint32_t v;
                memcpy(&v, b + 4 * j, 4);
                appendf(out, "%lu", static_cast<unsigned long>(v));
                break;
            }
            case TIFF_SLONG: {
                int32_t v;
                memcpy(&v, b + 4 * j, 4);
                appendf(out, "%ld", static_cast<long>(v));
                break;
            }
            case TIFF_IFD: {
                uint32_t v;
                memcpy(&v, b + 4 * j, 4);
                appendf(out, "0x%ulx", v);
                break;
            }
            case TIFF_RATIONAL:
            case TIFF_SRATIONAL:
            case TIFF_FLOAT:
                if (setsize == 8) {
                    double v;
                    memcpy(&v, b + 8 * j, 8);
                    appendf(out, "%f", v);
                } else {
                    float v;
                    memcpy(&v, b + 4 * j, 4);
                    appendf(out, "%f", static_cast<double>(v));
                }
                break;
            case TIFF_DOUBLE: {
                double v;
                memcpy(&v, b + 8 * j, 8);
                appendf(out, "%f", v);
                break;
            }
            // A string prints whole in one go, up to its zero byte, so the loop stops instead of
            // repeating it count times.
            case TIFF_ASCII:
                out += static_cast<const char *>(raw);
                stop = true;
                break;
            // One note stands for the whole value, however many elements it has.
            default:
                out += "<unsupported data type in TIFFPrint>";
                stop = true;
                break;
            }
            // Leaving before the comma keeps strings and the unsupported note free of a trailing
            // one.
            if (stop) break;
            if (j + 1 < count) out += ",";
        }
        out += "\n";
    }
}

} // namespace

// Appends s with control characters written as escapes, so that a name from the file stays on one
// line of the listing. Used for the ink names.
void my_TIFFprintAscii(std::string &out, const char *s) {
    for (; *s; s++) {
        // isprint is undefined for negative values other than EOF, and a plain char above 127 may
        // be negative, hence the unsigned copy.
        const unsigned char c = static_cast<unsigned char>(*s);
        switch (c) {
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\v':
            out += "\\v";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            // Anything unprintable becomes three octal digits: byte 0x1b is written as \033.
            if (isprint(c))
                out += static_cast<char>(c);
            else
                appendf(out, "\\%03o", c);
        }
    }
}

// Builds the whole listing in a local string and appends it to text at the end, cut to the room
// left. A tag the directory lacks leaves out its line, as TIFFGetField then returns 0.
void my_TIFFPrintDirectory(TIFF *tif, std::string &text, long flags) {
    (void)flags; // colour maps and transfer functions are only reported as present
    std::string out;
    const unsigned long off = static_cast<unsigned long>(TIFFCurrentDirOffset(tif));
    appendf(out, "TIFF Directory at offset 0x%lx (%lu)\n", off, off);

    // These are reused from block to block, so a value counts only inside the block whose
    // TIFFGetField call succeeded. Their types must match what libtiff writes for the tag, since
    // the compiler cannot check those arguments.
    uint32_t u32 = 0, u32b = 0, u32c = 0;
    uint16_t u16 = 0, u16b = 0;
    float f1 = 0, f2 = 0;
    if (TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &u32)) {
        out += "  Subfile Type:";
        // The separator starts as a space and turns into a slash after the first name, so a value
        // of 3 prints " reduced-resolution image/multi-page document (3 = 0x3)".
        const char *sep = " ";
        if (u32 & FILETYPE_REDUCEDIMAGE) appendf(out, "%sreduced-resolution image", sep), sep = "/";
        if (u32 & FILETYPE_PAGE) appendf(out, "%smulti-page document", sep), sep = "/";
        if (u32 & FILETYPE_MASK) appendf(out, "%stransparency mask", sep);
        appendf(out, " (%lu = 0x%lx)\n", static_cast<unsigned long>(u32),
                static_cast<unsigned long>(u32));
    }
    // The line needs both tags; the depth is added only when the file states one.
    if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &u32) &&
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &u32b)) {
        appendf(out, "  Image Width: %lu Image Length: %lu", static_cast<unsigned long>(u32),
                static_cast<unsigned long>(u32b));
        if (TIFFGetField(tif, TIFFTAG_IMAGEDEPTH, &u32c))
            appendf(out, " Image Depth: %lu", static_cast<unsigned long>(u32c));
        out += "\n";
    }
    if (TIFFGetField(tif, TIFFTAG_TILEWIDTH, &u32) &&
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &u32b)) {
        appendf(out, "  Tile Width: %lu Tile Length: %lu", static_cast<unsigned long>(u32),
                static_cast<unsigned long>(u32b));
        if (TIFFGetField(tif, TIFFTAG_TILEDEPTH, &u32c))
            appendf(out, " Tile Depth: %lu", static_cast<unsigned long>(u32c));
        out += "\n";
    }
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &f1) &&
        TIFFGetField(tif, TIFFTAG_YRESOLUTION, &f2)) {
        appendf(out, "  Resolution: %g, %g", static_cast<double>(f1), static_cast<double>(f2));
        // The unit is looked up only once both resolutions are there, as it means nothing alone.
        if (TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &u16)) {
            switch (u16) {
            case RESUNIT_NONE:
                out += " (unitless)";
                break;
            case RESUNIT_INCH:
                out += " pixels/inch";
                break;
            case RESUNIT_CENTIMETER:
                out += " pixels/cm";
                break;
            default:
                appendf(out, " (unit %u = 0x%x)", u16, u16);
            }
        }
        out += "\n";
    }
    if (TIFFGetField(tif, TIFFTAG_XPOSITION, &f1) && TIFFGetField(tif, TIFFTAG_YPOSITION, &f2))
        appendf(out, "  Position: %g, %g\n", static_cast<double>(f1), static_cast<double>(f2));
    if (TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &u16)) appendf(out, "  Bits/Sample: %u\n", u16);
    if (TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &u16)) {
        out += "  Sample Format: ";
        put_coded(out, u16,
                  {{SAMPLEFORMAT_VOID, "void"},
                   {SAMPLEFORMAT_INT, "signed integer"},
                   {SAMPLEFORMAT_UINT, "unsigned integer"},
                   {SAMPLEFORMAT_IEEEFP, "IEEE floating point"},
                   {SAMPLEFORMAT_COMPLEXINT, "complex signed integer"},
                   {SAMPLEFORMAT_COMPLEXIEEEFP, "complex IEEE floating point"}});
    }
    if (TIFFGetField(tif, TIFFTAG_COMPRESSION, &u16)) {
        // The codec is null for a scheme this libtiff does not know, and the bare number is
        // printed instead.
        const TIFFCodec *c = TIFFFindCODEC(u16);
        out += "  Compression Scheme: ";
        if (c)
            appendf(out, "%s\n", c->name);
        else
            appendf(out, "%u (0x%x)\n", u16, u16);
    }
    if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &u16)) {
        out += "  Photometric Interpretation: ";
        // Values 0 to 8 index the table. The two logarithmic encodings have codes far beyond it
        // and go through the pair list.
        if (u16 < 9)
            appendf(out, "%s\n", photo_names[u16]);
        else
            put_coded(
                out, u16,
                {{PHOTOMETRIC_LOGL, "CIE Log2(L)"}, {PHOTOMETRIC_LOGLUV, "CIE Log2(L) (u',v')"}});
    }
    uint16_t *extra = nullptr;
    // The count arrives in u16 and the array stays in libtiff's memory, so it is read here and not
    // freed.
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &u16, &extra) && u16 && extra) {
        appendf(out, "  Extra Samples: %u<", u16);
        const char *sep = "";
        for (unsigned i = 0; i < u16; i++) {
            switch (extra[i]) {
            case EXTRASAMPLE_UNSPECIFIED:
                appendf(out, "%sunspecified", sep);
                break;
            case EXTRASAMPLE_ASSOCALPHA:
                appendf(out, "%sassoc-alpha", sep);
                break;
            case EXTRASAMPLE_UNASSALPHA:
                appendf(out, "%sunassoc-alpha", sep);
                break;
            default:
                appendf(out, "%s%u (0x%x)", sep, extra[i], extra[i]);
            }
            sep = ", ";
        }
        out += ">\n";
    }
    // Stays 1 when the tag is missing. The ink names below and the per-sample custom tags both
    // take their count from it.
    uint16_t spp = 1;
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    char *inks = nullptr;
    if (TIFFGetField(tif, TIFFTAG_INKNAMES, &inks) && inks) {
        out += "  Ink Names: ";
        const char *sep = "";
        const char *cp = inks;
        // The names lie one after another, each ended by a zero byte, so "Cyan" is passed by 4 + 1
        // bytes. The loop ends after one name per sample or at an empty name, whichever comes
        // first.
        for (int i = spp; i > 0 && *cp; i--, cp += strlen(cp) + 1) {
            out += sep;
            my_TIFFprintAscii(out, cp);
            sep = ", ";
        }
        out += "\n";
    }
    if (TIFFGetField(tif, TIFFTAG_THRESHHOLDING, &u16)) {
        out += "  Thresholding: ";
        put_coded(out, u16,
                  {{THRESHHOLD_BILEVEL, "bilevel art scan"},
                   {THRESHHOLD_HALFTONE, "halftone or dithered scan"},
                   {THRESHHOLD_ERRORDIFFUSE, "error diffused"}});
    }
    if (TIFFGetField(tif, TIFFTAG_FILLORDER, &u16)) {
        out += "  FillOrder: ";
        put_coded(out, u16, {{FILLORDER_MSB2LSB, "msb-to-lsb"}, {FILLORDER_LSB2MSB, "lsb-to-msb"}});
    }
    // This tag returns two values through two pointers, as the halftone hints and page number
    // below do; passing only one would make libtiff write through a stray argument.
    if (TIFFGetField(tif, TIFFTAG_YCBCRSUBSAMPLING, &u16, &u16b))
        appendf(out, "  YCbCr Subsampling: %u, %u\n", u16, u16b);
    if (TIFFGetField(tif, TIFFTAG_YCBCRPOSITIONING, &u16)) {
        out += "  YCbCr Positioning: ";
        put_coded(out, u16,
                  {{YCBCRPOSITION_CENTERED, "centered"}, {YCBCRPOSITION_COSITED, "cosited"}});
    }
    if (TIFFGetField(tif, TIFFTAG_HALFTONEHINTS, &u16, &u16b))
        appendf(out, "  Halftone Hints: light %u dark %u\n", u16, u16b);
    if (TIFFGetField(tif, TIFFTAG_ORIENTATION, &u16)) {
        out += "  Orientation: ";
        put_named(out, u16, orient_names, 9);
    }
    if (TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &u16))
        appendf(out, "  Samples/Pixel: %u\n", u16);
    if (TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &u32)) {
        out += "  Rows/Strip: ";
        // The largest 32-bit value means that the whole image is one strip, so it is not printed
        // as a number.
        if (u32 == static_cast<uint32_t>(-1))
            out += "(infinite)\n";
        else
            appendf(out, "%lu\n", static_cast<unsigned long>(u32));
    }
    if (TIFFGetField(tif, TIFFTAG_MINSAMPLEVALUE, &u16))
        appendf(out, "  Min Sample Value: %u\n", u16);
    if (TIFFGetField(tif, TIFFTAG_MAXSAMPLEVALUE, &u16))
        appendf(out, "  Max Sample Value: %u\n", u16);
    double d = 0;
    if (TIFFGetField(tif, TIFFTAG_SMINSAMPLEVALUE, &d))
        appendf(out, "  SMin Sample Value: %g\n", d);
    if (TIFFGetField(tif, TIFFTAG_SMAXSAMPLEVALUE, &d))
        appendf(out, "  SMax Sample Value: %g\n", d);
    if (TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &u16)) {
        out += "  Planar Configuration: ";
        put_coded(out, u16,
                  {{PLANARCONFIG_CONTIG, "single image plane"},
                   {PLANARCONFIG_SEPARATE, "separate image planes"}});
    }
    if (TIFFGetField(tif, TIFFTAG_PAGENUMBER, &u16, &u16b))
        appendf(out, "  Page Number: %u-%u\n", u16, u16b);
    // libtiff fills up to three pointers for these tags. Only the presence is printed, so the
    // tables are never looked at.
    uint16_t *r = nullptr, *g = nullptr, *bl = nullptr;
    if (TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &bl)) out += "  Color Map: (present)\n";
    if (TIFFGetField(tif, TIFFTAG_TRANSFERFUNCTION, &r, &g, &bl))
        out += "  Transfer Function: (present)\n";
    uint64_t *subifd = nullptr;
    if (TIFFGetField(tif, TIFFTAG_SUBIFD, &u16, &subifd) && u16 && subifd) {
        out += "  SubIFD Offsets:";
        for (unsigned i = 0; i < u16; i++)
            appendf(out, " %5lu", static_cast<unsigned long>(subifd[i]));
        out += "\n";
    }
    // The custom tags follow the fixed ones and need spp, which was read above.
    put_custom_tags(tif, out, spp);

    // The header text never grows past its capacity.
    const size_t room = HEADER_INFO_SIZE - 1 > text.size() ? HEADER_INFO_SIZE - 1 - text.size() : 0;
    // Appends only what fits, so a long listing is cut off, possibly within a line. If text were
    // already full, room would be 0 and not a wrapped unsigned difference.
    text.append(out, 0, std::min(room, out.size()));
}

namespace {

// The stream is closed and the file opened again by name: libtiff seeks, so piped
// (compressed) input is not read. -1 after a message when it does not open.
int reopen_by_name(const char *path, input_stream &stream, tiff_handle &tif) {
    // From here on the caller's stream is closed, whether or not the reopening works.
    close_file(path, stream);
    // m: read(), no mapping: fewer page faults. TIFFClose closes the descriptor.
    const int fd = open_regular_file(path);
    tif.reset(fd >= 0 ? TIFFFdOpen(fd, path, "rm") : nullptr);
    // When TIFFFdOpen fails the descriptor still belongs to this function and has to be closed
    // here. After a success the handle owns it, and closing it here too would close it twice.
    if (fd >= 0 && !tif) close(fd);
    if (!tif) {
        printf("Can not open file.\n");
        fflush(stdout);
        return -1;
    }
    return 1;
}

// The image's shape as the directory states it; 0 for a tag it lacks.
struct tiff_shape {
    // The zeros matter: read_shape ignores the results of TIFFGetField and relies on a missing tag
    // leaving its field alone. A missing sample size is then refused by accept_shape, and a
    // missing sample format counts as integer.
    uint32_t width = 0, height = 0;
    uint16_t spp = 0, bps = 0, sample_format = 0;
};

tiff_shape read_shape(TIFF *tif) {
    tiff_shape s;
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &s.height);
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &s.width);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &s.spp);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &s.bps);
    TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &s.sample_format);
    return s;
}

// Refused: rows wider than the row buffer, more than one sample, other sample sizes. The
// record takes the size once the width passes.
int accept_shape(const tiff_shape &s, image_record &rec) {
    // Computed in 64 bits so that a huge width cannot wrap below the limit. A width of 20000
    // passes at 8 bits, but at 16 bits it makes 40000 bytes and is refused.
    const uint64_t row_bytes = static_cast<uint64_t>(s.width) * (s.bps > 8 ? s.bps / 8 : 1);
    if (s.width > MAXROWSIZE || row_bytes > MAXROWSIZE) {
        say("Error: IMAGEWIDTH=%d, MAXROWSIZE=%d.\n", static_cast<int>(s.width), MAXROWSIZE);
        return -1;
    }
    rec.overflow_pixels = 0;
    rec.total_pixels_x = static_cast<int32_t>(s.width);
    // Capped so that the cast cannot turn a huge height negative; prepare_pixels then judges the
    // size itself, zero included.
    rec.total_pixels_y = static_cast<int32_t>(std::min<uint32_t>(s.height, INT32_MAX));
    // A count of 0, meaning that the tag is missing, passes as a single sample.
    if (s.spp > 1) {
        say("Error: Samples/Pixel=%d (must be 1 to display with Ryzo).\n", s.spp);
        return -1;
    }
    if (s.bps != 8 && s.bps != 16 && s.bps != 32) {
        say("Error: Bits/Sample=%d (must be 8, 16 or 32 to display with Ryzo).\n", s.bps);
        return -1;
    }
    return 1;
}

// How the samples of a row become 32-bit values: 8 and 16 bits as they are, 32-bit integers
// copied (scaled after the whole read), floats as (value + off) x fscale when scaled.
struct sample_form {
    // read_tiff_file fills this once per file, and the tile and scanline readers pass it unchanged
    // to widen_row for each row.
    uint16_t bps = 0;
    bool is_float = false;
    bool scaled = false;
    float off = 0; // ioffset, added in single precision
};

// Converts count samples from a byte buffer into the image. The callers guarantee that in holds
// count samples and that the two buffers do not overlap.
void widen_row(const sample_form &f, const unsigned char *in, int32_t *out, uint32_t count) {
    if (f.bps == 8) {
        for (uint32_t x = 0; x < count; x++)
            out[x] = in[x];
    } else if (f.bps == 16) {
        for (uint32_t x = 0; x < count; x++) {
            uint16_t v;
            memcpy(&v, in + 2 * x, 2);
            out[x] = v;
        }
    } else if (f.is_float) {
        for (uint32_t x = 0; x < count; x++) {
            float v;
            memcpy(&v, in + 4 * x, 4);
            // The sum is formed in float and only the product in double. With an offset of 10 and
            // an fscale of 2, the sample 1.5 gives 23. Results beyond the 32-bit range are
            // saturated.
            out[x] = f.scaled ? saturate_to_int32(static_cast<double>(v + f.off) * fscale)
                              : saturate_to_int32(v);
        }
    } else {
        // Copied bit for bit, so an unsigned sample above 2147483647 turns negative.
        memcpy(out, in, static_cast<size_t>(count) * 4);
    }
}

// Always returns -1, so that a caller can report and fail in one statement.
int read_failed(const char *path) {
    say("%s: read error  on %s\n", progname, path);
    return -1;
}

// A tiled image tile by tile, each tile's rows widened into place; tiles larger than
// max_tile_bytes are refused.
int read_tiles(const char *path, TIFF *tif, const sample_form &f, uint32_t width, uint32_t rows,
               int32_t *dst) {
    const size_t bytes_per_sample = f.bps / 8;
    // Both stay 0 when their tags are missing, and the test below refuses that; a zero step would
    // also keep the loops from ever ending.
    uint32_t tw = 0, th = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    // The decoded tile must be at least as large as the tile's rows and columns need, since the
    // loops below address it by those numbers: 256 x 256 samples of 16 bits need 131072 bytes.
    const tmsize_t tile_bytes = TIFFTileSize(tif);
    if (tw == 0 || th == 0 || tile_bytes <= 0 ||
        uint64_t(tile_bytes) < uint64_t(tw) * th * bytes_per_sample)
        return read_failed(path);
    if (uint64_t(tile_bytes) > max_tile_bytes) {
        say("Error: TIFF tiles of %u x %u pixels are too large.\n", tw, th);
        return -1;
    }
    std::vector<unsigned char> tile(static_cast<size_t>(tile_bytes));
    for (uint32_t y0 = 0; y0 < rows; y0 += th) {
        for (uint32_t x0 = 0; x0 < width; x0 += tw) {
            // libtiff takes the pixel position of the tile's corner; the two zeros are the depth
            // and the sample plane.
            if (TIFFReadTile(tif, tile.data(), x0, y0, 0, 0) < 0) return read_failed(path);
            // Tiles at the right and bottom edges reach past the image and are clipped. With a
            // width of 1000 and tiles of 256, the last one starts at 768 and gives 232 columns.
            const uint32_t cw = std::min(tw, width - x0), ch = std::min(th, rows - y0);
            // The source steps by the full tile width even for a clipped tile, because the padding
            // is stored too, while the target steps by the image width.
            for (uint32_t r = 0; r < ch; r++)
                widen_row(f, tile.data() + size_t(r) * tw * bytes_per_sample,
                          dst + int64_t(y0 + r) * width + x0, cw);
        }
    }
    return 1;
}

// A striped image row by row through the scanline buffer.
int read_scanlines(const char *path, TIFF *tif, const sample_form &f, uint32_t width, uint32_t rows,
                   int32_t *dst) {
    const size_t bytes_per_sample = f.bps / 8;
    // A scanline shorter than the row would let widen_row read beyond the data delivered, so the
    // file is refused.
    const tmsize_t scanline = TIFFScanlineSize(tif);
    if (scanline <= 0 || uint64_t(scanline) < uint64_t(width) * bytes_per_sample)
        return read_failed(path);
    // libtiff writes a full scanline, which can be longer than the pixels need, so the buffer
    // grows to that length when it exceeds MAXROWSIZE.
    std::vector<unsigned char> tbuf(std::max<size_t>(MAXROWSIZE, size_t(scanline)), 0);
    for (uint32_t row = 0; row < rows; row++) {
        // Rows are asked for in rising order, which suits compressed strips: libtiff decodes them
        // forward and cannot jump freely inside one. Rows already stored stay in the image when a
        // later one fails.
        if (TIFFReadScanline(tif, tbuf.data(), row, 0) < 0) return read_failed(path);
        widen_row(f, tbuf.data(), dst + int64_t(row) * width, width);
    }
    return 1;
}

// Integer samples scaled after the read: (value + ioffset) x fscale.
void scale_integers(int32_t *dst, int64_t n) {
    for (int64_t i = 0; i < n; i++) {
        // Added as unsigned numbers because signed overflow is undefined. A value of 100 with an
        // ioffset of -10 and an fscale of 0.5 gives 90 and then 45.
        const int32_t sum =
            static_cast<int32_t>(static_cast<uint32_t>(dst[i]) + static_cast<uint32_t>(ioffset));
        dst[i] = saturate_to_int32(static_cast<double>(sum) * fscale);
    }
}

} // namespace

// Returns 1 with the pixels in rec.idata as 32-bit values, or -1 after a failure. The listing is
// made before the shape is judged, so header_text is filled even for an image that is then
// refused.
int read_tiff_file(const char *path, image_record &rec, input_stream &stream,
                   std::string &header_text) {
    // The handle closes the file on every early return below.
    tiff_handle tif;
    if (reopen_by_name(path, stream, tif) < 0) return -1;

    // The directory listing becomes the header text; then the image's shape.
    my_TIFFPrintDirectory(tif.get(), header_text, 0);
    const tiff_shape s = read_shape(tif.get());
    if (accept_shape(s, rec) < 0) return -1;

    // Rows through the scanline buffer; a tiled image tile by tile. A row or tile that
    // libtiff cannot deliver fails the read: its buffer would hold nothing of the image.
    int64_t n = 0;
    // The height comes from the record, where accept_shape has capped it, and the width is at most
    // MAXROWSIZE, so both fit an int.
    if (prepare_pixels(path, rec, static_cast<int>(s.width), rec.total_pixels_y, s.bps / 8, &n) < 0)
        return -1;
    sample_form f;
    f.bps = s.bps;
    // Only 32-bit samples can be floats here; 8 and 16 bits are read as unsigned integers whatever
    // their format tag says.
    f.is_float = s.bps == 32 && s.sample_format == SAMPLEFORMAT_IEEEFP;
    // With a factor of 1 and no offset the samples are stored without any arithmetic.
    f.scaled = fscale != 1.0 || ioffset != 0;
    f.off = static_cast<float>(ioffset);
    // Taken only after prepare_pixels, which may allocate the buffer anew and leave an earlier
    // pointer dangling.
    int32_t *dst = rec.idata.data();
    const uint32_t rows = static_cast<uint32_t>(rec.total_pixels_y);
    // libtiff refuses scanline reads on a tiled file and tile reads on a striped one, so the
    // layout decides the reader.
    if ((TIFFIsTiled(tif.get()) ? read_tiles(path, tif.get(), f, s.width, rows, dst)
                                : read_scanlines(path, tif.get(), f, s.width, rows, dst)) < 0)
        return -1;
    // All pixels are in memory now, so the file is closed before the scaling pass.
    tif.reset();

    // Floats were scaled in widen_row while they still had their fractions; a second pass would
    // apply the offset and factor twice.
    if (f.scaled && !f.is_float) scale_integers(dst, n);
    return 1;
}
