// Digital lines and circles as point lists, and the table of digital circles of radius 0 to 24
// that the slow peak search and the spot-size estimate walk ring by ring.
#include "features/features.hpp"

#include <cstdlib>
#include <new>

// Both generators write at most `capacity` points and return the number of points the whole
// shape has, so a caller can tell a shape that did not fit from one that did.
// Coordinates beyond 16 bits are held at the limit, never wrapped onto the screen.
static inline int16_t to16(int v) {
    return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v);
}

static inline void put_point(point16 *points, int capacity, int &n, int x, int y) {
    if (n < capacity) {
        points[n].x = to16(x);
        points[n].y = to16(y);
    }
    n++;
}

int digline(int x1, int y1, int x2, int y2, point16 *points, int capacity) {
    const int dx = x2 - x1, dy = y2 - y1;
    const int sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
    const int adx = std::abs(dx), ady = std::abs(dy);
    const int ax = 2 * adx, ay = 2 * ady;
    int n = 0, x = x1, y = y1;
    put_point(points, capacity, n, x, y);
    if (ax > ay) { // x drives
        int err = ay - adx;
        for (int i = 0; i < adx; i++) {
            if (err >= 0) {
                y += sy;
                err -= ax;
            }
            err += ay;
            x += sx;
            put_point(points, capacity, n, x, y);
        }
    } else { // y drives, also on the diagonal
        int err = ax - ady;
        for (int i = 0; i < ady; i++) {
            if (err >= 0) {
                x += sx;
                err -= ay;
            }
            err += ax;
            y += sy;
            put_point(points, capacity, n, x, y);
        }
    }
    return n;
}

// Bresenham's circle in its integer-error form: delta = (x+1)^2 + (y-1)^2 - r^2 for the
// current point. The points come in mirrored groups of up to four, each pixel once.
int digcircle(int cx, int cy, int r, point16 *points, int capacity) {
    int n = 0;
    put_point(points, capacity, n, cx, cy + r);
    if (r == 0) return n;
    put_point(points, capacity, n, cx, cy - r);
    if (r < 0) return n;
    int x = 0, y = r, delta = 2 - 2 * r;
    while (y > 0) {
        bool diagonal;
        if (delta < 0) {
            if (delta + y <= 0) {
                x++;
                delta += 2 * x + 1;
                diagonal = false;
            } else {
                diagonal = true;
            }
        } else if (delta > 0) {
            if (delta <= x) {
                diagonal = true;
            } else {
                y--;
                delta += 1 - 2 * y;
                diagonal = false;
            }
        } else {
            diagonal = true;
        }
        if (diagonal) {
            x++;
            y--;
            delta += 2 * x - 2 * y + 2;
        }
        put_point(points, capacity, n, cx + x, cy + y);
        if (x != 0) put_point(points, capacity, n, cx - x, cy + y);
        if (y == 0) return n;
        put_point(points, capacity, n, cx + x, cy - y);
        if (x != 0) put_point(points, capacity, n, cx - x, cy - y);
    }
    return n;
}

int pointsort(const void *a, const void *b) {
    const auto *p = static_cast<const point16 *>(a);
    const auto *q = static_cast<const point16 *>(b);
    const bool p_low = p->y > global_ycen, q_low = q->y > global_ycen;
    if (p_low != q_low) return p_low ? -1 : 1;
    if (p->x == q->x && p->y == q->y) return 0;
    if (p_low) { // right to left; in one column away from the centre row on the right side
        if (p->x != q->x) return p->x > q->x ? -1 : 1;
        if (p->x >= global_xcen) return p->y < q->y ? -1 : 1;
        return p->y > q->y ? -1 : 1;
    }
    // upper half: left to right; in one column towards the top on the left side
    if (p->x != q->x) return p->x < q->x ? -1 : 1;
    if (p->x < global_xcen) return p->y > q->y ? -1 : 1;
    return p->y < q->y ? -1 : 1;
}

void init_ryzo_circles() {
    for (int r = 0; r < RYZO_NCIRCLES; r++) {
        const int room = static_cast<int>(6.283185307179586 * r + 2);
        try {
            ryzo_circle[r].assign(static_cast<size_t>(room), point16{});
        } catch (const std::bad_alloc &) {
            say("ryzo: error allocating ryzo_circle\n");
            end_run(255);
        }
        int n = digcircle(0, 0, r, ryzo_circle[r].data(), room);
        if (n > room) {
            say("ryzo: WARNING: ryzo_ncircle[%d]=%d npoints=%d \n", r, n, room);
            n = room;
        }
        ryzo_ncircle[r] = n;
    }
}
