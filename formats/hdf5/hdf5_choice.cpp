// Which data set of an HDF5 file holds the image: decided on the listing text hdf5header, not
// on the object tree. In order: the data set double-clicked in the Info window, the pixel mask
// while one is loaded, the path table hdf5_groups_to_try, a master file's first external link,
// the first image-like listing line, the first words of the listing.
#include "formats/hdf5/hdf5.hpp"

#include <cstring>

namespace {

// External links on the way lead only into files that pass the structure checks. A failed
// open prints the library's error stack, unless quiet (the caller says it) or the checked
// driver refused a file on the way (it has said why); refused then says which.
hid_t open_dataset(hid_t file, const std::string &path, bool quiet = false,
                   bool *refused = nullptr) {
    if (refused) *refused = false;
    if (path.empty()) return -1;
    h5_handle access(hdf5_checked_data_access(file), H5Pclose);
    const long refusals = hdf5_driver_refusals;
    hid_t id = -1;
    h5_handle stack;
    H5E_BEGIN_TRY {
        id = H5Dopen2(file, path.c_str(), access >= 0 ? hid_t(access) : H5P_DEFAULT);
        if (id < 0 && !quiet) stack = h5_handle(H5Eget_current_stack(), H5Eclose_stack);
    }
    H5E_END_TRY;
    if (id >= 0) return id;
    if (refused) *refused = hdf5_driver_refusals != refusals;
    if (stack >= 0 && hdf5_driver_refusals == refusals) (void)H5Eprint2(stack, stderr);
    return -1;
}

std::string cut_at(const std::string &text, const char *stop) {
    size_t p = text.find(stop);
    return p == std::string::npos ? text : text.substr(0, p);
}

// Lines are examined through their first 1023 characters, as the listing's readers always did.
std::string line_at(const std::string &text, size_t start) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    return text.substr(start, std::min<size_t>(end - start, 1023));
}

// Takes id as the chosen data set; whether it is one.
bool take(h5_handle &dset, hid_t id) {
    dset = h5_handle(id, H5Dclose);
    return id >= 0;
}

// Opens the data set double-clicked in the Info window, or keeps the image. A line that names
// no data set that opens (a group, a link that leads nowhere) is said in one line, with no
// read error after it, and forgotten, so that later reads choose as before it was picked.
int open_picked_dataset(hid_t file, h5_handle &dset) {
    std::string filters;
    const std::string picked = cut_at(hdf5_picked_dataset, " ->");
    say("Trying to open Dataset %s\n", hdf5_picked_dataset.c_str());
    bool refused = false; // a file on the way refused: the driver has said why
    if (!take(dset, open_dataset(file, picked, true, &refused))) {
        if (!refused)
            say("Ryzo: %s is not a data set that can be read; the image stays\n", picked.c_str());
        failure_said_whole = 1;
        hdf5_picked_dataset.clear();
        return H5CHOICE_KEEP;
    }
    find_filtertype(dset, filters);
    return H5CHOICE_OK;
}

// Opens the pixel mask, or keeps the image.
int open_pixel_mask(hid_t file, h5_handle &dset) {
    const char *ele = "/entry/instrument/ELE_D0/pixel_mask";
    if (hdf5header.find(pixel_mask_dataset) == std::string::npos &&
        hdf5header.find(ele) != std::string::npos)
        snprintf(pixel_mask_dataset, sizeof pixel_mask_dataset, "%s", ele);
    std::string mask = pixel_mask_dataset;
    if (!take(dset, open_dataset(file, mask, true)) && mask == default_pixel_mask_dataset) {
        mask = "/mask";
        take(dset, open_dataset(file, mask, true));
    }
    if (dset < 0) {
        say("Ryzo: can not open HDF5 pixel mask.\n");
        return H5CHOICE_KEEP;
    }
    say("Found Dataset %s\n", mask.c_str());
    return H5CHOICE_OK;
}

// The last link to the image that could not be followed, and whether the driver has named
// the file behind it, and why, on any attempt at that link.
struct failed_link {
    std::string link;
    bool said = false;
};

// Notes that link could not be followed; refused: the driver has named the file behind it.
void note_failed_link(failed_link &missing, const std::string &link, bool refused) {
    if (link != missing.link) missing.said = false;
    missing.link = link;
    missing.said = missing.said || refused;
}

