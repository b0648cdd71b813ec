// Frame combination: converts HDF5 image values of any numeric element type into the 32-bit
// image and sums or averages consecutive frames, with optional scale and offset.
#pragma once

#include "core/core.hpp"
