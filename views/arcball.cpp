// The arcball that turns the Magnify window's 3-D views: a drag maps the pointer onto a virtual
// ball and the rotation between its start and the present point is composed with the rotation
// held before the drag. Points inside the ball are lifted onto a sphere of squared radius 0.5.
#include "views/views.hpp"

#include <cmath>
#include <cstring>

namespace {

void copy4(double *to, const double *from) { std::memcpy(to, from, 4 * sizeof(double)); }

// The start-up orientation without OpenGL; with OpenGL the identity takes its place.
constexpr quaternion start_orientation = {-0.4, -0.13, -0.22, 0.88};

// Puts ball and viewmat into orientation q (unnormalised; the matrix normalises).
void set_orientation(const quaternion &q) {
    double m[16];
    // The conjugate gives the transposed rotation, as in Ball_Update, so matrices set here and
    // those built in a drag follow one convention.
    Qt_ToMatrix(Qt_Conj(q), m);
    ball.centre[0] = ball.centre[1] = ball.centre[2] = 0;
    ball.centre[3] = 1;
    ball.radius = 0.75;
    const double as4[4] = {q.x, q.y, q.z, q.w};
    copy4(ball.mouse_now, as4);
    copy4(ball.mouse_down, as4);
    // A drag is composed onto rotation_down, so both must hold q or the first drag would jump away
    // from the view shown.
    ball.rotation_now = q;
    ball.rotation_down = q;
    // Without OpenGL the ball's matrices keep their contents until Ball_Update rebuilds
    // matrix_now; viewmat is filled in both modes.
    if (use_gl) {
        std::memcpy(ball.matrix_now, m, sizeof m);
        std::memcpy(ball.matrix_down, m, sizeof m);
    }
    ball.dragging = 0;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            viewmat[3 * r + c] = m[4 * r + c];
}

// Quarter turns of squared length 2; leaving them unnormalised keeps the components whole numbers.
constexpr quaternion q_x_neg = {-1, 0, 0, 1}, q_x_pos = {1, 0, 0, 1}, q_z = {0, 0, 1, 1},
                     q_y_pos = {0, 1, 0, 1}, q_y_neg = {0, -1, 0, 1}, q_id = {0, 0, 0, 1};

// The y turn is applied first, then z. With OpenGL the product is (1, -1, 1, 1), otherwise (-1, 1,
// 1, 1).
quaternion y_orientation() { return use_gl ? Qt_Mul(q_z, q_y_neg) : Qt_Mul(q_z, q_y_pos); }

} // namespace

// Not commutative: the result turns by r first, then by l. Lengths multiply, so unnormalised
// factors give an unnormalised product.
quaternion Qt_Mul(const quaternion &l, const quaternion &r) {
    return {l.w * r.x + l.x * r.w + l.y * r.z - l.z * r.y,
            l.w * r.y + l.y * r.w + l.z * r.x - l.x * r.z,
            l.w * r.z + l.z * r.w + l.x * r.y - l.y * r.x,
            l.w * r.w - l.x * r.x - l.y * r.y - l.z * r.z};
}

quaternion Qt_Conj(const quaternion &q) { return {-q.x, -q.y, -q.z, q.w}; }

void Qt_ToMatrix(quaternion q, double *m) {
    // q is a copy, so the caller's quaternion keeps its sign of y.
    if (!use_gl) q.y = -q.y;
    const double n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // Dividing by the squared length accepts any nonzero length without a square root; a zero
    // quaternion gives the identity.
    const double s = n > 0 ? 2 / n : 0;
    const double xs = q.x * s, ys = q.y * s, zs = q.z * s;
    const double wx = q.w * xs, wy = q.w * ys, wz = q.w * zs;
    const double xx = q.x * xs, xy = q.x * ys, xz = q.x * zs;
    const double yy = q.y * ys, yz = q.y * zs, zz = q.z * zs;
    const double rows[16] = {1 - (yy + zz),
                             xy - wz,
                             xz + wy,
                             0, //
                             xy + wz,
                             1 - (xx + zz),
                             yz - wx,
                             0, //
                             xz - wy,
                             yz + wx,
                             1 - (xx + yy),
                             0, //
                             0,
                             0,
                             0,
                             1};
    std::memcpy(m, rows, sizeof rows);
}