// Opens the first data set of the table of usual paths that the listing holds.
bool open_from_path_table(hid_t file, bool listed, h5_handle &dset, failed_link &missing) {
    for (int i = 0; i < HDF5_GROUPS; i++) {
        if (i > 0 && skip_redraw_hdf5_header == 1) break;
        // Slot 0 is the data set picked in the Info window, stored apart at its own length.
        std::string slot = i == 0 ? hdf5_picked_dataset : std::string(hdf5_groups_to_try[i]);
        if (i == 0 && !slot.empty()) {
            std::string word = cut_at(slot, " ");
            if (hdf5header.find(word) != std::string::npos) {
                say("Found Dataset %s\n", slot.c_str());
                if (take(dset, open_dataset(file, word))) return true;
            }
        }
        if (slot.empty()) continue;
        if (verbose) say("Looking for Dataset: %s\n", slot.c_str());
        if (i < 2 && debug) {
            if (take(dset, open_dataset(file, slot))) {
                say("Found Dataset %s\n", slot.c_str());
                return true;
            }
            continue;
        }
        const bool link_line = listed && hdf5header.find("\n" + slot + " ->") != std::string::npos;
        if (listed && (hdf5header.find("\n" + slot + " =") != std::string::npos || link_line)) {
            say("Found Dataset %s\n", slot.c_str());
            bool refused = false;
            // A link that fails is named later, in one line.
            if (take(dset, open_dataset(file, slot, link_line, &refused))) return true;
            if (link_line) note_failed_link(missing, slot, refused);
        }
    }
    return false;
}

// A master file (by its name): opens its first link to another HDF5 file.
bool open_master_link(hid_t file, const char *path, bool listed, h5_handle &dset,
                      failed_link &missing) {
    std::string base = path;
    strbase(base.data());
    base.resize(strlen(base.c_str()));
    if (!listed || base.find("master") == std::string::npos) return false;
    size_t hit = hdf5header.find(".h5");
    if (hit == std::string::npos) return false;
    size_t start = hdf5header.rfind('\n', hit);
    start = start == std::string::npos ? 0 : start + 1;
    std::string link = cut_at(line_at(hdf5header, start), " ");
    say("Trying to open dataset: %s\n", link.c_str());
    bool refused = false;
    if (take(dset, open_dataset(file, link, true, &refused))) {
        std::string filters;
        find_filtertype(dset, filters);
        return true;
    }
    note_failed_link(missing, link, refused);
    return false;
}

// Opens the first image-like data set of the listing, else the one its first words name; tried
// says whether an image-like data set was there to try (or a file on the way was refused). The
// first words that name no data set (a group, whose listing line ends in a slash, or anything else
// that does not open) are no image: nothing to report of them.
bool open_first_listed(hid_t file, bool listed, h5_handle &dset, bool &tried) {
    std::string first = find_first_dataset_in_hdf5header();
    tried = !first.empty();
    if (tried) {
        say("Trying to Open dataset: %s\n", first.c_str());
        if (take(dset, open_dataset(file, first))) return true;
    }
    if (listed) {
        char w1[1024] = {}, w2[1024] = {};
        if (sscanf(hdf5header.c_str(), "%1023s %1023s", w1, w2) >= 1) {
            std::string word = strcmp(w1, "/") == 0 ? w2 : w1;
            bool refused = false; // a file on the way refused: the driver has said why
            if (!word.empty() && word.back() != '/' &&
                take(dset, open_dataset(file, word, true, &refused)))
                return true;
            tried = tried || refused;
        }
    }
    return false;
}

} // namespace

std::string find_first_dataset_in_hdf5header() {
    if (!hdf5header_exists) return {};
    for (size_t pos = 0; pos < hdf5header.size();) {
        std::string line = line_at(hdf5header, pos);
        bool multi = ismultidim(line.c_str());
        if ((multi && line.find("H5T_COMPOUND") == std::string::npos) ||
            (!multi && line.find("stream of opaque bytes") != std::string::npos))
            return cut_at(line, " =");
        size_t next = hdf5header.find('\n', pos);
        if (next == std::string::npos) break;
        pos = next + 1;
    }
    return {};
}

int choose_hdf5_dataset(hid_t file, const char *path, h5_handle &dset) {
    const bool listed = hdf5header_exists;

    // Double-click in the Info window: that path or nothing.
    if (hdf5_doubleclick == 1 && !hdf5_picked_dataset.empty() && use_pixel_mask != 2)
        return open_picked_dataset(file, dset);

    // The pixel mask while a mask is loaded.
    if (use_pixel_mask == 2) return open_pixel_mask(file, dset);

    failed_link missing;
    if (open_from_path_table(file, listed, dset, missing)) return H5CHOICE_OK;
    if (open_master_link(file, path, listed, dset, missing)) return H5CHOICE_OK;

    // The image lives behind a link that leads nowhere (a master file without its data
    // file): any other data set of the file is not the image. A data file that is there but
    // refused has been named, with the reason, by the driver.
    if (!missing.link.empty()) {
        if (!missing.said)
            say("Ryzo: the image %s of %s can not be opened: its data file is missing or "
                "unreadable.\n",
                missing.link.c_str(), path);
        return H5CHOICE_NONE;
    }

    bool tried = false;
    if (open_first_listed(file, listed, dset, tried)) return H5CHOICE_OK;
    if (tried)
        say("Ryzo: can not open HDF5 dataset.\n");
    else
        say("Ryzo: HDF5 file %s holds no image; not read\n", path);
    return H5CHOICE_NONE;
}
