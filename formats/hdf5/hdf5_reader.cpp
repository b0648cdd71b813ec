// HDF5 images (format 20), read through the HDF5 library with the extra filters registered on
// the first call. The file stays open while frames of the same name are read; a piped file is
// read whole into memory and opened as a file image. Frames run along the first axis (the last
// with -swap_array_order); a block of frames is read in the data set's native element type and
// combined by the sumslab_ family into one 32-bit frame. Rank-1 opaque data sets hold one
// CCP4-packed 2463 x 2527 frame. Bitshuffle chunks of whole frames are read raw and decoded here,
// which avoids the filter pipeline's per-chunk buffers.
#include "formats/hdf5/hdf5.hpp"
#include "frames/frames.hpp"

#include <hdf5_hl.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

namespace {

constexpr int max_image_rank = 16; // data sets of more dimensions are refused (the reader's rule)
static_assert(max_image_rank <= hdf5_max_rank);
constexpr uint64_t max_read_elements = uint64_t(1) << 32; // one block of frames
constexpr uint64_t max_read_bytes = uint64_t(1) << 33;
constexpr uint64_t max_pixels = uint64_t(1) << 28;  // one frame, as other readers
constexpr size_t max_piped_bytes = size_t(1) << 34; // a decompressed file kept in memory
constexpr size_t pipe_block = 16384;
constexpr int opaque_width = 2463, opaque_height = 2527; // the packed frame's fixed size

// State kept between calls: the open file and the name it and the listing belong to.
// Never destroyed: the library closes its files at exit itself, before static destructors run.
h5_handle &fileid = *new h5_handle;
std::string prev_filename;
file_identity kept_file; // the file fileid reads, as it was opened (for a piped file, as piped)
std::vector<unsigned char> file_image; // a piped file; untouched while it is open
int cspad_nx = 0, cspad_ny = 0;        // size of the image handed out
int map_nx = 0, map_ny = 0;            // size of the pixel map's image
double prev_pixelsize = 0;             // mm; the pixel size the map was built for
hdf5_header_values header_values;      // the geometry the current listing gives

double wall_seconds() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    return double(tv.tv_usec) / 1e6 + double(tv.tv_sec);
}

// One stored chunk holding a whole frame of frame_bytes, read raw at offset and decoded into
// dst (raw grows as needed and is kept by the caller): 1 done, 0 not read this way.
int decode_bitshuffle_chunk(hid_t dset, const hsize_t *offset, size_t frame_bytes,
                            size_t elem_size, int codec, std::vector<uint8_t> &raw, uint8_t *dst) {
    hsize_t nbytes = 0;
    herr_t st = -1;
    // A stored chunk is never much larger than the frame it holds (LZ4's worst case is below
    // 1/16 more); a larger size is damage, left to the library to refuse. Whatever fails here
    // fails again in the library's read, which reports it.
    H5E_BEGIN_TRY { st = H5Dget_chunk_storage_size(dset, offset, &nbytes); }
    H5E_END_TRY;
    if (st < 0 || nbytes == 0 || nbytes > frame_bytes + frame_bytes / 16 + 4096) return 0;
    if (raw.size() < nbytes) {
        try {
            raw.resize(size_t(nbytes));
        } catch (const std::bad_alloc &) {
            return 0;
        }
    }
    uint32_t mask = 0;
    H5E_BEGIN_TRY { st = H5Dread_chunk(dset, H5P_DEFAULT, offset, &mask, raw.data()); }
    H5E_END_TRY;
    if (st < 0) return 0;
    if (mask & 1) { // stored without the filter
        if (nbytes != frame_bytes) return 0;
        memcpy(dst, raw.data(), frame_bytes);
        return 1;
    }
    return bitshuffle_decode_chunk(raw.data(), size_t(nbytes), dst, frame_bytes, elem_size,
                                   codec) == 1
               ? 1
               : 0;
}

// The codec (BSHUF_LZ4 or BSHUF_ZSTD) of a data set whose only filter is bitshuffle over
// elements of elem bytes, stored as the native type; 0 for any other data set.
int bitshuffle_codec(hid_t dset, hid_t plist, hid_t native, size_t elem) {
    unsigned flags = 0, cd[8] = {}, config = 0;
    size_t ncd = 8;
    if (H5Pget_filter2(plist, 0, &flags, &ncd, cd, 0, nullptr, &config) != 32008) return 0;
    if (ncd < 5 || (cd[4] != BSHUF_LZ4 && cd[4] != BSHUF_ZSTD) || cd[2] != elem) return 0;
    h5_handle stored(H5Dget_type(dset), H5Tclose);
    if (H5Tequal(stored, native) <= 0) return 0;
    return int(cd[4]);
}

// Whole-frame bitshuffle chunks read raw and decoded straight into the block: 1 done, 0 not
// this kind of data set (or anything unexpected: the caller reads through the library).
// dest(k) names where frame k of the selection goes; done(k, frame) runs after it is decoded.
// Frames are laid down one after another, so the road is taken only when that is the layout
// the library would give: a block of whole frames on the first axis, and a memory space of
// exactly those frames (pixel-major blocks, with frames on the last axis, are not).
template <class T, class Dest, class Done>
int read_bitshuffle_frames(hid_t dset, hid_t memspace, hid_t filespace, hid_t native, Dest dest,
                           Done done) {
    if (filespace == H5S_ALL || memspace == H5S_ALL) return 0;
    h5_handle space(H5Dget_space(dset), H5Sclose);
    if (H5Sget_simple_extent_ndims(space) != 3 || H5Sget_simple_extent_ndims(memspace) != 3)
        return 0;
    hsize_t dims[3], start[3], end[3], chunk[3], mdims[3];
    if (H5Sget_simple_extent_dims(space, dims, nullptr) != 3 ||
        H5Sget_simple_extent_dims(memspace, mdims, nullptr) != 3)
        return 0;
    const H5S_sel_type sel = H5Sget_select_type(filespace);
    if ((sel != H5S_SEL_HYPERSLABS && sel != H5S_SEL_ALL) ||
        H5Sget_select_bounds(filespace, start, end) < 0)
        return 0;
    if (start[1] || start[2] || end[1] != dims[1] - 1 || end[2] != dims[2] - 1) return 0;
    const hsize_t nsel = end[0] - start[0] + 1;
    if (mdims[0] != nsel || mdims[1] != dims[1] || mdims[2] != dims[2]) return 0;
    const hssize_t npoints = H5Sget_select_npoints(filespace);
    if (npoints < 0 || hsize_t(npoints) != nsel * dims[1] * dims[2]) return 0;
    h5_handle plist(H5Dget_create_plist(dset), H5Pclose);
    if (H5Pget_layout(plist) != H5D_CHUNKED || H5Pget_chunk(plist, 3, chunk) != 3) return 0;
    if (chunk[0] != 1 || chunk[1] != dims[1] || chunk[2] != dims[2]) return 0;
    if (H5Pget_nfilters(plist) != 1) return 0;
    const int codec = bitshuffle_codec(dset, plist, native, sizeof(T));
    if (!codec) return 0;

    const size_t frame_elems = size_t(dims[1] * dims[2]);
    const size_t frame_bytes = frame_elems * sizeof(T);
    std::vector<uint8_t> raw;
    for (hsize_t f = start[0]; f <= end[0]; f++) {
        const hsize_t offset[3] = {f, 0, 0};
        const size_t k = size_t(f - start[0]);
        T *frame = dest(k);
        if (!decode_bitshuffle_chunk(dset, offset, frame_bytes, sizeof(T), codec, raw,
                                     reinterpret_cast<uint8_t *>(frame)))
            return 0;
        done(k, frame);
    }
    return 1;
}

