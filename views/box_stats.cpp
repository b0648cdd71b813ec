// The Statistics window's box statistics: count, average, standard deviation, minimum and
// maximum of the values in a box, pixels outside the image left out.
#include "views/views.hpp"

#include <algorithm>
#include <cmath>

box_statistics box_stats(const int32_t *values, int w, int h, int x0, int y0, int bw, int bh,
                         int positive_only) {
    box_statistics s;
    if (!values || bw < 1 || bh < 1) return s;
    const int xa = std::max(x0, 0), ya = std::max(y0, 0);
    const int xb = static_cast<int>(std::min<int64_t>(int64_t{x0} + bw, w));
    const int yb = static_cast<int>(std::min<int64_t>(int64_t{y0} + bh, h));
    double sum = 0, squares = 0, largest = -1e9, smallest = 1e9;
    int64_t n = 0;
    for (int y = ya; y < yb; y++) {
        const int32_t *row = values + static_cast<int64_t>(y) * w;
        for (int x = xa; x < xb; x++) {
            const double v = row[x];
            if (positive_only && v <= 0) continue;
            n++;
            sum += v;
            squares += v * v;
            largest = std::max(largest, v);
            smallest = std::min(smallest, v);
        }
    }
    if (n == 0) return s;
    s.count = n;
    s.minimum = smallest;
    s.maximum = largest;
    s.average = sum / n;
    // Rounding can leave a constant box a hair below zero: its deviation is 0, not NaN.
    if (n > 1) s.sdev = std::sqrt(std::max((squares - sum * (sum / n)) / (n - 1), 0.0));
    return s;
}
