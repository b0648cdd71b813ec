// The HDF5 reader's own declarations: what the files of formats/hdf5/ share among themselves
// and with their tests. What the rest of the program calls (the reader, the listing window,
// the pixel mask and geometry files) stands in formats/formats.hpp.
#pragma once

#include "formats/formats.hpp"

#include <hdf5.h>

#include <cfenv>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// ---- hdf5_reader.cpp ----
// The data set is chosen from the listing and its frames are combined by the sumslab_ family.

// Owner of one HDF5 id and the call that closes it.
struct h5_handle {
    hid_t id = -1;
    herr_t (*closer)(hid_t) = nullptr;
    h5_handle() = default;
    h5_handle(hid_t i, herr_t (*c)(hid_t)) : id(i), closer(c) {}
    h5_handle(h5_handle &&o) noexcept : id(o.id), closer(o.closer) { o.id = -1; }
    h5_handle &operator=(h5_handle &&o) noexcept {
        if (this != &o) {
            (void)close();
            id = o.id;
            closer = o.closer;
            o.id = -1;
        }
        return *this;
    }
    h5_handle(const h5_handle &) = delete;
    h5_handle &operator=(const h5_handle &) = delete;
    ~h5_handle() { (void)close(); }
    herr_t close() { // the closing call's status; 0 when nothing was open
        herr_t r = id >= 0 && closer ? closer(id) : 0;
        id = -1;
        return r;
    }
    operator hid_t() const { return id; }
};

// Keeps the process's floating-point environment across a call that may load an HDF5 filter
// plugin: some plugins are built to flush denormal numbers to zero, and loading one switches
// that on for the whole process (a header value of 1e-310 would then read as 0).
struct fp_environment_kept {
    fenv_t env{};
    fp_environment_kept() { (void)fegetenv(&env); }
    fp_environment_kept(const fp_environment_kept &) = delete;
    fp_environment_kept &operator=(const fp_environment_kept &) = delete;
    ~fp_environment_kept() { (void)fesetenv(&env); }
};

// Reads the selected elements of a data set in its native type, applies the user's byte swaps
// and combines the frames into target (one frame of 32-bit values); the read status, or -1.
[[nodiscard]] herr_t my_H5Dread(hid_t dset, hid_t memtype, hid_t memspace, hid_t filespace,
                                hid_t xfer, int32_t *target);

// ---- hdf5_checks.cpp ----
inline constexpr int hdf5_max_rank = H5S_MAX_RANK; // dimensions of a data space, at most
// 1 when the library can be trusted to read the data set (rank, element count and size, chunk
// shape agree); 0 after a message naming it.
[[nodiscard]] int hdf5_dataset_sound(hid_t dset, const char *name);
// 1 when every stored chunk that the selection filespace (H5S_ALL: the whole data set) touches
// and that the library's own deflate filter decodes gives back exactly what the filters before
// it expect; 0 after a message naming the data set. The library copies a whole chunk out of
// a shorter decode, so such a chunk must never reach it.
[[nodiscard]] int hdf5_deflate_chunks_sound(hid_t dset, hid_t filespace, const char *name);
// The chunks of a chunked data set: its rank, and its chunk and data set dimensions.
struct hdf5_chunk_grid {
    int rank = 0;
    hsize_t chunk[hdf5_max_rank] = {}, dims[hdf5_max_rank] = {};
};
// The grid of the chunks of dset, whose creation list is plist: 1, or 0 when it is not chunked
// (or its chunks cannot be had).
[[nodiscard]] int hdf5_chunk_grid_of(hid_t dset, hid_t plist, hdf5_chunk_grid &grid);
// Calls each(offset) for every chunk of the grid that the selection filespace (H5S_ALL: the
// whole data set) reaches into, over the selection's bounding box, the last dimension fastest,
// for as long as each returns 1; the first other value it returns, else 1 (also when nothing is
// selected). -1 when the selection's rank or bounds can not be had: nothing can be told then.
int hdf5_walk_chunks(const hdf5_chunk_grid &grid, hid_t filespace,
                     const std::function<int(const hsize_t *offset)> &each);