// A whole 2-D data set stored as one bitshuffle chunk, decoded straight into out: 1 done, 0 not
// this kind of data set (the caller reads through the library, whose chunk buffer is then a
// second frame of fresh memory).
template <class T> int read_bitshuffle_whole_2d(hid_t dset, hid_t native, T *out) {
    h5_handle space(H5Dget_space(dset), H5Sclose);
    hsize_t dims[2] = {}, chunk[2] = {};
    if (H5Sget_simple_extent_ndims(space) != 2 ||
        H5Sget_simple_extent_dims(space, dims, nullptr) != 2)
        return 0;
    h5_handle plist(H5Dget_create_plist(dset), H5Pclose);
    if (H5Pget_layout(plist) != H5D_CHUNKED || H5Pget_chunk(plist, 2, chunk) != 2) return 0;
    if (chunk[0] != dims[0] || chunk[1] != dims[1] || H5Pget_nfilters(plist) != 1) return 0;
    const int codec = bitshuffle_codec(dset, plist, native, sizeof(T));
    if (!codec) return 0;
    const size_t frame_bytes = size_t(dims[0] * dims[1]) * sizeof(T);
    const hsize_t offset[2] = {0, 0};
    std::vector<uint8_t> raw;
    return decode_bitshuffle_chunk(dset, offset, frame_bytes, sizeof(T), codec, raw,
                                   reinterpret_cast<uint8_t *>(out));
}

template <class T>
int read_bitshuffle_block(hid_t dset, hid_t memspace, hid_t filespace, hid_t native, T *out) {
    if (memspace == H5S_ALL && filespace == H5S_ALL) return read_bitshuffle_whole_2d(dset, native, out);
    h5_handle space(H5Dget_space(dset), H5Sclose);
    hsize_t dims[3] = {};
    if (H5Sget_simple_extent_ndims(space) != 3 ||
        H5Sget_simple_extent_dims(space, dims, nullptr) != 3)
        return 0;
    const size_t frame_elems = size_t(dims[1] * dims[2]);
    return read_bitshuffle_frames<T>(
        dset, memspace, filespace, native, [&](size_t k) { return out + k * frame_elems; },
        [](size_t, T *) {});
}

// -time: the running total of the unsigned 16-bit reads.
void report_read_time(double t0) {
    static double time_taken = 0; // seconds in unsigned 16-bit reads since start-up
    time_taken += wall_seconds() - t0;
    say("Time H5Dread: %f\n", time_taken);
}

// One block of elements of type T: read, byte swaps, combination.
template <class T, class F>
herr_t read_and_combine(hid_t dset, hid_t native, hid_t memspace, hid_t filespace, int32_t *target,
                        uint64_t elements, int pixels, int frames, F combine, bool timed) {
    const uint64_t bytes = elements * sizeof(T);
    // One unscaled frame of 32-bit integers converts to itself: read it straight into the
    // image, without a block buffer and its page faults.
    if constexpr (std::is_same_v<T, int32_t>) {
        if (frames <= 1 && elements == uint64_t(pixels) && fscale == 1.0 && ioffset == 0 &&
            !timed) {
            herr_t st = read_bitshuffle_block<T>(dset, memspace, filespace, native, target) == 1
                            ? 0
                            : hdf5_read_data(dset, native, memspace, filespace, target);
            if (st >= 0 && !hdf5_values_parts.empty()) hdf5_values_read(target, sizeof(T));
            if (st >= 0) apply_user_swaps(target, size_t(bytes));
            return st;
        }
    }
    // An unscaled frame-major sum of integer frames of at most 32 bits is a running 32-bit sum
    // taken frame by frame, so bitshuffle frames are decoded one at a time into one frame's
    // buffer and added, instead of holding the whole block.
    if constexpr (std::is_integral_v<T> && sizeof(T) <= 4) {
        if (frames > 1 && sum_slabs && !swap_array_order && fscale == 1.0 && ioffset == 0 &&
            !timed && !swap_bytes && !swap_words && !swap_dwords && hdf5_values_parts.empty() &&
            (!std::is_same_v<T, uint8_t> || !dectris_kludge2)) {
            std::unique_ptr<T[]> one(new (std::nothrow) T[size_t(pixels)]);
            const bool as_signed16 =
                std::is_same_v<T, uint16_t> && dectris_kludge && !no_dectris_kludge;
            auto add = [&](size_t k, T *frame) {
                for (size_t i = 0; i < size_t(pixels); i++) {
                    int32_t x = as_signed16 ? int32_t(int16_t(frame[i])) : int32_t(frame[i]);
                    target[i] = k == 0 ? x : int32_t(uint32_t(target[i]) + uint32_t(x));
                }
            };
            if (one &&
                read_bitshuffle_frames<T>(
                    dset, memspace, filespace, native, [&](size_t) { return one.get(); }, add) == 1)
                return 0;
        }
    }
    // One frame of elements narrower than 32 bits: read into the tail of the image itself and
    // converted forward a slice at a time through a small buffer. Slice k's 32-bit values end
    // at byte 4 * end(k), never past where the narrow values of the next slice begin,
    // (4 - size) * pixels + size * end(k), so no value is written over before it is read.
    if constexpr (sizeof(T) < 4) {
        if (frames <= 1 && elements == uint64_t(pixels) && pixels > 0) {
            auto *tail = reinterpret_cast<unsigned char *>(target) + (4 - sizeof(T)) * size_t(pixels);
            T *narrow = reinterpret_cast<T *>(tail); // aligned: (4 - size) * pixels bytes in
            double t0 = timed ? wall_seconds() : 0;
            herr_t status = read_bitshuffle_block<T>(dset, memspace, filespace, native, narrow) == 1
                                ? 0
                                : hdf5_read_data(dset, native, memspace, filespace, narrow);
            if (timed) report_read_time(t0);
            if (status < 0) return status;
            if (!hdf5_values_parts.empty()) hdf5_values_read(narrow, sizeof(T));
            constexpr size_t slice = 16384; // values; a multiple of every swap's unit
            T part[slice];
            for (size_t done = 0; done < size_t(pixels); done += slice) {
                const size_t count = std::min(slice, size_t(pixels) - done);
                memcpy(part, tail + done * sizeof(T), count * sizeof(T));
                apply_user_swaps(part, count * sizeof(T));
                combine(target + done, part, int(count), 1, ioffset, fscale);
            }
            return status;
        }
    }
    std::unique_ptr<T[]> buffer;
    if (elements <= max_read_elements && bytes <= max_read_bytes)
        buffer.reset(new (std::nothrow) T[size_t(elements ? elements : 1)]);
    if (!buffer) {
        say_text("%snot enough memory: %ld bytes.", std::is_same_v<T, int16_t> ? "1 " : "",
                 long(bytes));
        return -1;
    }
    double t0 = timed ? wall_seconds() : 0;
    herr_t status = read_bitshuffle_block<T>(dset, memspace, filespace, native, buffer.get()) == 1
                        ? 0
                        : hdf5_read_data(dset, native, memspace, filespace, buffer.get());
    if (timed) report_read_time(t0);
    if (status < 0) return status;
    if (!hdf5_values_parts.empty()) hdf5_values_read(buffer.get(), sizeof(T));
    apply_user_swaps(buffer.get(), size_t(bytes));
    combine(target, buffer.get(), pixels, frames, ioffset, fscale);
    return status;
}

