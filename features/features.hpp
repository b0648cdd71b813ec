// Rings, spots and background: for now the peak search with its peak files and the digital
// circles and point generators it uses.
#pragma once

#include "core/core.hpp"

// ---- peaksearch.cpp -------------------------------------------------------------------------

// Runs the peak search on the 32-bit image and writes peaks.file (and, with peaks_ryz,
// peaks.ryz) into the current directory. Returns the number of records considered for
// writing (max_spots when 0 < max_spots < records, else all records, rejected ones
// included), or 0 after a failure.
int dps_peaksearch(const int32_t *data, int width, int height, int max_spots, int spacing,
                   double min_isigma);