// Bytes of one chunk of the data set checked last (0: not chunked); the filters decode no more.
inline uint64_t hdf5_chunk_bytes = 0;
// What each filter of that data set's pipeline must decode a chunk to, exactly: (filter id,
// bytes); 0 bytes where a filter before it changes the size by an amount not known here.
inline std::vector<std::pair<int, uint64_t>> hdf5_filter_output_bytes;
// 1 when the superblock of the HDF5 file open on fd says that a writer holds the file open for
// SWMR writing (it may grow while it is read); else 0.
[[nodiscard]] int hdf5_swmr_writer_holds(int fd);
// Opens an HDF5 file read-only for SWMR reading through the checked file driver; the id.
// A file the library fails to open is refused as damaged with the library's reason, in one
// line (hdf5_driver_refuse_damaged), unless the driver refused it (it has said why), or, with
// name_moved given, the name had nothing behind it when the driver came to open it, or led to
// another file or to none by the time the library followed it after the checked open
// (*name_moved is then true).
[[nodiscard]] hid_t open_hdf5_readonly(const char *path, bool *name_moved = nullptr);
// What the innermost error of a library error stack says went wrong ("truncated file: ...").
[[nodiscard]] std::string hdf5_error_reason(hid_t stack);

// ---- hdf5_sources.cpp ----
// The name the file of obj (a file, data set or other object) was opened by; empty when it has
// none.
[[nodiscard]] std::string hdf5_file_name_of(hid_t obj);
// 1 when the data kept in other files for the selection filespace (H5S_ALL: the whole data set)
// may be read: external raw storage only from regular files inside the HDF5 file's folder that
// hold the stated bytes; virtual sources only from files the checked driver opens (found where
// the library looks), holding their data set, which is sound, keeps no external storage and is
// not the virtual data set again. 0 after a message naming the file.
// The files and data sets of the virtual sources found sound stay open for the read, until
// hdf5_release_sources (or the next check).
[[nodiscard]] int hdf5_other_files_sound(hid_t dset, hid_t filespace, const char *name);
void hdf5_release_sources();
// Releases the kept sources when the scope of a check and its read ends.
struct hdf5_sources_keeper {
    hdf5_sources_keeper() = default;
    hdf5_sources_keeper(const hdf5_sources_keeper &) = delete;
    hdf5_sources_keeper &operator=(const hdf5_sources_keeper &) = delete;
    ~hdf5_sources_keeper() { hdf5_release_sources(); }
};
// H5Dread with the default transfer list, except that external raw storage is read here, from
// descriptors opened and checked here, never by the library's plain open of the names. The
// memory side is H5S_ALL (with filespace H5S_ALL) or a wholly selected space of as many
// elements as filespace selects. The library's status, or -1 after a message.
[[nodiscard]] herr_t hdf5_read_data(hid_t dset, hid_t memtype, hid_t memspace, hid_t filespace,
                                    void *buf);
// The same for the sources of virtual mappings without end, which the library opens when the
// data set's size is first asked for (H5Dget_space) and keeps open: to be called before anything
// asks for it. The size is then asked for while only the files checked here are handed out.
// say_why false: a source refused is not named here (the driver still names a file it refuses,
// once in a run).
[[nodiscard]] int hdf5_endless_sources_sound(hid_t dset, const char *name, bool say_why = true);
// True for a selection without end (a count of H5S_UNLIMITED), as a mapping of a virtual data
// set may have.
[[nodiscard]] bool hdf5_selection_endless(hid_t space);
// A mapping through which a source is kept open for the read: the source data set, the mapping's
// selections in the virtual data set and in the source (as stated: a selection without end
// stays so; -1 where they can not be told), the virtual data set of the mapping (0: the data
// set read; else a virtual source's own number), the source's own number when it is virtual
// itself (else -1), whether a writer holds the source's file, and whether the source is mapped
// whole in a shape other than its own, of fewer elements (the library would take its elements
// in order, not where the mapping places them: the read takes them from the source itself).
struct hdf5_kept_mapping {
    hid_t source = -1, vspace = -1, srcspace = -1;
    int within = -1, self = -1;
    bool held = false, reshaped = false;
};
// The mappings of the sources kept open for the read, those of virtual sources among them, when a
// writer holds the file of any of those sources; else none. Valid until the sources are
// released.
[[nodiscard]] std::vector<hdf5_kept_mapping> hdf5_sources_writers_hold();
// The same whoever holds the files.
[[nodiscard]] std::vector<hdf5_kept_mapping> hdf5_kept_mappings();
// 1 when every source of the virtual data set read, and of its virtual sources, is kept open for
// the read (the read meets every mapping); else 0, also when none are kept.
[[nodiscard]] int hdf5_every_source_kept();

