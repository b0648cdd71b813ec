// Per-detector corrections from HDF5: the pixel mask read from an image file (one byte per
// pixel, applied by the display), and the pixel map that assembles a multi-panel image from the
// raw pixels, built from a geometry file whose "/x" and "/y" give every raw pixel's position in
// metres.
#include "formats/hdf5/hdf5.hpp"

#include <cmath>
#include <cstring>

namespace {

constexpr double max_map_cells = 4e8; // assembled images above this are refused
constexpr uint64_t max_geom_points = uint64_t(1) << 28;

// Nearest integer of v (ties to even) when it fits an int; false for NaN or far values.
bool nearest(double v, int &out) {
    double r = std::nearbyint(v);
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return false;
    out = int(r);
    return true;
}

// Reads one rank-2 float data set of the geometry file; ends the run when it is missing or
// of another shape than expected (rows and cols 0: any rank-2 shape).
void read_geometry_array(hid_t file, const char *name, std::vector<float> &data, int &rows,
                         int &cols) {
    h5_handle access(hdf5_checked_data_access(file), H5Pclose);
    h5_handle d(H5Dopen2(file, name, access >= 0 ? hid_t(access) : H5P_DEFAULT), H5Dclose);
    h5_handle space(d >= 0 && hdf5_endless_sources_sound(d, name) ? H5Dget_space(d) : -1, H5Sclose);
    hsize_t dims[2] = {0, 0};
    bool ok = space >= 0 && hdf5_dataset_sound(d, name) && H5Sget_simple_extent_ndims(space) == 2 &&
              H5Sget_simple_extent_dims(space, dims, nullptr) == 2 && dims[0] >= 1 &&
              dims[1] >= 1 && dims[0] * dims[1] <= max_geom_points &&
              (rows == 0 || (dims[0] == hsize_t(rows) && dims[1] == hsize_t(cols)));
    if (ok) {
        rows = int(dims[0]);
        cols = int(dims[1]);
        data.assign(size_t(dims[0] * dims[1]), 0.0f);
        hdf5_sources_keeper sources;
        ok = hdf5_deflate_chunks_sound(d, H5S_ALL, name) &&
             hdf5_other_files_sound(d, H5S_ALL, name) &&
             hdf5_read_data(d, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, data.data()) >= 0;
    }
    if (!ok) {
        say("Ryzo: can not open HDF5 dataset %s\n", name);
        end_run(255);
    }
}

// Mean and 5 sigma of the distances strictly between lo and hi; false when there are none.
bool mean_within(const std::vector<double> &d, double lo, double hi, double &mean, double &tol) {
    double sum = 0, sum2 = 0;
    size_t n = 0;
    for (double v : d)
        if (v > lo && v < hi) sum += v, sum2 += v * v, n++;
    if (n == 0) return false;
    mean = sum / double(n);
    double var = n >= 2 ? (sum2 - double(n) * mean * mean) / double(n - 1) : 0;
    tol = var > 0 ? 5 * std::sqrt(var) : 0;
    return true;
}

bool mean_near(const std::vector<double> &d, double centre, double tol, double &mean) {
    double sum = 0;
    size_t n = 0;
    for (double v : d)
        if (std::fabs(v - centre) < tol) sum += v, n++;
    if (n == 0) return false;
    mean = sum / double(n);
    return true;
}

double nearer_to_tenth(double a, double b) {
    return std::fabs(a - 0.1) <= std::fabs(b - 0.1) ? a : b;
}

} // namespace

