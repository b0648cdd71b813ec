// The HDF5 header listing: one line per object of the open file, made by op_func into hdf5header
// during one depth-first walk over the groups. Groups list their soft and external links, data
// sets their value (scalars and short arrays) or their shape, type and filters. The text is the
// header of an HDF5 file everywhere: Info window, -printheader, geometry look-ups, data-set
// choice. Each group's links are read in one pass, so the cost grows with the file's size.
#include "formats/hdf5/hdf5.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <exception>
#include <memory>
#include <unordered_set>
#include <vector>

namespace {

constexpr hssize_t max_read_points = 1099; // data sets up to this many points are read
constexpr size_t max_value_chars = 1099;   // longest string value kept whole
constexpr size_t max_string_bytes = 1101;  // strings from this size on are only described
constexpr size_t max_path_chars = 1101;    // group paths from this length on are cut
constexpr int max_listing_depth = 100;     // groups inside groups listed; deeper ones are not

// The walk over the file's groups: where it stands and what it has listed.
struct listing_walk {
    std::unordered_set<haddr_t> visited; // objects listed (several hard links list one once)
    std::string path;                    // of the group being walked, from the root; "" there
    int depth = 0;                       // groups in path
    long members = 0;                    // hard links of the group listed last
    bool cut_reported = false;           // the message on groups left out has been printed
};

// Values of a numeric data set: all of up to ten, else the first and last five around a count.
template <class T>
int numeric_value(hid_t dset, hid_t memtype, hssize_t points, const char *fmt, std::string &value) {
    std::vector<T> v(size_t(points > 0 ? points : 1));
    if (hdf5_read_data(dset, memtype, H5S_ALL, H5S_ALL, v.data()) < 0) return -1;
    for (hssize_t i = 0; i < points; i++) {
        if (points > 10 && i == 5) {
            appendf(value, " ...[%lld values]...", static_cast<long long>(points - 10));
            i = points - 5;
        }
        if (i) value += ' ';
        appendf(value, fmt, v[size_t(i)]);
    }
    return 1;
}

// The value of a string data set (rank 0 or 1); -1 when it cannot be read. Strings that may
// not be read are only described when long, else left out.
int string_value(hid_t dset, hid_t stored, hid_t space, hssize_t points, bool may_read,
                 std::string &value) {
    h5_handle memtype(H5Tcopy(H5T_C_S1), H5Tclose);
    (void)H5Tset_cset(memtype, H5Tget_cset(stored)); // the library converts no character set
    htri_t vlen = H5Tis_variable_str(stored);
    herr_t st = vlen > 0 ? H5Tset_size(memtype, H5T_VARIABLE)
                         : H5Tset_size(memtype, H5Tget_size(stored) + 1);
    if (st < 0) say("error: H5Tset_size: %d\n", int(st));
    size_t elem = H5Tget_size(memtype);
    uint64_t total = uint64_t(elem) * uint64_t(points > 0 ? points : 0);
    if (total >= max_string_bytes) {
        appendf(value, "(%d byte string) * %lld", int(elem), static_cast<long long>(points));
        return 1;
    }
    if (points <= 0 || !may_read) return 1;
    if (vlen > 0) {
        std::vector<char *> strings(size_t(points), nullptr);
        if (hdf5_read_data(dset, memtype, H5S_ALL, H5S_ALL, strings.data()) < 0) return -1;
        for (size_t i = 0; i < strings.size(); i++) {
            const char *s = strings[i] ? strings[i] : "";
            size_t len = strlen(s);
            if (i == 0) {
                if (len <= max_value_chars) value = s;
            } else if (len && value.size() + 9 + len <= max_value_chars) {
                value += "AA_RYZO  ";
                value += s;
            }
        }
        H5Dvlen_reclaim(memtype, space, H5P_DEFAULT, strings.data());
    } else {
        std::vector<char> bytes(size_t(total) + 1, 0);
        if (hdf5_read_data(dset, memtype, H5S_ALL, H5S_ALL, bytes.data()) < 0) return -1;
        value = strrep(std::string_view(bytes.data()), "\n", "AA_RYZO  ");
    }
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return 1;
}

// True when the data set's variable-length strings may be read: the structure checks walked
// every one of them to its global heap object. Others are listed without a value.
bool strings_checked(hid_t dset) {
    H5O_info_t info;
    if (H5Oget_info2(dset, &info, H5O_INFO_BASIC) < 0) return false;
    return std::binary_search(hdf5_checked_strings.begin(), hdf5_checked_strings.end(),
                              uint64_t(info.addr));
}

// One data set's line; -1 stops the visit.
int list_dataset(hid_t dset, const char *name) {
    // Asking its size would make the library open such sources: listed without it. Why they
    // are refused is said by the read of the data set, once.
    if (!hdf5_endless_sources_sound(dset, name, false)) {
        appendf(hdf5header, "%s = \n", name);
        return 0;
    }
    h5_handle space(H5Dget_space(dset), H5Sclose);
    if (space < 0) {
        say("error: could not get dataspace for %s\n", name);
        return -1;
    }
    h5_handle stored(H5Dget_type(dset), H5Tclose);
    if (stored < 0) {
        say("error: could not get datatype for %s\n", name);
        return -1;
    }
    h5_handle native(H5Tget_native_type(stored, H5T_DIR_DESCEND), H5Tclose);
    if (native < 0) say("error H5Tget_native_type: %d\n", int(native.id));
    int rank = H5Sget_simple_extent_ndims(space);
    hssize_t points = H5Sget_simple_extent_npoints(space);

    std::string type_word, filters, value;
    if (rank >= 2) {
        find_datatype(stored, type_word);
        find_filtertype(dset, filters);
    }
    // A data set whose layout the library cannot be trusted with is listed, never read.
    // What is read for the listing is read whole, so its deflate chunks are checked whole
    // (a long numeric array is only counted), and so are the other files it keeps data in
    // (a virtual data set reaching past the end of one is not read).
    hdf5_sources_keeper sources;
    const bool sound = hdf5_dataset_sound(dset, name) == 1 &&
                       ((points > max_read_points && H5Tget_class(stored) != H5T_STRING) ||
                        (hdf5_deflate_chunks_sound(dset, H5S_ALL, name) == 1 &&
                         hdf5_other_files_sound(dset, H5S_ALL, name) == 1 &&
                         hdf5_frames_past_short_sources(name, dset, -1, 0, 1, true) == 1 &&
                         !hdf5_short_parts_of(dset)));
    hdf5_forget_short_parts();
    if (native >= 0) {
        int ok = 1;
        bool small = sound && points <= max_read_points, numeric = true;
        H5T_class_t cls = H5Tget_class(native);
        if (cls == H5T_STRING) {
            if (sound)
                ok = string_value(dset, stored, space, points,
                                  H5Tis_variable_str(stored) <= 0 || strings_checked(dset), value);
        } else if (cls == H5T_OPAQUE) {
            if (char *tag = H5Tget_tag(native)) {
                value = tag;
                H5free_memory(tag);
            }
        } else if (H5Tequal(native, H5T_NATIVE_FLOAT) > 0) {
            if (small) ok = numeric_value<float>(dset, H5T_NATIVE_FLOAT, points, "%g", value);
        } else if (H5Tequal(native, H5T_NATIVE_DOUBLE) > 0) {
            if (small) ok = numeric_value<double>(dset, H5T_NATIVE_DOUBLE, points, "%g", value);
        } else if (H5Tequal(native, H5T_NATIVE_INT32) > 0 ||
                   H5Tequal(native, H5T_NATIVE_UINT32) > 0) {
            if (small) ok = numeric_value<int32_t>(dset, H5T_NATIVE_INT32, points, "%d", value);
        } else if (H5Tequal(native, H5T_STD_I16LE) > 0 || H5Tequal(native, H5T_STD_U16LE) > 0) {
            if (small) ok = numeric_value<uint16_t>(dset, H5T_NATIVE_UINT16, points, "%d", value);
        } else if (H5Tequal(native, H5T_STD_I8LE) > 0 || H5Tequal(native, H5T_STD_U8LE) > 0) {
            if (small) ok = numeric_value<uint8_t>(dset, H5T_NATIVE_UINT8, points, "%d", value);
        } else if (H5Tequal(native, H5T_NATIVE_INT64) > 0 ||
                   H5Tequal(native, H5T_NATIVE_UINT64) > 0) {
            if (small) ok = numeric_value<long long>(dset, H5T_NATIVE_LLONG, points, "%lld", value);
        } else {
            numeric = false; // compound and every other class: no value
        }
        if (cls == H5T_STRING || cls == H5T_OPAQUE) numeric = false;
        if (numeric && rank == 1 && points > max_read_points)
            appendf(value, "(%lld values)", static_cast<long long>(points));
        // A value that cannot be read (a filter that is not available) stays empty, and the
        // visit goes on so that the image data set can still be found.
        if (ok < 0) {
            say("error: H5Dread for %s\n", name);
            value.clear();
        }
    }

    if (rank <= 1) {
        appendf(hdf5header, "%s = %s\n", name, value.c_str());
    } else if (rank <= hdf5_max_rank) {
        hsize_t dims[hdf5_max_rank] = {};
        if (H5Sget_simple_extent_dims(space, dims, nullptr) != rank) rank = 0; // no sizes to show
        std::string dim_text;
        for (int i = 0; i < rank; i++)
            appendf(dim_text, i ? " x %llu" : "%llu", static_cast<unsigned long long>(dims[i]));
        if (!filters.empty())
            appendf(hdf5header, "%s = %s, %s, %s\n", name, dim_text.c_str(), type_word.c_str(),
                    filters.c_str());
        else
            appendf(hdf5header, "%s = %s, %s\n", name, dim_text.c_str(), type_word.c_str());
    }
    if (herr_t e = space.close(); e < 0) say("error closing dataspace: %d\n", int(e));
    if (herr_t e = stored.close(); e < 0) say("error closing datatype: %d\n", int(e));
    if (native >= 0)
        if (herr_t e = native.close(); e < 0) say("error closing specific_type: %d\n", int(e));
    return 0;
}

// Calls each(group, name, info) for every link of a group, in one pass over its name index in
// the given order; each returns 0 to go on. An exception thrown by each is carried past the
// library's C frames and thrown again here.
template <class F> herr_t for_each_link(hid_t group, H5_iter_order_t order, F &&each) {
    struct state {
        F *each;
        std::exception_ptr error;
    } st{&each, nullptr};
    auto call = [](hid_t g, const char *name, const H5L_info_t *info, void *data) -> herr_t {
        auto &s = *static_cast<state *>(data);
        try {
            return (*s.each)(g, name, *info);
        } catch (...) {
            s.error = std::current_exception();
            return 1; // a positive status ends the iteration without a library error
        }
    };
    herr_t rc = H5Literate(group, H5_INDEX_NAME, order, nullptr, call, &st);
    if (st.error) std::rethrow_exception(st.error);
    return rc;
}

// One line per soft or external link of a group, in increasing name order.
void link_line(hid_t group, const char *name, const char *link, const H5L_info_t &linfo) {
    std::vector<char> val(linfo.u.val_size + 1, 0);
    if (H5Lget_val(group, link, val.data(), linfo.u.val_size, H5P_DEFAULT) < 0) {
        appendf(hdf5header, "/%s/%s -> ???\n", name, link);
        return;
    }
    if (linfo.type == H5L_TYPE_SOFT) {
        appendf(hdf5header, "/%s/%s -> %s\n", name, link, val.data());
        return;
    }
    const char *file = nullptr, *object = nullptr;
    unsigned flags = 0;
    if (H5Lunpack_elink_val(val.data(), linfo.u.val_size, &flags, &file, &object) < 0 || !file)
        appendf(hdf5header, "/%s/%s -> ???\n", name, link);
    else if (object && *object)
        appendf(hdf5header, "/%s/%s -> %s ( %s )\n", name, link, file, object);
    else
        appendf(hdf5header, "/%s/%s -> %s\n", name, link, file);
}

// A group's line, then one line per soft or external link it holds; its count of hard links.
long list_group(hid_t group, const char *name) {
    size_t len = strlen(name);
    if (len >= max_path_chars)
        appendf(hdf5header, "%.1099s...(string too long)/\n", name);
    else
        appendf(hdf5header, "%s/\n", name);
    // One pass over the links: asking for them one by one by index rebuilds the group's
    // sorted link table on every call, which grows with the square of the group's size.
    long hard_links = 0;
    (void)for_each_link(group, H5_ITER_INC, [&](hid_t g, const char *link, const H5L_info_t &l) {
        if (l.type == H5L_TYPE_HARD) hard_links++;
        if (l.type == H5L_TYPE_SOFT || l.type == H5L_TYPE_EXTERNAL) link_line(g, name, link, l);
        return 0;
    });
    return hard_links;
}

herr_t list_object(hid_t obj, const char *name, const H5O_info_t *info, listing_walk *walk) {
    hdf5header += '/';
    if (name[0] == '.') {
        hdf5header += '\n';
        return 0;
    }
    switch (info->type) {
    case H5O_TYPE_GROUP: {
        const long members = list_group(obj, name);
        if (walk) walk->members = members;
        return 0;
    }
    case H5O_TYPE_DATASET:
        return list_dataset(obj, name);
    case H5O_TYPE_NAMED_DATATYPE:
        appendf(hdf5header, "%s  (Datatype)\n", name);
        return 0;
    default:
        appendf(hdf5header, "%s  (Unknown)\n", name);
        return 0;
    }
}

// ---- the walk over the file's groups ----

// One hard link of a group: its name and the object's address.
struct member {
    std::string name;
    haddr_t addr;
};

int walk_group(hid_t group, listing_walk &walk);

// One member of a group in the walk: an object not listed yet is listed, and a group is then
// walked into, down to max_listing_depth; -1 stops the walk.
int walk_member(hid_t group, const member &m, listing_walk &walk) {
    if (!walk.visited.insert(m.addr).second) return 1; // several hard links: listed once
    // By address: no name lookup per member, and none along the path from the root. A data
    // set is listed through this one opening: its external raw storage is read by
    // hdf5_read_data, which needs no access list of its own.
    h5_handle obj(H5Oopen_by_addr(group, m.addr), H5Oclose);
    H5O_info_t info;
    if (obj < 0 || H5Oget_info2(obj, &info, H5O_INFO_BASIC) < 0) return -1;
    const size_t parent_len = walk.path.size();
    if (parent_len) walk.path += '/';
    walk.path += m.name;
    walk.depth++;
    walk.members = 0;
    int rc = op_func(obj, walk.path.c_str(), &info, &walk) < 0 ? -1 : 1;
    if (info.type == H5O_TYPE_DATASET)
        if (herr_t e = obj.close(); e < 0) say("error closing dataset: %d\n", int(e));
    if (rc == 1 && info.type == H5O_TYPE_GROUP) {
        if (walk.depth < max_listing_depth) {
            rc = walk_group(obj, walk);
        } else if (walk.members > 0) {
            appendf(hdf5header, "/%s/...  (not listed: groups nested deeper than %d)\n",
                    walk.path.c_str(), max_listing_depth);
            if (!walk.cut_reported)
                say("Ryzo: HDF5 objects inside groups nested deeper than %d are not listed.\n",
                    max_listing_depth);
            walk.cut_reported = true;
        }
    }
    walk.depth--;
    walk.path.resize(parent_len);
    return rc;
}

// The members of a group in the library's native order of its name index, each followed by
// its own members (depth first); -1 stops the walk. The links are read in one pass first, so
// that no object is opened while the library walks the group's index.
int walk_group(hid_t group, listing_walk &walk) {
    std::vector<member> members;
    if (for_each_link(group, H5_ITER_NATIVE, [&](hid_t, const char *link, const H5L_info_t &l) {
            if (l.type == H5L_TYPE_HARD) members.push_back({link, l.u.address});
            return 0;
        }) < 0)
        return -1;
    for (const member &m : members)
        if (walk_member(group, m, walk) < 0) return -1;
    return 1;
}

} // namespace