// ---- hdf5_held.cpp ----
// Where one chunk is stored in the file: its address (HADDR_UNDEF where it was not asked for)
// and its size.
struct hdf5_chunk_place {
    haddr_t addr = HADDR_UNDEF;
    hsize_t bytes = 0;
    bool operator==(const hdf5_chunk_place &) const = default;
};
// 1 when the library's listing of the chunks of dset (and its answer by coordinates) can be
// trusted: every chunk index but an extensible array whose axis without end is not the first.
[[nodiscard]] int hdf5_chunk_listing_true(hid_t dset);
// The places of the chunks of grid that the selection filespace (H5S_ALL: the whole data set)
// reaches into, in the walk's order, each looked up as the read looks it up: 1 when every one is
// stored; 0 when one is not, first_missing then the least offset along frame_axis (0 with
// frame_axis -1) of those not stored, else the largest hsize_t; -1 when the library can not say.
// With with_addresses, the addresses too where the library's listing can be trusted and the
// selection reaches a few chunks (at most 8).
[[nodiscard]] int hdf5_chunk_places(hid_t dset, const hdf5_chunk_grid &grid, hid_t filespace,
                                    int frame_axis, std::vector<hdf5_chunk_place> &places,
                                    hsize_t &first_missing, bool with_addresses = false);
// What the storage of a part of a data set in a file a writer holds tells before it is read.
enum : int { HDF5_PART_NOT_STORED = 0, HDF5_PART_WRITTEN = 1, HDF5_PART_VALUES_TELL = 2 };
// A part of the read in progress that only its values can judge: the positions of its values
// in the read's output (a selection of the read's memory space), the frame of the data set read
// that it lies in (from 0), and the element that storage holds where its writer has not
// written: the fill value, or 0 where the writer never fills (size bytes, as the read gives it).
struct hdf5_values_part {
    h5_handle memsel;
    hsize_t frame = 0;
    size_t size = 0;
    unsigned char unwritten[16] = {};
};
// The parts of the read in progress judged on the values it returns (my_H5Dread hands them
// to hdf5_values_read), and the first frame of them found all unwritten (-1: none).
inline std::vector<hdf5_values_part> hdf5_values_parts;
inline int64_t hdf5_unwritten_frame = -1;
// The element unwritten storage of dset holds, as a value of memtype (a native type), into
// unwritten (size bytes): 1; 0 when values can not tell (a type other than integer or float).
[[nodiscard]] int hdf5_unwritten_value(hid_t dset, hid_t memtype, size_t &size,
                                       unsigned char (&unwritten)[16]);
// The values a read returned, laid out as its memory space, elements of element_size bytes
// in the native type, before any swap: the parts of hdf5_values_parts are judged on them.
void hdf5_values_read(const void *values, size_t element_size);
// The selection of frame f of dset along frame_axis (its pixel axes whole, any other axis at
// 0); with frame_axis -1 the whole data set. Unset when it can not be made.
[[nodiscard]] h5_handle hdf5_frame_space(hid_t dset, int frame_axis, hsize_t f);
// The frames of dset a writer has written so far, where its storage tells it for sure, frame
// upto being known not written (or past the extent); -1 where only values could tell: see
// hdf5_held.cpp.
[[nodiscard]] int hdf5_frames_written_before(hid_t dset, int frame_axis, hsize_t upto);
// The one line for frame (from 1) of path not flushed by its writer yet; so_far the frames
// written, -1: not told.
void hdf5_say_frame_not_written(const char *path, int frame, int so_far);
// Before the recorded read of frames first to first + count - 1 of dset (frame_axis -1: the
// whole data set, frame 1), in a file a writer holds or drawn from such files, with file and
// memory selections filespace and memspace (H5S_ALL: the whole data set): 1 when the storage
// of each may hold it, the parts only values can judge put among hdf5_values_parts; -1 after
// the line naming the first whose storage is not there. places: those the reader walked of a
// chunked data set it reads directly (first_missing as hdf5_chunk_places gave it), else null.
[[nodiscard]] int hdf5_held_frames_stored(const char *path, hid_t dset, int frame_axis,
                                          hsize_t first, hsize_t count, hid_t filespace,
                                          hid_t memspace,
                                          const std::vector<hdf5_chunk_place> *places,
                                          hsize_t first_missing);