double find_pixelsize_in_geom(const float *v, int cols, int rows) {
    const size_t n = size_t(rows) * size_t(cols);
    double vmin = 1e300, vmax = -1e300;
    for (size_t j = 0; j < n; j++)
        vmin = std::min(vmin, double(v[j])), vmax = std::max(vmax, double(v[j]));
    std::vector<int> hrow(1000, 0), hcol(1000, 0);
    std::vector<double> drow, dcol; // neighbour distances in mm
    if (rows >= 2 && cols >= 2) {
        drow.reserve(size_t(rows - 1) * size_t(cols - 1));
        dcol.reserve(drow.capacity());
    }
    for (int r = 0; r + 1 < rows; r++) {
        for (int c = 0; c + 1 < cols; c++) {
            size_t j = size_t(r) * cols + c;
            double a = std::fabs(double(v[j]) - v[j + 1]),
                   b = std::fabs(double(v[j]) - v[j + cols]);
            drow.push_back(a * 1000);
            dcol.push_back(b * 1000);
            double ba = a * 1000 / 0.001 + 0.5, bb = b * 1000 / 0.001 + 0.5;
            if (std::isfinite(ba) && ba < 1000) hrow[size_t(ba)]++;
            if (std::isfinite(bb) && bb < 1000) hcol[size_t(bb)]++;
        }
    }
    auto peak = [](const std::vector<int> &h) {
        int best = 5;
        for (int i = 6; i < 1000; i++)
            if (h[size_t(i)] > h[size_t(best)]) best = i;
        return best;
    };
    int pr = peak(hrow), pc = peak(hcol);
    if (pr == 5 && pc == 5) return std::fabs(vmax - vmin) * 1000 / cols;
    double a = pr * 0.001, b = pc * 0.001;
    if (rows >= 2 && cols >= 2) {
        for (int pass = 0; pass < 2; pass++) {
            double ta = 0, tb = 0, m;
            if (mean_within(drow, 0.1 * a, 10 * a, m, ta)) a = m;
            if (mean_within(dcol, 0.1 * b, 10 * b, m, tb)) b = m;
            if (mean_near(drow, a, ta, m)) a = m;
            if (mean_near(dcol, b, tb, m)) b = m;
        }
    }
    if (a + b != 0 && std::fabs(a - b) / (a + b) < 0.5) return (a + b) / 2;
    return nearer_to_tenth(a, b);
}

void geom_to_pixelmap(const float *x, const float *y, int rows, int cols, int *width, int *height,
                      double p, std::vector<int32_t> &table) {
    *width = *height = 0;
    table.clear();
    const size_t n = size_t(rows) * size_t(cols);
    double xmin = 10000, xmax = -10000, ymin = 10000, ymax = -10000;
    for (size_t j = 0; j < n; j++) {
        xmin = std::min(xmin, double(x[j])), xmax = std::max(xmax, double(x[j]));
        ymin = std::min(ymin, double(y[j])), ymax = std::max(ymax, double(y[j]));
    }
    if (p == 0) {
        double px = find_pixelsize_in_geom(x, cols, rows),
               py = find_pixelsize_in_geom(y, cols, rows);
        double mm = px + py != 0 && std::fabs(px - py) / (px + py) < 0.5 ? (px + py) / 2
                                                                         : nearer_to_tenth(px, py);
        if (mm == 0 || !std::isfinite(mm)) mm = 0.1;
        pixelsize = mm;
        say("Setting pixelsize to %f\n", mm);
        p = mm / 1000;
    }
    // Sizes in double first: a far-flung or NaN geometry must not overflow an int.
    double w = std::nearbyint(xmax / p) - std::nearbyint(xmin / p) + 1;
    double h = std::nearbyint(ymax / p) - std::nearbyint(ymin / p) + 1;
    if (!std::isfinite(w) || !std::isfinite(h) || w * h > max_map_cells || w > 2147483647.0 ||
        h > 2147483647.0) {
        say("Transformed image too large: %d x %d\n",
            std::isfinite(w) && std::fabs(w) < 2147483647.0 ? int(w) : -1,
            std::isfinite(h) && std::fabs(h) < 2147483647.0 ? int(h) : -1);
        return;
    }
    if (w < 1 || h < 1) return; // no positions: no image
    const int W = int(w), H = int(h);
    try {
        table.assign(size_t(W) * size_t(H), -1);
    } catch (const std::bad_alloc &) {
        say("Memory allocation error.\n");
        return;
    }
    *width = W;
    *height = H;
    auto cell = [&](double fx, double fy, int32_t j, bool only_empty) {
        int ix, iy;
        if (!nearest((fx - xmin) / p, ix) || !nearest((fy - ymin) / p, iy)) return;
        if (ix < 0 || ix > W - 1 || iy < 0 || iy > H - 1) return;
        int32_t &t = table[size_t(iy) * size_t(W) + size_t(ix)];
        if (!only_empty || t == -1) t = j;
    };
    for (size_t j = 0; j < n; j++)
        cell(x[j], y[j], int32_t(j), false);
    if (rows < 2) return;
    const double gap = 2 * p;
    for (int r = 0; r + 1 < rows; r++) {
        for (int c = 0; c + 1 < cols; c++) {
            size_t j = size_t(r) * cols + c;
            double xm = (double(x[j]) + x[j + 1]) / 2, ym = (double(y[j]) + y[j + 1]) / 2;
            bool xclose = std::fabs(double(x[j]) - x[j + 1]) < gap;
            if (xclose) cell(xm, y[j], int32_t(j), true);
            if (std::fabs(double(y[j]) - y[j + 1]) < gap) {
                cell(x[j], ym, int32_t(j), true);
                if (xclose) cell(xm, ym, int32_t(j), true);
            }
        }
    }
}