// Ways a read ends after the file was opened: see read_hdf5_file.
enum fail_kind { FAIL_SHOW, FAIL_KEEP_NAME };

// The attempts at reading one image whose bytes change while it is read, and those made so far.
constexpr int read_attempts = 3;
int read_attempts_made = 0;
int images_read = 0; // the images this run has begun to read, for the test stop points

// Where a test may stop the read: attempt N is done, of any image and of this one ("R:N").
void stop_after_attempt(int attempt) {
    hdf5_test_stop(std::to_string(attempt).c_str());
    hdf5_test_stop((std::to_string(images_read) + ":" + std::to_string(attempt)).c_str());
}

// The parts of a read judged on its values are forgotten when the read ends, however it ends.
struct values_parts_kept {
    values_parts_kept() = default;
    ~values_parts_kept() {
        hdf5_values_parts.clear();
        hdf5_unwritten_frame = -1;
    }
    values_parts_kept(const values_parts_kept &) = delete;
    values_parts_kept &operator=(const values_parts_kept &) = delete;
};

// Records what the driver reads while it lives.
struct read_record {
    read_record() { hdf5_driver_record_reads(true); }
    ~read_record() { hdf5_driver_record_reads(false); }
    read_record(const read_record &) = delete;
    read_record &operator=(const read_record &) = delete;
};

} // namespace

herr_t my_H5Dread(hid_t dset, hid_t, hid_t memspace, hid_t filespace, hid_t, int32_t *target) {
    h5_handle stored(H5Dget_type(dset), H5Tclose);
    h5_handle native(H5Tget_native_type(stored, H5T_DIR_DESCEND), H5Tclose);
    if (native < 0) return -1;

    const bool whole = memspace == H5S_ALL;
    h5_handle own_space;
    hid_t space = memspace;
    if (whole || H5Sget_simple_extent_ndims(memspace) < 1) {
        own_space = h5_handle(H5Dget_space(dset), H5Sclose);
        space = own_space;
    }
    int rank = H5Sget_simple_extent_ndims(space);
    if (rank < 2 || rank > 3) return -1; // the reader passes whole 2-D/3-D reads or 3-D blocks
    hsize_t d[3] = {1, 1, 1};
    if (H5Sget_simple_extent_dims(space, d, nullptr) != rank) return -1;

    uint64_t pixels, elements = d[0] * d[1] * (rank == 3 ? d[2] : 1);
    int frames = 1;
    if (rank == 2) {
        pixels = d[0] * d[1];
    } else if (whole && d[2] == 1) { // a plain image stored as (d0, d1, 1)
        pixels = d[0] * d[1];
        if (slab_thickness != 0 && slab_thickness != 1) {
            say("Warning: dims[2]: %d Slab Thick: %d\n", 1, slab_thickness);
            slab_thickness = 1;
            if (!standalone && slabs_field_hook) slabs_field_hook(slab_thickness);
        }
    } else {
        // A block of frames. Its memory space names the frame axis; a rank-4 data set whose
        // last axis is 1 comes here too and still gives one frame of d1 x d2 pixels.
        uint64_t nframes = swap_array_order ? d[2] : d[0];
        pixels = swap_array_order ? d[0] * d[1] : d[1] * d[2];
        if (nframes < uint64_t(slab_thickness)) {
            say(swap_array_order ? "Warning: dims[2]: %d Slab Thick: %d\n"
                                 : "Warning: dims[0]: %d Slab Thick: %d\n",
                int(nframes), slab_thickness);
            slab_thickness = int(nframes);
        }
        if (!standalone && slabs_field_hook) slabs_field_hook(slab_thickness);
        frames = slab_thickness;
    }
    if (pixels > max_pixels || elements < pixels * uint64_t(frames > 1 ? frames : 1)) return -1;
    const int npix = int(pixels);

    auto row = [&](hid_t t) { return H5Tequal(native, t) > 0; };
    if (row(H5T_NATIVE_INT8))
        return read_and_combine<int8_t>(dset, H5T_NATIVE_INT8, memspace, filespace, target,
                                        elements, npix, frames, sumslab_char, false);
    if (row(H5T_NATIVE_UINT8))
        return read_and_combine<uint8_t>(
            dset, H5T_NATIVE_UINT8, memspace, filespace, target, elements, npix, frames,
            dectris_kludge2 ? sumslab_uchar_dectris_kludge2 : sumslab_uchar, false);
    if (row(H5T_NATIVE_INT16))
        return read_and_combine<int16_t>(dset, H5T_NATIVE_INT16, memspace, filespace, target,
                                         elements, npix, frames, sumslab_short, false);
    if (row(H5T_NATIVE_UINT16)) {
        // Detectors that mark gaps with 65535 and bad pixels with 65534: read as signed.
        bool as_signed = dectris_kludge && !no_dectris_kludge;
        auto combine = [as_signed](int32_t *dst, const uint16_t *src, int n, int s, int off,
                                   double sc) {
            if (as_signed)
                sumslab_short(dst, reinterpret_cast<const int16_t *>(src), n, s, off, sc);
            else
                sumslab_ushort(dst, src, n, s, off, sc);
        };
        return read_and_combine<uint16_t>(dset, H5T_NATIVE_UINT16, memspace, filespace, target,
                                          elements, npix, frames, combine, ryzo_timing != 0);
    }
    if (row(H5T_NATIVE_INT32) || row(H5T_NATIVE_UINT32))
        return read_and_combine<int32_t>(dset, native, memspace, filespace, target, elements, npix,
                                         frames, sumslab_int, false);
    if (row(H5T_NATIVE_INT64) || row(H5T_NATIVE_UINT64))
        return read_and_combine<int64_t>(dset, native, memspace, filespace, target, elements, npix,
                                         frames, sumslab_long, false);
    if (row(H5T_NATIVE_FLOAT))
        return read_and_combine<float>(dset, H5T_NATIVE_FLOAT, memspace, filespace, target,
                                       elements, npix, frames, sumslab_float, false);
    if (row(H5T_NATIVE_DOUBLE))
        return read_and_combine<double>(dset, H5T_NATIVE_DOUBLE, memspace, filespace, target,
                                        elements, npix, frames, sumslab_double, false);
    return -1;
}