// After that read, kept: 1 when no part judged on its values read as unwritten storage
// throughout; -1 after the line naming the first frame that did. Forgets the parts either way.
[[nodiscard]] int hdf5_held_values_written(const char *path);
// Before a read of frames first to first + count - 1 of a virtual data set dset (frame_axis -1:
// the whole data set, frame 1), its sources kept open: -1 after the line naming the first frame
// that lies wholly past the end of sources that end there for good (no writer holds them, or
// their extent can not grow), with none of it inside a source's extent; else 1, the parts of
// the frames that lie past such an end put aside: the read gives them the virtual data set's
// fill value (hdf5_short_parts_of), and hdf5_say_short_parts names them after it; what lies
// inside a source that ends short of its rows or columns (or is mapped whole in another shape)
// is taken from the source itself (hdf5_direct_parts_of). The end is found along every axis by
// the mappings' own selections, never by the library's projection. quiet: no line.
[[nodiscard]] int hdf5_frames_past_short_sources(const char *path, hid_t dset, int frame_axis,
                                                 hsize_t first, hsize_t count, bool quiet = false);
// Those parts, as selections of dset's space, when the read in progress is of dset (also when
// it has only parts it takes from sources itself); else null.
[[nodiscard]] const std::vector<h5_handle> *hdf5_short_parts_of(hid_t dset);
// A part of the read in progress that is taken from a source itself, not through the virtual
// data set: what lies inside a source that ends short of its mapping (the library's projection
// through such a mapping reads past its own records of the selections), or of a source mapped
// whole in another shape (the library would place its elements in order). The source, the part
// as a selection of the data set read, and the same elements, in the same order, as a selection
// of the source.
struct hdf5_direct_part {
    hid_t source = -1;
    h5_handle vsel, srcsel;
};
// Those parts when the read in progress is of dset; else null.
[[nodiscard]] const std::vector<hdf5_direct_part> *hdf5_direct_parts_of(hid_t dset);
// After the read: one line for each source whose end the frames read reach past (the frames,
// the pixels and their rows and columns, the source and what it holds). Forgets the parts.
void hdf5_say_short_parts(const char *path);
// 1 when the read in progress of dset gives, through mapping k (as hdf5_kept_mappings lists
// them), only parts past the end of its source: the library is not asked for them, and need
// not open that source; else 0.
[[nodiscard]] int hdf5_mapping_left_out(hid_t dset, size_t k);
void hdf5_forget_short_parts();

// ---- hdf5_listing.cpp ----
// Appends the listing lines of one open object (path from the root, "." for the root) to
// hdf5header; op_data is the walk's state or null. 0 goes on, -1 stops the walk.
herr_t op_func(hid_t obj_id, const char *name, const H5O_info_t *info, void *op_data);
// Empties hdf5header and lists every object of the file, down to groups nested 100 deep; a
// group whose members lie deeper gets a line saying so.
void build_hdf5_listing(hid_t file);
void find_datatype(hid_t type, std::string &text);   // the type word of a stored type
void find_filtertype(hid_t dset, std::string &text); // filter words; sets dectris_kludge
[[nodiscard]] int ismultidim(const char *line);      // "= N x M" after the first '='
// Replaces every word by a replacement no longer than it, in place; the new length.
size_t strrep2(std::string &text, std::string_view word, std::string_view replacement);

