// The pictures of the Load window's step and movie buttons, as X bitmaps (rows of whole bytes,
// least significant bit leftmost, a set bit is foreground). They are drawn from their shapes at
// compile time rather than typed in as hex.
#include "windows/windows.hpp"

namespace {

template <int W, int H, typename Inside> constexpr MovieBitmap<W, H> draw(Inside inside) {
    MovieBitmap<W, H> b{};
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            if (inside(x, y))
                b.bits[static_cast<size_t>(y * ((W + 7) / 8) + x / 8)] |=
                    static_cast<unsigned char>(1u << (x % 8));
    return b;
}

constexpr int min_int(int a, int b) { return a < b ? a : b; }
constexpr int abs_int(int a) { return a < 0 ? -a : a; }

// Two right-pointing triangles over rows 3 to 18, bases on columns 3 and 11, one pixel deeper
// each row down to 9 pixels at rows 10 and 11; near the middle they merge into one band.
constexpr bool play_pixel(int x, int y) {
    if (y < 3 || y > 18) return false;
    const int depth = min_int(y - 1, 20 - y);
    return (x >= 3 && x < 3 + depth) || (x >= 11 && x < 11 + depth);
}

// One right-pointing triangle: base on column 3 over rows 3 to 23, apex at column 23 on row 13.
constexpr bool forward_pixel(int x, int y) {
    if (y < 3 || y > 23) return false;
    return x >= 3 && x < 3 + 21 - 2 * abs_int(y - 13);
}

} // namespace

const MovieBitmap<22, 22> play_movie_bits = draw<22, 22>(play_pixel);
const MovieBitmap<22, 22> play_movie_reverse_bits =
    draw<22, 22>([](int x, int y) { return play_pixel(21 - x, y); });
const MovieBitmap<22, 22> stop_movie_bits =
    draw<22, 22>([](int x, int y) { return x >= 5 && x <= 16 && y >= 4 && y <= 17; });
const MovieBitmap<27, 27> forward_bits = draw<27, 27>(forward_pixel);
const MovieBitmap<27, 27> reverse_bits =
    draw<27, 27>([](int x, int y) { return forward_pixel(26 - x, y); });
