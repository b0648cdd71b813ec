// Detector file formats: every reader other than SMV and raw binary. Each reader continues
// after the bytes the loader's input_stream already holds (unless it says it opens the file
// again by name), fills the image record, the geometry settings whose _set flag is 0 and the
// header text, and on failure has printed its own message before it returns -1.
#pragma once

#include "core/core.hpp"
#include "formats/reader.hpp"