void read_geometry_file(const char *name) {
    h5_handle file(open_hdf5_readonly(name), H5Fclose);
    if (file < 0) {
        say("Ryzo: can not open HDF5 file %s.\n", name);
        end_run(255);
    }
    int rows = 0, cols = 0;
    read_geometry_array(file, "/x", x_geom_data, rows, cols);
    read_geometry_array(file, "/y", y_geom_data, rows, cols); // must have the shape of "/x"
    x_geom_size = rows;
    y_geom_size = cols;
    init_hdf5_pixelmap = 0;
}

void load_pixel_mask_file(const char *name) {
    if (!name || !*name || strcmp(pixel_mask_file, "NULL") != 0) return;
    // The same name asked again is read again only when it leads to another file than the one
    // its mask was read from, or to that file written again since (a new series under the
    // name): the mask belongs to the file, not to its name.
    file_identity version;
    if (identity_of_path(name, version) < 0) version = {};
    if (latest_pixel_mask_file == name && version == latest_pixel_mask_version) return;
    latest_pixel_mask_file = name;
    latest_pixel_mask_version = version;
    // The mask goes into a record of its own, so that a failed image load after it cannot
    // leave the mask on display; mask codes are never scaled.
    static image_record mask_record;
    const int old_standalone = standalone, old_ioffset = ioffset;
    const double old_fscale = fscale;
    use_pixel_mask = 2;
    standalone = 1;
    fscale = 1.0;
    ioffset = 0;
    int rc = load_data_real(name, mask_record);
    standalone = old_standalone;
    fscale = old_fscale;
    ioffset = old_ioffset;
    if (rc < 0 || data_format != FMT_HDF5) { // only an HDF5 data set is a mask
        use_pixel_mask = 0;
        say("Error reading pixel mask file %s\n", name);
        return;
    }
    use_pixel_mask = 1;
    pixel_mask_nx = mask_record.total_pixels_x;
    pixel_mask_ny = mask_record.total_pixels_y;
    if (verbose) {
        say("pixel_mask file %d x %d pixels\n", pixel_mask_nx, pixel_mask_ny);
    }
    const size_t n = size_t(pixel_mask_nx) * size_t(pixel_mask_ny);
    try {
        pixel_mask_ucdata.assign(n, 0);
    } catch (const std::bad_alloc &) {
        say("Error allocating memory for pixel mask\n");
        use_pixel_mask = 0;
        return;
    }
    for (size_t i = 0; i < n && i < mask_record.idata.size(); i++)
        pixel_mask_ucdata[i] = static_cast<unsigned char>(mask_record.idata[i] & 0xFF);
}