namespace {

// The size of the file its superblock states (the end-of-file address), when the head bytes
// begin with one; else the general cap. A piped file is never read beyond it.
size_t stated_file_size(const input_stream &stream) {
    const int head_bytes = stream.head_count;
    const auto *b = reinterpret_cast<const unsigned char *>(stream.head);
    if (head_bytes < 64 || memcmp(b, "\x89HDF\r\n\x1a\n", 8) != 0) return max_piped_bytes;
    const int version = b[8];
    const int offsets = version >= 2 ? b[9] : b[13];
    const int at = version >= 2   ? 12 + 2 * offsets
                   : version == 1 ? 28 + 2 * offsets
                                  : 24 + 2 * offsets;
    if ((offsets != 4 && offsets != 8) || at + offsets > head_bytes) return max_piped_bytes;
    uint64_t eof = 0;
    for (int i = offsets - 1; i >= 0; i--)
        eof = eof << 8 | b[at + i];
    return eof > 0 && eof < max_piped_bytes ? size_t(eof) : max_piped_bytes;
}

// Opens the file by name, or the piped file as an image in memory; the stream is closed.
int open_hdf5(const char *path, input_stream &stream) {
    if (stream.kind == 2) {
        size_t head_bytes = size_t(stream.head_count > 0 ? stream.head_count : 0);
        const size_t stated = stated_file_size(stream);
        file_image.assign(stream.head, stream.head + head_bytes);
        for (;;) {
            // Nothing past the stated end is ever read by the library: stop there.
            if (file_image.size() >= stated) {
                file_image.resize(stated);
                break;
            }
            if (file_image.size() + pipe_block > max_piped_bytes) {
                say("Ryzo: memory allocation error\n");
                close_file(path, stream);
                return -1;
            }
            size_t have = file_image.size();
            try {
                file_image.resize(have + pipe_block);
            } catch (const std::bad_alloc &) {
                say("Ryzo: memory allocation error\n");
                close_file(path, stream);
                return -1;
            }
            size_t got =
                stream_read(stream, file_image.data() + have, std::min(pipe_block, stated - have));
            file_image.resize(have + got);
            if (got == 0) break;
        }
        close_file(path, stream);
        hdf5_test_stop("piped");
        if (stream_damaged) return -1; // reported: its bytes are not the file's
        // What the decompressor read: the file opened, as it was then (not what its name leads
        // to by now).
        kept_file = stream.file;
        if (!hdf5_file_sound(path, file_image.data(), file_image.size())) return -1;
        fileid =
            h5_handle(H5LTopen_file_image(file_image.data(), file_image.size(),
                                          H5LT_FILE_IMAGE_DONT_COPY | H5LT_FILE_IMAGE_DONT_RELEASE),
                      H5Fclose);
    } else {
        close_file(path, stream);
        // Checked by the file driver on the descriptor the library reads from.
        const long refusals = hdf5_driver_refusals;
        bool moved = false;
        fileid = h5_handle(open_hdf5_readonly(path, &moved), H5Fclose);
        if (fileid < 0 && hdf5_driver_refusals != refusals) return -1; // said why
        if (fileid < 0 && moved) {
            say("Ryzo: HDF5 file %s has been replaced or removed while it was opened; not read\n",
                path);
            return -1;
        }
        hdf5_checked_strings.clear();
        kept_file = {};
        if (fileid >= 0) {
            (void)hdf5_opened_checked(fileid, &hdf5_checked_strings);
            (void)hdf5_driver_file_identity(fileid, kept_file);
        }
    }
    if (fileid < 0) {
        say("Ryzo: can not open HDF5 file %s.\n", path);
        return -1;
    }
    return 1;
}

// Shape of the chosen data set: frame size, frame count, and the selection of the frames to
// read. memspace and filespace stay unset for a whole-data-set read.
struct hdf5_shape {
    int width = 0, height = 0;
    int frame_axis = -1; // the axis of the frames in the file's data space; -1: one frame
    bool opaque = false;
    uint64_t opaque_bytes = 0;
    h5_handle memspace, filespace;
};

// The frames asked for reach past the extent of a data set a writer may still grow along its
// frame axis: the first of them is named, once, as not there yet, with the frames written so
// far; the listing is not at fault then, and kind keeps it. -1 then, else 1.
int past_flushed_frames(const char *path, hid_t dset, int frame_axis, int &kind) {
    if (current_slab < 0 || slab_thickness < 1 ||
        int64_t(current_slab) + slab_thickness <= total_slabs)
        return 1;
    hdf5_say_frame_not_written(path, std::max(current_slab, total_slabs) + 1,
                               hdf5_frames_written_before(dset, frame_axis, hsize_t(total_slabs)));
    kind = FAIL_KEEP_NAME;
    return -1;
}

// 1 when the extent of the data set's space may still grow along axis.
bool extent_may_grow(hid_t space, int axis) {
    hsize_t dims[hdf5_max_rank] = {}, maxdims[hdf5_max_rank] = {};
    const int rank = H5Sget_simple_extent_ndims(space);
    return rank > axis && rank <= hdf5_max_rank &&
           H5Sget_simple_extent_dims(space, dims, maxdims) == rank &&
           (maxdims[axis] == H5S_UNLIMITED || maxdims[axis] > dims[axis]);
}

// The frames asked for lie inside the data set: 1 after the line that says which are read; -1
// after the range's message.
int check_slabs() {
    if (current_slab < 0 || current_slab >= total_slabs) {
        say("WARNING: Bad slab value. Range is %d - %d\n", 1, total_slabs);
        return -1;
    }
    if (slab_thickness < 1 || slab_thickness > total_slabs) {
        say("WARNING: Bad slab thickness. Range is %d - %d\n", 1, total_slabs);
        return -1;
    }
    if (int64_t(current_slab) + slab_thickness > total_slabs) {
        say("WARNING: current_slab + slab_thickness > total_slabs\n");
        return -1;
    }
    if (slab_thickness >= 2)
        say_text("Reading slabs %d-%d of %d", current_slab + 1, current_slab + slab_thickness,
                 total_slabs);
    else
        say_text("Reading slab %d of %d", current_slab + 1, total_slabs);
    return 1;
}

// A one-dimensional opaque data set: its bytes, shown at the opaque frame size.
void opaque_shape(hid_t space, hid_t native, hdf5_shape &sh) {
    hsize_t d0 = 0;
    H5Sget_simple_extent_dims(space, &d0, nullptr);
    say("Read Opaque data here. %d bytes\n", int(d0 > INT32_MAX ? INT32_MAX : d0));
    sh.opaque = true;
    sh.opaque_bytes = d0 * H5Tget_size(native);
    sh.width = opaque_width;
    sh.height = opaque_height;
}

// Fetches the rank dimensions of space into d; -1 after a message when one is too large.
int dimensions_of(hid_t space, int rank, hsize_t *d) {
    if (H5Sget_simple_extent_dims(space, d, nullptr) != rank) return -1;
    for (int i = 0; i < rank; i++) {
        if (d[i] > hsize_t(INT32_MAX)) {
            say("Ryzo: HDF5 dataset dimension %d is too large: %" PRIu64 "\n", i, uint64_t(d[i]));
            return -1;
        }
    }
    return 1;
}

// A stack of frames of dimensions d: counts the frames, checks those asked for and selects them.
int select_frames(const char *path, hid_t dset, const hsize_t *d, int n, bool writer_holds,
                  hdf5_shape &sh, int &kind) {
    auto frame_count = [](hsize_t frames) { return int(frames); };
    if (n >= 4) {
        say("Dimensions: ");
        for (int i = 0; i < n - 1; i++)
            say("%d x ", int(d[i]));
        say("%d\n", int(d[n - 1]));
    }
    const int frame_axis = swap_array_order ? 2 : n - 3;
    total_slabs = frame_count(d[frame_axis]);
    // A writer may add frames past the extent only where it can still grow; past an extent
    // that can not, frames are out of range as in any file.
    h5_handle space(H5Dget_space(dset), H5Sclose);
    const bool more_to_come = writer_holds && space >= 0 && extent_may_grow(space, frame_axis);
    // One frame is read whatever frame was asked for, unless more may follow (a frame asked for
    // beyond a writer_holds file's first is refused).
    if (total_slabs == 1 && !more_to_come) {
        slab_thickness = 1;
        current_slab = 0;
    }
    if (more_to_come && past_flushed_frames(path, dset, frame_axis, kind) < 0) return -1;
    if (check_slabs() < 0) return -1;
    const hsize_t thick = hsize_t(slab_thickness);
    hsize_t mdims[3];
    std::vector<hsize_t> start(size_t(n), 0), count(size_t(n), 1);
    if (swap_array_order) {
        mdims[0] = d[0], mdims[1] = d[1], mdims[2] = thick;
        count[0] = d[0], count[1] = d[1], count[2] = thick;
        sh.width = int(d[1]);
        sh.height = int(d[0]);
    } else {
        mdims[0] = thick, mdims[1] = d[n - 2], mdims[2] = d[n - 1];
        count[size_t(n - 3)] = thick, count[size_t(n - 2)] = d[n - 2];
        count[size_t(n - 1)] = d[n - 1];
        sh.width = int(d[n - 1]);
        sh.height = int(d[n - 2]);
    }
    start[size_t(frame_axis)] = hsize_t(current_slab);
    sh.frame_axis = frame_axis;
    sh.memspace = h5_handle(H5Screate_simple(3, mdims, nullptr), H5Sclose);
    sh.filespace = h5_handle(H5Dget_space(dset), H5Sclose);
    if (sh.memspace < 0 || sh.filespace < 0 ||
        H5Sselect_hyperslab(sh.filespace, H5S_SELECT_SET, start.data(), nullptr, count.data(),
                            nullptr) < 0)
        return -1;
    return 1;
}

int find_shape(const char *path, hid_t dset, hid_t native, bool writer_holds, hdf5_shape &sh,
               int &kind) {
    h5_handle space(H5Dget_space(dset), H5Sclose);
    int rank = H5Sget_simple_extent_ndims(space);
    total_slabs = 1;
    if (rank < 2 || rank > max_image_rank) { // refused before its dimensions are fetched
        if (rank == 1 && H5Tget_class(native) == H5T_OPAQUE) {
            opaque_shape(space, native, sh);
            return 1;
        }
        say("Dataset is not two-dimensional\n");
        say("Ryzo: HDF5 dataset is %d dimensional.\n", rank);
        return -1;
    }
    hsize_t d[hdf5_max_rank] = {};
    if (dimensions_of(space, rank, d) < 0) return -1;
    if (rank == 2 || (rank == 3 && d[2] == 1)) {
        sh.width = int(d[1]);
        sh.height = int(d[0]);
        return 1;
    }
    return select_frames(path, dset, d, rank, writer_holds, sh, kind);
}

const char *read_error_format(hid_t native) {
    const struct {
        hid_t type;
        const char *fmt;
    } rows[] = {
        {H5T_NATIVE_SCHAR, "7read error %d on %s\n"},
        {H5T_STD_I8BE, "7read error %d on %s\n"},
        {H5T_NATIVE_UCHAR, "8read error %d on %s\n"},
        {H5T_NATIVE_SHORT, "9read error %d on %s\n"},
        {H5T_NATIVE_USHORT, "10read error %d on %s\n"},
        {H5T_NATIVE_INT, "11read error %d on %s\n"},
        {H5T_NATIVE_UINT, "12read error %d on %s\n"},
        {H5T_NATIVE_LONG, "0read error %d on %s\n"},
        {H5T_NATIVE_ULONG, "1read error %d on %s\n"},
        {H5T_NATIVE_LLONG, "2read error %d on %s\n"},
        {H5T_NATIVE_ULLONG, "3read error %d on %s\n"},
        {H5T_NATIVE_FLOAT, "4read error %d on %s\n"},
        {H5T_NATIVE_DOUBLE, "5read error %d on %s\n"},
    };
    for (const auto &r : rows)
        if (H5Tequal(native, r.type) > 0) return r.fmt;
    return nullptr;
}

// 1 when a writer still appends to the data set's file (it is read for SWMR) and the data set
// is not virtual (whose sources are checked before the library opens them).
bool written_while_read(hid_t dset) {
    h5_handle file(H5Iget_file_id(dset), H5Fclose);
    h5_handle plist(H5Dget_create_plist(dset), H5Pclose);
    return file >= 0 && hdf5_swmr_file(file) && plist >= 0 && H5Pget_layout(plist) != H5D_VIRTUAL;
}

// The data set the listing chose and its name for messages, checked before anything of it is
// read; kind says how a choice that failed ends the read. writer_holds: a writer still appends to it.
int take_chosen_dataset(const char *path, h5_handle &dset, char (&dset_name)[1024], int &kind,
                        bool &writer_holds) {
    int choice = choose_hdf5_dataset(fileid, path, dset);
    if (choice != H5CHOICE_OK) {
        if (choice == H5CHOICE_KEEP) kind = FAIL_KEEP_NAME;
        return -1;
    }
    // The size and chunks the writer flushed last, not those the library keeps from an
    // earlier read of the file kept open (frame stepping).
    writer_holds = written_while_read(dset);
    if (writer_holds && H5Drefresh(dset) < 0) {
        if (!hdf5_driver_refused_in_read())
            say("Ryzo: can not follow what the writer of %s has flushed\n", path);
        return -1;
    }
    if (H5Iget_name(dset, dset_name, sizeof dset_name) <= 0)
        snprintf(dset_name, sizeof dset_name, "%s", path);
    if (!hdf5_endless_sources_sound(dset, dset_name) || !hdf5_dataset_sound(dset, dset_name))
        return -1;
    return 1;
}

// The element type in memory, its class and the message a failed read gives; strings,
// arrays and types of no reader are refused.
int native_type(hid_t dset, h5_handle &native, H5T_class_t &cls, const char *&error_format) {
    h5_handle stored(H5Dget_type(dset), H5Tclose);
    H5T_class_t stored_class = H5Tget_class(stored);
    if (stored_class == H5T_STRING) {
        say("Warning: Ryzo can not read H5T_STRING data.\n");
        return -1;
    }
    if (stored_class == H5T_ARRAY) {
        say("Warning: Ryzo can not read H5T_ARRAY data.\n");
        return -1;
    }
    native = h5_handle(H5Tget_native_type(stored, H5T_DIR_DESCEND), H5Tclose);
    cls = native < 0 ? H5T_NO_CLASS : H5Tget_class(native);
    error_format = native < 0 ? nullptr : read_error_format(native);
    if (cls != H5T_COMPOUND && cls != H5T_OPAQUE && !error_format) {
        say("Warning: Unknown type.\n");
        return -1;
    }
    return 1;
}

// The frame's size on the record; an empty or oversized frame is refused.
int check_frame_size(const char *path, image_record &rec, const hdf5_shape &sh) {
    rec.overflow_pixels = 0;
    rec.total_pixels_x = sh.width;
    rec.total_pixels_y = sh.height;
    if (int64_t(sh.width) * sh.height < 1) {
        say("Ryzo: file %s is %d x %d pixels.\n", path, sh.width, sh.height);
        return -1;
    }
    if (uint64_t(sh.width) * uint64_t(sh.height) > max_pixels) {
        say("Ryzo: file %s is %d x %d pixels: too large.\n", path, sh.width, sh.height);
        return -1;
    }
    return 1;
}

// The size of the image handed out: the frame's, or with a geometry file that of the pixel map
// (made again when the pixel size changed), and mapped set.
int image_size_and_map(const char *path, const hdf5_shape &sh, bool &mapped) {
    cspad_nx = sh.width;
    cspad_ny = sh.height;
    if (hdf5_geometryname[0]) {
        if (geometry_format != 20) {
            say("CrystFEL format no longer supported.\n"); // read as if no map were given
        } else {
            if (sh.width != y_geom_size || sh.height != x_geom_size)
                say("Warning: Image size: %d x %d, Geom size: %d x %d\n", sh.width, sh.height,
                    y_geom_size, x_geom_size);
            if (!init_hdf5_pixelmap || pixelsize == 0 ||
                std::fabs(pixelsize - prev_pixelsize) > 1e-6) {
                geom_to_pixelmap(x_geom_data.data(), y_geom_data.data(), x_geom_size, y_geom_size,
                                 &map_nx, &map_ny, pixelsize / 1000, hdf5_pixelmap);
                image_width = map_nx;
                image_height = map_ny;
                init_hdf5_pixelmap = 1;
                prev_pixelsize = pixelsize;
            }
            if (map_nx < 1 || map_ny < 1 || hdf5_pixelmap.empty()) {
                say("Ryzo: no pixel map for %s\n", path);
                return -1;
            }
            cspad_nx = map_nx;
            cspad_ny = map_ny;
            mapped = true;
        }
    }
    return 1;
}

// The record's values for npix pixels: the image and a mask read size their own record; a
// second image must match the first.
int size_values(image_record &rec, int64_t npix) {
    if (&rec == &mar || use_pixel_mask == 2) { // a mask read sizes its own record
        if ((&rec == &mar ? alloc_idata(npix) : grow_values(rec.idata, npix)) < 0) return -1;
    } else {
        if (debug) say("marimage == mar2\n");
        if (cspad_nx != mar.total_pixels_x || cspad_ny != mar.total_pixels_y ||
            int64_t(rec.idata.size()) < npix) {
            say("Ryzo: error: file1: %d x %d, file2: %d x %d\n", mar.total_pixels_x,
                mar.total_pixels_y, cspad_nx, cspad_ny);
            return -1;
        }
    }
    return 1;
}

// With a map the raw pixels go to a scratch image first; cells beyond them find -1.
int make_scratch(const hdf5_shape &sh, int64_t npix, std::vector<int32_t> &scratch) {
    uint64_t n = std::max<uint64_t>({uint64_t(npix), uint64_t(sh.width) * sh.height,
                                     uint64_t(x_geom_size) * uint64_t(y_geom_size)});
    try {
        scratch.assign(size_t(n), -1);
    } catch (const std::bad_alloc &) {
        say_text("not enough memory: %d bytes.", int(std::min<uint64_t>(n * 4, INT32_MAX)));
        return -1;
    }
    return 1;
}

// The opaque data set's bytes, unpacked into room values at raw.
int read_opaque(const char *path, hid_t dset, hid_t native, const hdf5_shape &sh,
                const char *dset_name, int32_t *raw, size_t room) {
    // The element count times the element size; the decoder stops at that many bytes.
    if (sh.opaque_bytes > max_read_bytes) return -1;
    std::vector<unsigned char> bytes;
    try {
        bytes.resize(size_t(sh.opaque_bytes));
    } catch (const std::bad_alloc &) {
        return -1;
    }
    if (!hdf5_deflate_chunks_sound(dset, H5S_ALL, dset_name) ||
        hdf5_read_data(dset, native, H5S_ALL, H5S_ALL, bytes.data()) < 0)
        return -1;
    const int rc = unpack_long2(bytes.data(), bytes.size(), opaque_width, opaque_height, raw, room);
    if (rc < 0) return -1;
    if (rc == 0) report_incomplete("Ryzo: the packed data of %s end early\n", path);
    return 1;
}

// The chosen frames, combined into one 32-bit frame at raw.
int read_frames(const char *path, hid_t dset, hid_t native, const hdf5_shape &sh,
                const char *dset_name, const char *error_format, int32_t *raw) {
    if (!hdf5_deflate_chunks_sound(dset, sh.filespace.id < 0 ? H5S_ALL : hid_t(sh.filespace),
                                   dset_name))
        return -1;
    herr_t st = my_H5Dread(dset, native, sh.memspace.id < 0 ? H5S_ALL : hid_t(sh.memspace),
                           sh.filespace.id < 0 ? H5S_ALL : hid_t(sh.filespace), H5P_DEFAULT, raw);
    if (st < 0) {
        if (!hdf5_driver_failed_on_change() && !hdf5_driver_refused_in_read())
            say_text(error_format, int(st), path);
        return -1;
    }
    return 1;
}

// The chunk grid of a data set, fetched once for the checks of a read: null when it is not
// chunked (contiguous data are checked as stored).
const hdf5_chunk_grid *chunk_grid(hid_t dset, hdf5_chunk_grid &grid) {
    h5_handle plist(H5Dget_create_plist(dset), H5Pclose);
    return hdf5_chunk_grid_of(dset, plist, grid) ? &grid : nullptr;
}

// Before a read of a data set in a file a writer holds, or drawn from such files (grid: its
// chunks when it is read directly and chunked, else null): the frames read have storage, and
// their chunks end inside the file. 1 with the chunks' places, the parts only the read's values
// can judge put aside for it; -1 after a line for a frame not written yet (kind keeps the name:
// the listing is not at fault), for a chunk cut off by the file's end, or for chunks the
// library can not place.
int held_frames_stored(const char *path, hid_t dset, const hdf5_chunk_grid *grid,
                       const hdf5_shape &sh, const char *dset_name,
                       std::vector<hdf5_chunk_place> &places, int &kind) {
    const hid_t filespace = sh.filespace.id < 0 ? H5S_ALL : hid_t(sh.filespace);
    const hid_t memspace = sh.memspace.id < 0 ? H5S_ALL : hid_t(sh.memspace);
    hsize_t missing = hsize_t(-1);
    if (grid &&
        hdf5_chunk_places(dset, *grid, filespace, sh.frame_axis, places, missing, true) < 0) {
        if (!hdf5_driver_refused_in_read()) // else the driver has said why
            say("Ryzo: can not follow what the writer of %s has flushed\n", path);
        return -1;
    }
    if (hdf5_held_frames_stored(path, dset, sh.frame_axis, hsize_t(current_slab),
                                hsize_t(slab_thickness), filespace, memspace,
                                grid ? &places : nullptr, missing) < 0) {
        kind = FAIL_KEEP_NAME;
        return -1;
    }
    // Chunks are stored one after another; the one that ends last must end inside the file
    // (where the addresses are known: else the file's driver refuses what lies past its end).
    const hdf5_chunk_place *last = nullptr;
    for (const hdf5_chunk_place &p : places)
        if (p.addr != HADDR_UNDEF && (!last || p.addr + p.bytes > last->addr + last->bytes))
            last = &p;
    h5_handle file(H5Iget_file_id(dset), H5Fclose);
    if (last && file >= 0 && !hdf5_stored_inside(file, last->addr, last->bytes, dset_name))
        return -1;
    return 1;
}

// After a read of a file a writer holds: 1 when the chunks it read are still where they were (a
// writer appending frames never moves those of a frame it has flushed; one that rewrites a
// compressed frame may, and leave the old bytes where they were). Their bytes are compared by
// the driver's record. The library moves a chunk it rewrites only when its stored size changes
// (one of the same size is written over in place, which the record sees), so the sizes alone
// are asked again, each by a look-up of its own. The data set is refreshed: a read made again
// finds the chunks the writer flushed last, and none the library kept from this read.
int chunks_stayed(hid_t dset, const hdf5_chunk_grid *grid, const hdf5_shape &sh,
                  const std::vector<hdf5_chunk_place> &places) {
    herr_t st = -1;
    H5E_BEGIN_TRY { st = H5Drefresh(dset); }
    H5E_END_TRY;
    if (!grid) return st >= 0;
    std::vector<hdf5_chunk_place> now;
    hsize_t missing = 0;
    if (st < 0 ||
        hdf5_chunk_places(dset, *grid, sh.filespace.id < 0 ? H5S_ALL : hid_t(sh.filespace),
                          sh.frame_axis, now, missing) != 1 ||
        now.size() != places.size())
        return 0;
    for (size_t i = 0; i < now.size(); i++)
        if (now[i].bytes != places[i].bytes) return 0;
    return 1;
}

// Each cell of the image takes the scratch pixel the map names; -1 where it names none.
void assemble_through_map(image_record &rec, const std::vector<int32_t> &scratch, int64_t npix) {
    for (size_t i = 0; i < size_t(npix); i++) {
        int32_t j = hdf5_pixelmap[i];
        rec.idata[i] = j < 0 || size_t(j) >= scratch.size() ? -1 : scratch[size_t(j)];
    }
}

// The read proper, once the file is open and listed; -1 on any failure after its message, 0
// when it is to be made again with the files that changed opened afresh.
int read_dataset(const char *path, image_record &rec, int &kind) {
    kind = FAIL_SHOW;
    if (always_dectris_kludge) dectris_kludge = 1;
    h5_handle dset;
    char dset_name[1024] = "";
    bool writer_holds = false;
    if (take_chosen_dataset(path, dset, dset_name, kind, writer_holds) < 0) return -1;
    h5_handle native;
    H5T_class_t cls = H5T_NO_CLASS;
    const char *error_format = nullptr;
    if (native_type(dset, native, cls, error_format) < 0) return -1;

    hdf5_shape sh;
    if (find_shape(path, dset, native, writer_holds, sh, kind) < 0) return -1;
    // Data kept in other files: only the sources that the frames read draw on are checked,
    // and kept open until the read ends.
    hdf5_sources_keeper sources;
    if (!hdf5_other_files_sound(dset, sh.filespace.id < 0 ? H5S_ALL : hid_t(sh.filespace),
                                dset_name))
        return -1;
    // A virtual data set drawing on files writers hold: its frames are judged in those.
    const bool writer_holds_a_source = !writer_holds && !hdf5_sources_writers_hold().empty();
    // Its frames may reach past the end of a source that holds no more.
    if (hdf5_frames_past_short_sources(path, dset, sh.frame_axis, hsize_t(current_slab),
                                       hsize_t(slab_thickness)) < 0) {
        kind = FAIL_KEEP_NAME;
        return -1;
    }
    if (check_frame_size(path, rec, sh) < 0) return -1;
    rec.raw_idata.clear();
    rec.raw_idata.shrink_to_fit();
    bool mapped = false;
    if (image_size_and_map(path, sh, mapped) < 0) return -1;
    rec.total_pixels_x = cspad_nx;
    rec.total_pixels_y = cspad_ny;
    const int64_t npix = int64_t(cspad_nx) * cspad_ny;
    if (size_values(rec, npix) < 0) return -1;
    std::vector<int32_t> scratch;
    if (mapped && make_scratch(sh, npix, scratch) < 0) return -1;
    int32_t *raw = mapped ? scratch.data() : rec.idata.data();

    if (cls == H5T_COMPOUND && !sh.opaque) {
        say("Warning: Can't read H5T_COMPOUND data type.\n");
        return -1;
    }
    // A file a writer holds has frames it has not written yet, and may be rewritten in place
    // while it is read; any file may be written with its modification time put back. A read
    // whose bytes, or chunk places (in a file a writer holds), changed meanwhile is read again.
    // The frames of a file a writer holds are judged on the values of the one recorded read
    // where their storage alone can not tell.
    std::vector<hdf5_chunk_place> places;
    hdf5_chunk_grid grid_room;
    const hdf5_chunk_grid *grid = writer_holds ? chunk_grid(dset, grid_room) : nullptr;
    const values_parts_kept parts_kept;
    for (;;) {
        const int attempt = ++read_attempts_made;
        const bool last = attempt >= read_attempts;
        if ((writer_holds || writer_holds_a_source) &&
            held_frames_stored(path, dset, grid, sh, dset_name, places, kind) < 0)
            return -1;
        const read_record record;
        const int rc = sh.opaque
                           ? read_opaque(path, dset, native, sh, dset_name, raw,
                                         mapped ? scratch.size() : size_t(npix))
                           : read_frames(path, dset, native, sh, dset_name, error_format, raw);
        // Bytes that did not decode because they changed as they were read are a change.
        if (rc < 0 && !hdf5_driver_failed_on_change()) return -1;
        stop_after_attempt(attempt);
        const bool moved = writer_holds && !chunks_stayed(dset, grid, sh, places);
        const int verdict = hdf5_driver_reads_kept(last && !moved);
        if (verdict == HDF5_READS_REFUSED) return -1;
        if (verdict == HDF5_READS_KEPT && !moved && rc >= 0) break;
        if (last) {
            char name[4096] = ""; // the file the data set is in (a master's link leads on)
            if (H5Fget_name(dset, name, sizeof name) <= 0) snprintf(name, sizeof name, "%s", path);
            say("Ryzo: %s changed while it was read; not read\n", name);
            return -1;
        }
        // Read again afresh wherever the library may keep what it read: a file whose change
        // time moved (it may be laid out anew) is opened again, and the sources of a virtual
        // data set with their chunk caches are released; a data set a writer appends to was
        // refreshed above.
        if (!writer_holds || hdf5_open_file_changed()) return 0;
    }
    if (hdf5_held_values_written(path) < 0) {
        kind = FAIL_KEEP_NAME;
        return -1;
    }
    hdf5_say_short_parts(path);
    if (mapped) assemble_through_map(rec, scratch, npix);
    return 1;
}

// The name no longer leads to the file kept open under it: a file written aside and renamed
// over the name (the safe way to write one, and how many writers publish a frame) leaves the
// kept file as it was. The loader has just opened the name: stream is what it leads to now. A
// piped file is kept as it was read, so another version of it (a file copied over it in place)
// counts too; a file opened by name is judged by the driver (hdf5_open_file_changed), and one
// a writer extends changes as it is read.
bool name_leads_elsewhere(const input_stream &stream) {
    return stream.kind == 2 ? !(stream.file == kept_file) : !same_file(stream.file, kept_file);
}

// One read: the file kept open from the last read of the same name when it is unchanged, else
// opened and, under a new name, listed. 0: to be made again (see read_dataset).
int read_hdf5_once(const char *path, image_record &rec, input_stream &stream) {
    bool same_name = prev_filename == path;
    // A file changed since it was opened and checked (written again under its name, as by a
    // new exposure), or another file now under its name, is opened, checked and listed again,
    // as any new file is; so is one whose writer has closed it since (a file no writer holds
    // is read by other rules).
    if (same_name && fileid >= 0 &&
        (hdf5_driver_writer_let_go() || hdf5_open_file_changed() || name_leads_elsewhere(stream)))
        same_name = false;
    if (!same_name || fileid < 0) {
        if (!same_name) {
            prev_filename = path;
            (void)fileid.close();
        }
        if (open_hdf5(path, stream) < 0) {
            prev_filename.clear();
            return -1;
        }
        if (!same_name) {
            dectris_kludge = 0;
            build_hdf5_listing(fileid);
            header_values = {};
        }
    }
    // Every read stores the file's geometry: the record (and the settings a header gives) may
    // hold another file's since the last read of this one, be it its mask's record, an image
    // of another format, or a read that failed half way.
    parse_hdf5_header(path, rec, header_values);
    int kind = FAIL_SHOW;
    const int rc = read_dataset(path, rec, kind);
    if (rc >= 0) return rc;
    (void)fileid.close();
    if (kind == FAIL_SHOW) {
        prev_filename.clear();
        show_hdf5_header2();
    }
    return -1;
}

} // namespace

int read_hdf5_file(const char *path, image_record &rec, input_stream &stream) {
    const fp_environment_kept fp_environment; // whatever the library loads on the way
    register_hdf5_filters();
    hdf5_driver_forget_refusals();
    hdf5_driver_refusals_before_read = hdf5_driver_refusals;
    read_attempts_made = 0;
    images_read++;
    int rc;
    while ((rc = read_hdf5_once(path, rec, stream)) == 0) {
    }
    return rc;
}

void hdf5_library_version(unsigned *major, unsigned *minor, unsigned *release) {
    H5get_libversion(major, minor, release);
}