// ---- hdf5_lookup.cpp ----
// Geometry from the listing of path: the record's lambda and distance, pixelsize,
// beam_x_pixels, beam_y_pixels and ovf_value, each only when found (or fixed).
void parse_hdf5_header(const char *path, image_record &rec);
// What one listing gives: each value is looked up once (only while its setting is not fixed,
// as find_* do) and kept, so that every read of the file stores its geometry again, whatever
// another file's read wrote since. A new listing starts from a fresh one.
struct hdf5_header_values {
    struct found {
        bool looked = false;
        double value = NOT_SET;
    };
    found wavelength, distance, pixelsize, beam_x, beam_y, overload;
};
void parse_hdf5_header(const char *path, image_record &rec, hdf5_header_values &kept);
// Each: the setting when its _set flag is on, NOT_SET when nothing acceptable is listed; a value
// the quantity cannot have is said (header_value_refused's line, naming path) and passed over.
[[nodiscard]] double find_wavelength_in_hdf5_header(const char *path);    // Angstrom
[[nodiscard]] double find_distance_in_hdf5_header(const char *path);      // mm
[[nodiscard]] double find_pixelsize_in_hdf5_header(const char *path);     // mm
[[nodiscard]] double find_beam_center_x_in_hdf5_header(const char *path); // pixels
[[nodiscard]] double find_beam_center_y_in_hdf5_header(const char *path); // pixels
[[nodiscard]] double find_overload_in_hdf5_header(const char *path);      // counts

// ---- hdf5_choice.cpp ----
enum : int { H5CHOICE_OK = 1, H5CHOICE_NONE = -1, H5CHOICE_KEEP = -2 };
// Opens the data set to read: double-clicked path, pixel mask, the path table, a master
// file's external link, the first image-like line, the first words of the listing. On
// H5CHOICE_KEEP (double-click or mask failed) the caller keeps prev_filename and the listing.
[[nodiscard]] int choose_hdf5_dataset(hid_t file, const char *path, h5_handle &dset);
// Path of the first multi-dimensional non-compound line or opaque-bytes line; empty if none.
std::string find_first_dataset_in_hdf5header();

// ---- hdf5_mask.cpp ----
inline std::vector<float> x_geom_data; // raw pixel positions, metres, row-major: x
inline std::vector<float> y_geom_data; // and y
inline int x_geom_size = 0;        // rows of the geometry ("/x" first dimension)
inline int y_geom_size = 0;        // columns of the geometry
inline std::vector<int32_t> hdf5_pixelmap; // assembled cell -> raw pixel index, or -1
inline int init_hdf5_pixelmap = 0; // a map has been built
inline std::string latest_pixel_mask_file; // mask last asked for; asking again does nothing
inline file_identity latest_pixel_mask_version; // that file as it was when it was asked for
// The map for raw pixels at x, y (rows x cols, metres) and pixel size p (metres; 0: found from
// the positions, and pixelsize set). width and height 0 when no map could be built.
void geom_to_pixelmap(const float *x, const float *y, int rows, int cols, int *width,
                      int *height, double p, std::vector<int32_t> &table);
// The pixel size, mm, of one coordinate array of rows x cols positions in metres.
[[nodiscard]] double find_pixelsize_in_geom(const float *v, int cols, int rows);

// ---- hdf5_filters.cpp ----
// Registers the extra HDF5 filters on the first call (LZ4, bitshuffle, LZF, Zstandard, Blosc);
// each failure is reported and the others still register.
void register_hdf5_filters();
int register_lz4_filter();        // 1, or -1 after its message
int register_bitshuffle_filter(); // 1, or -1 after its message
int register_lzf_filter();        // 1, or -1 after its message
int register_zstd_filter();       // 1, or -1 after its message
int register_blosc_filter();      // 1, or -1 after its message
// Why a filter refused the last chunk it refused (its decoded size), for the line that refuses
// the read (hdf5_sources.cpp); emptied before each read.
inline std::string hdf5_filter_fault;
inline constexpr int BSHUF_LZ4 = 2;  // bitshuffle block codecs (cd_values[4]): LZ4
inline constexpr int BSHUF_ZSTD = 3; // Zstandard
// One chunk of the LZ4 filter (12-byte header, then blocks) decoded into out, which must be
// exactly the chunk's stated size; never reads past in_len nor writes past out_len. 1 or -1.
[[nodiscard]] int lz4_decode_chunk(const uint8_t *in, size_t in_len, uint8_t *out, size_t out_len);
// Decodes one bitshuffle chunk with LZ4 or Zstandard blocks (12-byte header, then blocks) into
// out, which must be exactly the chunk's uncompressed size; never reads past in_len. 1 or -1.
[[nodiscard]] int bitshuffle_decode_chunk(const uint8_t *in, size_t in_len, uint8_t *out,
                                          size_t out_len, size_t elem_size, int block_codec);

