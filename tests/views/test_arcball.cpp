// The arcball's orientations and drags, checked against hand-worked rotations.
#include <gtest/gtest.h>

#include <cmath>

#include "views/views.hpp"

namespace {

struct preset_case {
    const char *name;
    void (*set)();
    quaternion q;   // the rotation held
    double rows[9]; // viewmat without OpenGL
};

void expect_viewmat(const double *want, double tolerance, const char *name) {
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(viewmat[i], want[i], tolerance) << name << " element " << i;
}

void expect_q(const quaternion &got, const quaternion &want, const char *name) {
    EXPECT_DOUBLE_EQ(got.x, want.x) << name;
    EXPECT_DOUBLE_EQ(got.y, want.y) << name;
    EXPECT_DOUBLE_EQ(got.z, want.z) << name;
    EXPECT_DOUBLE_EQ(got.w, want.w) << name;
}

struct Arcball : testing::Test {
    void SetUp() override { use_gl = 0; }
    void TearDown() override { use_gl = 0; }
};

} // namespace

TEST_F(Arcball, PresetsWithoutOpenGL) {
    const preset_case cases[] = {
        {"start",
         init_arcball,
         {-0.4, -0.13, -0.22, 0.88},
         {0.8694, -0.4913, -0.0528, 0.2833, 0.5831, -0.7614, 0.4049, 0.6470, 0.6461}},
        {"x", init_arcball_x, {-1, 0, 0, 1}, {1, 0, 0, 0, 0, -1, 0, 1, 0}},
        {"y", init_arcball_y, {-1, 1, 1, 1}, {0, 1, 0, 0, 0, -1, -1, 0, 0}},
        {"z", init_arcball_z, {0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"X", init_arcball_X, {0, 2, 2, 0}, {-1, 0, 0, 0, 0, -1, 0, -1, 0}},
        {"Y", init_arcball_Y, {2, 2, 2, -2}, {0, -1, 0, 0, 0, -1, 1, 0, 0}},
        {"Z", init_arcball_Z, {2, 0, 0, 0}, {1, 0, 0, 0, -1, 0, 0, 0, -1}},
    };
    for (const preset_case &c : cases) {
        ball.dragging = 1; // a preset ends any drag
        c.set();
        expect_viewmat(c.rows, 5e-4, c.name);
        expect_q(ball.rotation_now, c.q, c.name);
        expect_q(ball.rotation_down, c.q, c.name);
        EXPECT_EQ(ball.dragging, 0) << c.name;
        EXPECT_EQ(ball.radius, 0.75);
        EXPECT_EQ(ball.centre[3], 1.0);
    }
    // Presets do not compose with the rotation held: X twice is the same orientation.
    init_arcball_X();
    double first[9];
    std::copy(viewmat, viewmat + 9, first);
    init_arcball_X();
    expect_viewmat(first, 0, "X twice");
}

TEST_F(Arcball, PresetsWithOpenGL) {
    use_gl = 1;
    const struct {
        const char *name;
        void (*set)();
        quaternion q;
    } cases[] = {{"start", init_arcball, {0, 0, 0, 1}}, {"x", init_arcball_x, {1, 0, 0, 1}},
                 {"y", init_arcball_y, {1, -1, 1, 1}},  {"z", init_arcball_z, {0, 0, 0, 1}},
                 {"X", init_arcball_X, {0, -2, 2, 0}},  {"Y", init_arcball_Y, {-2, -2, 2, -2}},
                 {"Z", init_arcball_Z, {2, 0, 0, 0}}};
    for (const auto &c : cases) {
        c.set();
        expect_q(ball.rotation_now, c.q, c.name);
    }
    // With OpenGL the start-up orientation is the identity, in viewmat and in the matrix.
    init_arcball();
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    expect_viewmat(identity, 1e-12, "start");
    double m[16];
    Ball_Value(&ball, m);
    for (int i = 0; i < 16; i++)
        EXPECT_DOUBLE_EQ(m[i], i % 5 == 0 ? 1.0 : 0.0) << i;
}

TEST_F(Arcball, ZeroQuaternionGivesTheIdentity) {
    double m[16];
    Qt_ToMatrix({0, 0, 0, 0}, m);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(m[i], i % 5 == 0 ? 1.0 : 0.0) << i;
}

TEST_F(Arcball, MouseOnSphereLiftsInsideAndRimsOutside) {
    const double centre[4] = {0, 0, 0, 1};
    double p[4];
    const double middle[4] = {0, 0, 0, 0};
    MouseOnSphere(middle, centre, 0.75, p);
    EXPECT_DOUBLE_EQ(p[2], std::sqrt(0.5));
    // Right edge on the centre line: m = (0.5 / 0.75)^2 < 0.5, still lifted.
    const double edge[4] = {0.5, 0, 0, 0};
    MouseOnSphere(edge, centre, 0.75, p);
    EXPECT_NEAR(p[0], 0.5 / 0.75, 1e-15);
    EXPECT_NEAR(p[2], std::sqrt(0.5 - 4.0 / 9), 1e-15);
    // A corner lies on the rim: unit length, z 0.
    const double corner[4] = {0.5, 0.5, 0, 0};
    MouseOnSphere(corner, centre, 0.75, p);
    EXPECT_EQ(p[2], 0);
    EXPECT_NEAR(std::hypot(p[0], p[1]), 1, 1e-15);
}

TEST_F(Arcball, PressAndReleaseWithoutMotionChangesNothing) {
    init_arcball_x();
    double before[9];
    std::copy(viewmat, viewmat + 9, before);
    const quaternion q = ball.rotation_now;
    ball.mouse_now[0] = 0.1;
    ball.mouse_now[1] = -0.2;
    Ball_BeginDrag(&ball);
    Ball_Update(&ball); // the same point: the drag adds no rotation
    double m[16];
    Ball_Value(&ball, m);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(m[4 * r + c], before[3 * r + c], 1e-12);
    Ball_EndDrag(&ball);
    EXPECT_EQ(ball.dragging, 0);
    // Held rotation only rescaled (by |from|^2 = 0.5 for a lifted point): same orientation.
    EXPECT_NEAR(ball.rotation_down.x / q.x, ball.rotation_down.w / q.w, 1e-12);
}

TEST_F(Arcball, HorizontalDragTurnsAboutTheVerticalAxis) {
    init_arcball_z();
    ball.mouse_now[0] = 0;
    ball.mouse_now[1] = 0;
    Ball_BeginDrag(&ball);
    ball.mouse_now[0] = 0.25; // a quarter of the window to the right
    Ball_Update(&ball);
    // From (0, 0, sqrt .5) to (1/3, 0, sqrt(.5 - 1/9)): a turn about y by 2 atan(tx / tz).
    const double tx = 0.25 / 0.75, tz = std::sqrt(0.5 - tx * tx);
    const double angle = 2 * std::atan(tx / tz);
    double m[16];
    Ball_Value(&ball, m);
    EXPECT_NEAR(m[0], std::cos(angle), 1e-12);
    EXPECT_NEAR(m[2], std::sin(angle), 1e-12);
    EXPECT_NEAR(m[5], 1, 1e-12);
    EXPECT_NEAR(m[8], -std::sin(angle), 1e-12);
    EXPECT_NEAR(m[10], std::cos(angle), 1e-12);
    // Only the end point counts, not the path.
    ball.mouse_now[0] = -0.4;
    ball.mouse_now[1] = 0.3;
    Ball_Update(&ball);
    ball.mouse_now[0] = 0.25;
    ball.mouse_now[1] = 0;
    Ball_Update(&ball);
    double again[16];
    Ball_Value(&ball, again);
    for (int i = 0; i < 16; i++)
        EXPECT_DOUBLE_EQ(again[i], m[i]);
}
