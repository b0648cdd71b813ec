// The peak records both searches fill and the small pieces they share: pixel reads, rejecting
// a record, and the width of the vectorised loops' lanes. Used by peaksearch.cpp and
// peaksearch_slow.cpp.
#pragma once

#include "features/features.hpp"

#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

namespace peak_records {

inline constexpr int PEAK_ROOM_STEP = 8192; // records are allocated and grown in these steps

inline int32_t pixel(const int32_t *data, int width, int x, int y) {
    return data[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
}

inline void reject(dps_peak &p) {
    p.y = PEAK_REJECTED;
    p.x = PEAK_REJECTED;
    p.isigma = PEAK_REJECTED;
}

// Drops the records of the previous search and makes room for the first 8192 of this one.
inline int start_peak_records() {
    try {
        std::vector<dps_peak>().swap(dps_peaks);
        dps_peaks.reserve(PEAK_ROOM_STEP);
    } catch (const std::bad_alloc &) {
        say("error: not enough memory for dps_peaksearch.\n");
        return -1;
    }
    return 1;
}

// Appends a record, growing the room by 8192 when it is full.
inline int add_peak_record(const dps_peak &p) {
    if (dps_peaks.size() == dps_peaks.capacity()) {
        try {
            dps_peaks.reserve(dps_peaks.capacity() + PEAK_ROOM_STEP);
        } catch (const std::bad_alloc &) {
            say("error: not enough memory for dps_peaksearch (%d spots).\n",
                static_cast<int>(dps_peaks.size()));
            return -1;
        }
    }
    dps_peaks.push_back(p);
    return 1;
}

// Fixed-size lanes of columns: the compiler cannot prove that the output does not overlap the
// image, so a plain loop over the row stays scalar; a small local array of lanes does not
// alias anything and vectorises, also without run-time overlap checks.
inline constexpr int LANES = 16;

} // namespace peak_records