// ---- hdf5_validate.cpp ----
// 1 when the structures the library visits on opening and listing an HDF5 file are sound: the
// superblock, groups (B-trees, symbol nodes, local heaps), object headers and their messages,
// chunk indexes; 0 after "damaged HDF5 file: ..." naming the first fault. image holds the
// whole file when it is in memory (size bytes); else the file is read by path.
[[nodiscard]] int hdf5_file_sound(const char *path, const unsigned char *image, size_t size);
// Object header addresses (sorted) of the data sets, in the file the reader opened last (or the
// file found sound last here), whose variable-length elements were all walked to sound global
// heap objects: the only ones whose strings may be read. Emptied by every check and open.
inline std::vector<uint64_t> hdf5_checked_strings;
// The first fault found in a file image, empty when it is sound (for tests).
std::string hdf5_structure_fault(const unsigned char *image, size_t size);
// The first fault of the regular file open on fd (st its status), empty when it is sound;
// checked gets its data sets of walked variable-length elements. Files found sound are
// remembered by identity, size and times, so a file opened again is not walked again.
// With seen, the bytes the check read come back: the driver hands the library those bytes
// wherever it reads there later, so a file rewritten in place since is parsed as it was checked.
// With trace (a file a writer holds, which it rewrites as it appends, and which grows: its end
// is where it ends when a structure is looked for past the end it had), what the walk read
// comes back, to tell after a fault whether it moved under the walk (hdf5_walk_moved).
struct stat;
struct hdf5_read_run { // bytes read at a file offset
    uint64_t offset = 0;
    std::vector<unsigned char> bytes;
};
using hdf5_checked_bytes = std::vector<hdf5_read_run>; // by offset, none overlapping
struct hdf5_walk_trace {
    struct stretch { // read at a file offset, with its digest (hdf5_bytes_digest)
        uint64_t at = 0, bytes = 0, digest = 0;
    };
    std::vector<stretch> reads; // every stretch the walk read
    bool met_end = false;       // it looked past the file's end
    uint64_t size = 0;          // where the file ended for it last
    bool disagreed = false;     // two reads of the same bytes disagreed
};
std::string hdf5_descriptor_fault(int fd, const struct stat &st, std::vector<uint64_t> &checked,
                                  std::shared_ptr<const hdf5_checked_bytes> *seen = nullptr,
                                  hdf5_walk_trace *trace = nullptr);
// True when what the walk traced of the file open on fd moved under it: two reads of the same
// bytes disagreed, a stretch it read holds other bytes now (or is not all there), or it looked
// past the file's end and the file's size is another now. When false, the file as it is now
// holds every byte the walk read, at once: a fault the walk found is the file's.
[[nodiscard]] bool hdf5_walk_moved(const hdf5_walk_trace &trace, int fd);
// A data set access property list for data sets of file whose external links open their
// targets through the checked file driver, also from a file in memory.
[[nodiscard]] hid_t hdf5_checked_link_access(hid_t file);
// The list to open a data set of file to read with: the same (external raw storage is read by
// hdf5_read_data, never by the library).
[[nodiscard]] hid_t hdf5_checked_data_access(hid_t file);

