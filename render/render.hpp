// Rendering and image output: histogram and automatic contrast, colour maps, value-to-pixel
// mapping, display buffers, zoom-out filter choice and the picture and image writers.
#pragma once

#include "core/core.hpp"
