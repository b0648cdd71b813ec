// The caption bitmaps; drawn by tools/make_captions (see there), not by hand.
#include "windows/windows.hpp"

const label_bitmap label_bitmaps[] = {{"", 0, 0, nullptr, 0, 0, nullptr}};
const int label_bitmap_count = 0;