// ---- hdf5_driver.cpp ----
// A file access property list (the caller closes it) whose file driver opens only regular
// files, without waiting, and only those that pass hdf5_descriptor_fault on the descriptor it
// reads from; refusals print "damaged HDF5 file: ..." or "... is not a file". The library hands
// the list on to external-link targets and virtual sources it opens from such a file.
[[nodiscard]] hid_t hdf5_checked_file_access();
// 1 when the open file came through the checked driver; checked (if given) then gets its data
// sets of walked variable-length elements. 0 for any other file.
[[nodiscard]] int hdf5_opened_checked(hid_t file, std::vector<uint64_t> *checked);
// 1 when the open file came through the checked driver, opened for SWMR reading while a
// writer holds it (checked_file::swmr inside the driver): it may grow while it is read.
[[nodiscard]] int hdf5_swmr_file(hid_t file);
// 1 when bytes at the address at (from the file's start) end inside what the library reads of
// the open file: the end its superblock states, or the file's real end in a file a SWMR writer
// holds; also for a file that did not come through the checked driver. Else 0 after
// "damaged HDF5 file: ..." naming the file and the data set dset, once (as the refusals).
[[nodiscard]] int hdf5_stored_inside(hid_t file, uint64_t at, uint64_t bytes, const char *dset);
// How often the library reads a structure of a file a writer holds whose checksum fails; as
// often a file is walked while what the walk read moves under it, and opened while the file
// moves under the open.
inline constexpr int hdf5_held_read_attempts = 10;
inline long hdf5_driver_refusals = 0; // files the checked driver refused, with a message
inline long hdf5_driver_refusals_before_read = 0; // hdf5_driver_refusals when an image's read began
// 1 when the checked driver has refused a file (with its line, or its words kept for a caller's)
// since the image's read began: the read fails, and that line is the one it gives.
[[nodiscard]] inline int hdf5_driver_refused_in_read() {
    return hdf5_driver_refusals != hdf5_driver_refusals_before_read ? 1 : 0;
}
inline int hdf5_driver_open_error = 0; // errno of the last file there that it could not open
inline long hdf5_driver_opens = 0;     // files the checked driver opened and found sound
inline long hdf5_driver_handles_given = 0; // descriptors handed to the library on its asking
inline long hdf5_driver_missing = 0;       // names it was asked to open with no file behind them
// The file of a virtual source, open through the driver and kept open by the caller until the
// read ends, found under the name found_as after nothing was found under the names
// passed_over: 1 with its identity in id, or -1 when it is not such a file (or there is no
// memory).
[[nodiscard]] int hdf5_keep_source_file(hid_t file, const std::string &found_as,
                                        const std::vector<std::string> &passed_over,
                                        file_identity &id);