// Cross product and dot product: the turn is twice the angle between f and t, and equal points
// give no turn. The length is |f||t|, 0.5 for two points inside the ball.
quaternion Qt_FromBallPoints(const double *f, const double *t) {
    return {f[1] * t[2] - f[2] * t[1], f[2] * t[0] - f[0] * t[2], f[0] * t[1] - f[1] * t[0],
            f[0] * t[0] + f[1] * t[1] + f[2] * t[2]};
}

void Qt_ToBallPoints(const quaternion &q, double *from, double *to) {
    const double r = std::sqrt(q.x * q.x + q.y * q.y);
    // With no x or y part the axis is z or undefined, and any start in the plane would do; (0, 1)
    // avoids dividing by zero.
    if (r == 0) {
        from[0] = 0;
        from[1] = 1;
    } else {
        from[0] = -q.y / r;
        from[1] = q.x / r;
    }
    from[2] = from[3] = 0;
    to[0] = q.w * from[0] - q.z * from[1];
    to[1] = q.w * from[1] + q.z * from[0];
    to[2] = q.x * from[1] - q.y * from[0];
    to[3] = 0;
    // q and -q are the same rotation; flipping the start selects the shorter arc. It must follow
    // the computation of the end point, which uses the unflipped start.
    if (q.w < 0) {
        from[0] = -from[0];
        from[1] = -from[1];
    }
}

// With radius 0.75 and centre 0, a pointer at (0.3, 0) scales to 0.4, so m is 0.16 and z is
// sqrt(0.34), about 0.58. The radius must not be zero.
void MouseOnSphere(const double *mouse, const double *centre, double radius, double *out) {
    const double vx = (mouse[0] - centre[0]) / radius, vy = (mouse[1] - centre[1]) / radius;
    const double m = vx * vx + vy * vy;
    if (m >= 0.5) {
        const double n = std::sqrt(m);
        out[0] = vx / n;
        out[1] = vy / n;
        out[2] = 0;
    } else {
        out[0] = vx;
        out[1] = vy;
        out[2] = std::sqrt(0.5 - m);
    }
    out[3] = 0;
}

// mouse_now must already hold the pointer position, as it becomes the fixed start of the drag.
void Ball_BeginDrag(arcball_state *b) {
    b->dragging = 1;
    copy4(b->mouse_down, b->mouse_now);
}

void Ball_Update(arcball_state *b) {
    MouseOnSphere(b->mouse_down, b->centre, b->radius, b->ball_from);
    MouseOnSphere(b->mouse_now, b->centre, b->radius, b->ball_to);
    if (b->dragging) {
        b->rotation_drag = Qt_FromBallPoints(b->ball_from, b->ball_to);
        // Recomputed from the held rotation on each call, not accumulated, so moving the pointer
        // back to its start restores the orientation.
        b->rotation_now = Qt_Mul(b->rotation_drag, b->rotation_down);
    }
    Qt_ToBallPoints(b->rotation_down, b->arc_from, b->arc_to);
    Qt_ToMatrix(Qt_Conj(b->rotation_now), b->matrix_now);
}

// Keeps the result of the last Ball_Update, so a later pointer move counts only after another
// update.
void Ball_EndDrag(arcball_state *b) {
    b->dragging = 0;
    b->rotation_down = b->rotation_now;
    std::memcpy(b->matrix_down, b->matrix_now, sizeof b->matrix_now);
}

void Ball_Value(arcball_state *b, double *matrix) {
    std::memcpy(matrix, b->matrix_now, sizeof b->matrix_now);
}

void init_arcball() { set_orientation(use_gl ? q_id : start_orientation); }
void init_arcball_x() { set_orientation(use_gl ? q_x_pos : q_x_neg); }
void init_arcball_y() { set_orientation(y_orientation()); }
void init_arcball_z() { set_orientation(q_id); }
// The two q_z factors make (0, 0, 2, 0), a half turn about z applied before the x view.
void init_arcball_X() { set_orientation(Qt_Mul(Qt_Mul(use_gl ? q_x_pos : q_x_neg, q_z), q_z)); }
void init_arcball_Y() { set_orientation(Qt_Mul(Qt_Mul(y_orientation(), q_z), q_z)); }
// Two quarter turns about x make (2, 0, 0, 0), a half turn that reverses y and z.
void init_arcball_Z() { set_orientation(Qt_Mul(Qt_Mul(q_id, q_x_pos), q_x_pos)); }
