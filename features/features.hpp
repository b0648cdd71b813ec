// Rings, spots and background: for now the peak search with its peak files and the digital
// circles and point generators it uses.
#pragma once

#include "core/core.hpp"