void hdf5_forget_source_files(); // before the kept files are closed
// While on (the library reading a data set), the driver opens no name: it hands out a kept
// file for a name it was found under and refuses every other file that is there; the library
// does not follow the names of the files it opens through their links.
void hdf5_reading_sources(bool on);
// 1 while the driver has the file open (for the library or for a caller), else 0.
[[nodiscard]] int hdf5_driver_has_open(const file_identity &id);
// Refuses the file at path, which the library could not read for the reason why, as the
// driver refuses a damaged file: "Ryzo: damaged HDF5 file: path: why", once, and counted.
void hdf5_driver_refuse_damaged(const char *path, const char *why);
// Refuses the file at path as one that changed while it was read: "Ryzo: path changed while it
// was read; not read", once, and counted.
void hdf5_driver_refuse_changed(const char *path);
// While on (the library opening a file), the driver keeps what the library reads of the files
// it opens; turning it on or off forgets it. hdf5_driver_open_moved: 1 when a file the library
// closed meanwhile (as it does after a failed open) had moved since the driver opened it: its
// size, modification or change time, or a byte the library read there; else 0.
void hdf5_driver_watch_open(bool on);
[[nodiscard]] int hdf5_driver_open_moved();
// The identity of the file the driver opened for file (an id the library opened through it):
// 1 with it in id, or 0 for a file opened otherwise.
[[nodiscard]] int hdf5_driver_file_identity(hid_t file, file_identity &id);
// The driver names a file it refuses once, however many names the library tries it under,
// until told to forget (at each load and each open of a file by name).
void hdf5_driver_forget_refusals();
// While on, the driver says no refusal itself: it keeps the reason for the first file it refuses
// as the words that follow the file's name ("is not a sound HDF5 file (...)"), for the caller's
// own line. Turning it on or off forgets the kept words.
void hdf5_driver_keep_refusals(bool on);
[[nodiscard]] std::string hdf5_driver_kept_refusal();
// 1 when no file open through the driver has had its bytes changed since it was opened and
// checked: its size and modification time are as they were (one opened for SWMR reading, which a
// writer extends: it is not shorter); 0 after "... changed while it was read; not read" naming
// each other file once. A read that ends with such a file may hold bytes of neither version of
// it. A file whose change time alone moved is left to the record (hdf5_driver_reads_kept).
[[nodiscard]] int hdf5_files_unchanged();
// 1 when a file open through the driver has changed at all since it was opened and checked
// (judged as hdf5_files_unchanged judges, but a move of its change time alone counts too),
// without a word; else 0.
[[nodiscard]] int hdf5_open_file_changed();
// 1 when path no longer leads to the file the driver opened by name last, as it was then: no
// file, another file, or the same file with names removed or added since (its change time moved
// while its contents, mode and owner stayed); else 0.
[[nodiscard]] int hdf5_driver_name_moved(const char *path);
// The record of one read of an image. With on, the driver forgets what it recorded and keeps,
// for every read it makes from a file from now on, where it read, how many bytes and a digest
// of them (of a file a writer holds, data only: the writer rewrites the structures as it
// appends); off stops and forgets.
void hdf5_driver_record_reads(bool on);
enum : int { HDF5_READS_KEPT = 1, HDF5_READ_AGAIN = 0, HDF5_READS_REFUSED = -1 };
// Ends the record and judges it, each file as it is now or was when it closed:
// HDF5_READS_REFUSED after "... changed while it was read; not read" for a file whose bytes
// changed (see hdf5_files_unchanged); HDF5_READ_AGAIN when a file a writer holds, or one whose
// change time moved, no longer holds the bytes the record kept of it (also when the record could
// not be kept), or on the last attempt HDF5_READS_REFUSED after that line naming it; else
// HDF5_READS_KEPT. A file whose change time moved counts as changed for
// hdf5_open_file_changed, so the next read opens it afresh.
[[nodiscard]] int hdf5_driver_reads_kept(bool last);
// Asked where a recorded read fails on bytes that do not decode (a chunk its filter refuses, a
// read the library fails), before the file is called damaged: such bytes may be a rewrite caught
// half done. 1, without a word, when a file the read drew on has changed since (judged as
// hdf5_driver_reads_kept judges, and one whose change time alone moved whatever its bytes): the
// read is then judged as a changed one and made again; 0 when nothing is recorded or nothing
// changed, and the fault is the file's.
[[nodiscard]] int hdf5_driver_fault_from_change();
// 1 when the read under way has failed on a change (hdf5_driver_fault_from_change), until its
// record ends or begins again; else 0.
[[nodiscard]] int hdf5_driver_failed_on_change();
// The digest the record keeps of n bytes at p; and of the size bytes at addr of the file open on
// fd, read a block at a time, into *digest: 1, or 0 when they are not all there. Any one byte
// changed changes it.
[[nodiscard]] uint64_t hdf5_bytes_digest(const unsigned char *p, size_t n);
[[nodiscard]] int hdf5_file_digest(int fd, uint64_t addr, size_t size, uint64_t *digest);
// Tests make a change at a chosen point of a read: with RYZO_TEST_HDF5_STOP naming the point
// in its comma-separated list ("piped": a piped file has been read whole; "1", "2", ...: read
// attempt N of an image is done, before it is judged; "R:N": the same, of the R-th image read
// in the run; "fault": a recorded read has found bytes that do not decode, before it is
// judged; "fault:N": the same, the N-th time in the run; "walk": the file driver has opened a file, before its structures are walked;
// "walked:N": the N-th walk of a file has found a fault, before it is judged; "opened": the
// driver hands a file it opened and checked to the library, before the library reads it;
// "opened:N": the same, the N-th time in the run), the process
// stops itself (SIGSTOP) the first time it gets there, until it is continued. Unset, nothing
// happens.
void hdf5_test_stop(const char *point);
// 1 when a file open through the driver that a writer held when it was opened is held no more
// (the writer has closed it); else 0.
[[nodiscard]] int hdf5_driver_writer_let_go();