herr_t op_func(hid_t obj_id, const char *name, const H5O_info_t *info, void *op_data) {
    // No exception may cross the library's C frames: memory running out stops the visit.
    try {
        return list_object(obj_id, name, info, static_cast<listing_walk *>(op_data));
    } catch (const std::exception &) {
        say("memory allocation error\n");
        return -1;
    }
}

void build_hdf5_listing(hid_t file) {
    hdf5header.clear();
    hdf5header_exists = true;
    // A stopped walk keeps the listing as far as it got; the reader goes on with it.
    try {
        listing_walk walk;
        h5_handle root(H5Gopen2(file, "/", H5P_DEFAULT), H5Gclose);
        H5O_info_t info;
        if (root >= 0 && H5Oget_info2(root, &info, H5O_INFO_BASIC) >= 0) {
            walk.visited.insert(info.addr);
            if (op_func(root, ".", &info, &walk) == 0) (void)walk_group(root, walk);
        }
    } catch (const std::exception &) {
        say("memory allocation error\n");
    }
    strrep2(hdf5header, "AA_RYZO", "\n");
}

void find_datatype(hid_t type, std::string &text) {
    const struct {
        const char *name;
        hid_t id;
    } table[] = {
        {"H5T_IEEE_F32BE", H5T_IEEE_F32BE},
        {"H5T_IEEE_F32LE", H5T_IEEE_F32LE},
        {"H5T_IEEE_F64BE", H5T_IEEE_F64BE},
        {"H5T_IEEE_F64LE", H5T_IEEE_F64LE},
        {"H5T_STD_I8BE", H5T_STD_I8BE},
        {"H5T_STD_I8LE", H5T_STD_I8LE},
        {"H5T_STD_I16BE", H5T_STD_I16BE},
        {"H5T_STD_I16LE", H5T_STD_I16LE},
        {"H5T_STD_I32BE", H5T_STD_I32BE},
        {"H5T_STD_I32LE", H5T_STD_I32LE},
        {"H5T_STD_I64BE", H5T_STD_I64BE},
        {"H5T_STD_I64LE", H5T_STD_I64LE},
        {"H5T_STD_U8BE", H5T_STD_U8BE},
        {"H5T_STD_U8LE", H5T_STD_U8LE},
        {"H5T_STD_U16BE", H5T_STD_U16BE},
        {"H5T_STD_U16LE", H5T_STD_U16LE},
        {"H5T_STD_U32BE", H5T_STD_U32BE},
        {"H5T_STD_U32LE", H5T_STD_U32LE},
        {"H5T_STD_U64BE", H5T_STD_U64BE},
        {"H5T_STD_U64LE", H5T_STD_U64LE},
        {"H5T_STD_B8BE", H5T_STD_B8BE},
        {"H5T_STD_B8LE", H5T_STD_B8LE},
        {"H5T_STD_B16BE", H5T_STD_B16BE},
        {"H5T_STD_B16LE", H5T_STD_B16LE},
        {"H5T_STD_B32BE", H5T_STD_B32BE},
        {"H5T_STD_B32LE", H5T_STD_B32LE},
        {"H5T_STD_B64BE", H5T_STD_B64BE},
        {"H5T_STD_B64LE", H5T_STD_B64LE},
        {"H5T_NATIVE_CHAR", H5T_NATIVE_SCHAR},
        {"H5T_NATIVE_UCHAR", H5T_NATIVE_UCHAR},
        {"H5T_NATIVE_SHORT", H5T_NATIVE_SHORT},
        {"H5T_NATIVE_USHORT", H5T_NATIVE_USHORT},
        {"H5T_NATIVE_INT", H5T_NATIVE_INT},
        {"H5T_NATIVE_UINT", H5T_NATIVE_UINT},
        {"H5T_NATIVE_LONG", H5T_NATIVE_LONG},
        {"H5T_NATIVE_ULONG", H5T_NATIVE_ULONG},
        {"H5T_NATIVE_LLONG", H5T_NATIVE_LLONG},
        {"H5T_NATIVE_ULLONG", H5T_NATIVE_ULLONG},
        {"H5T_NATIVE_FLOAT", H5T_NATIVE_FLOAT},
        {"H5T_NATIVE_DOUBLE", H5T_NATIVE_DOUBLE},
        {"H5T_NATIVE_LDOUBLE", H5T_NATIVE_LDOUBLE},
        {"H5T_NATIVE_B8", H5T_NATIVE_B8},
        {"H5T_NATIVE_B16", H5T_NATIVE_B16},
        {"H5T_NATIVE_B32", H5T_NATIVE_B32},
        {"H5T_NATIVE_B64", H5T_NATIVE_B64},
        {"H5T_NATIVE_OPAQUE", H5T_NATIVE_OPAQUE},
        {"H5T_NATIVE_HADDR", H5T_NATIVE_HADDR},
        {"H5T_NATIVE_HSIZE", H5T_NATIVE_HSIZE},
        {"H5T_NATIVE_HSSIZE", H5T_NATIVE_HSSIZE},
        {"H5T_NATIVE_HERR", H5T_NATIVE_HERR},
        {"H5T_NATIVE_HBOOL", H5T_NATIVE_HBOOL},
    };
    for (const auto &t : table) {
        if (H5Tequal(type, t.id) > 0) {
            text = t.name;
            return;
        }
    }
    text = H5Tget_class(type) == H5T_COMPOUND ? "H5T_COMPOUND" : "UNKNOWN";
}

