// Zoom-out reduction filters: box filters that keep overloads and detector gaps visible, and
// the peak-preserving weak-data filters with their local statistics grid.
#pragma once

#include "core/core.hpp"