void find_filtertype(hid_t dset, std::string &text) {
    text.clear();
    h5_handle plist(H5Dget_create_plist(dset), H5Pclose);
    if (plist < 0) return;
    int n = H5Pget_nfilters(plist);
    for (int i = 0; i < n; i++) {
        unsigned flags = 0, config = 0;
        size_t nvalues = 0;
        char name[128] = {};
        H5Z_filter_t id = H5Pget_filter2(plist, unsigned(i), &flags, &nvalues, nullptr, sizeof name,
                                         name, &config);
        const char *word = name;
        switch (id) {
        case 1:
            word = "H5Z_FILTER_DEFLATE";
            break;
        case 2:
            word = "H5Z_FILTER_SHUFFLE";
            break;
        case 3:
            word = "H5Z_FILTER_FLETCHER32";
            break;
        case 4:
            word = "H5Z_FILTER_SZIP";
            break;
        case 5:
            word = "H5Z_FILTER_NBIT";
            break;
        case 6:
            word = "H5Z_FILTER_SCALEOFFSET";
            break;
        case 305:
            word = "H5Z_FILTER_LZO";
            break;
        case 307:
            word = "H5Z_FILTER_BZIP2";
            break;
        case 32000:
            word = "H5Z_FILTER_LZF";
            break;
        case 32001:
            word = "H5Z_FILTER_BLOSC";
            break;
        case 32002:
            word = "H5Z_FILTER_MAFISC";
            break;
        case 32003:
            word = "H5Z_FILTER_SNAPPY";
            break;
        case 32004:
            word = "H5Z_FILTER_LZ4";
            dectris_kludge = 1;
            break;
        case 32005:
            word = "H5Z_FILTER_APAX";
            break;
        case 32006:
            word = "H5Z_FILTER_CBF";
            break;
        case 32007:
            word = "H5Z_FILTER_JPEG-XR";
            break;
        case 32008:
            word = "H5Z_FILTER_BITSHUFFLE";
            dectris_kludge = 1;
            break;
        default:
            break;
        }
        if (i) text += ", ";
        text += word;
    }
}

int ismultidim(const char *line) {
    const char *eq = strchr(line, '=');
    if (!eq) return 0;
    int a = 0, b = 0;
    // Seven items must match: =, blanks, number, blanks, x, blanks, number. The second number
    // is stored only when everything before it matched.
    return sscanf(eq, "%*[=]%*[ ]%d%*[ ]%*[x]%*[ ]%d", &a, &b) == 2 ? 1 : 0;
}

size_t strrep2(std::string &text, std::string_view word, std::string_view replacement) {
    if (word.empty() || replacement.size() > word.size()) return text.size();
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    for (size_t hit; (hit = text.find(word, pos)) != std::string::npos; pos = hit + word.size()) {
        out.append(text, pos, hit - pos);
        out += replacement;
    }
    if (pos == 0) return text.size();
    out.append(text, pos, std::string::npos);
    text.swap(out);
    return text.size();
}

void show_hdf5_header2() { show_hdf5_listing(1); }
