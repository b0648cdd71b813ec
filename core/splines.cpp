// Cubic interpolating spline (Forsythe, Malcolm and Moler 1977) in single precision, for the
// colour curves and the Line window's profiles, and the least-squares straight line.
#include "core/core.hpp"

#include <algorithm>

void spline(int n, const float *x, const float *y, float *b, float *c, float *d) {
    if (n < 2) return;
    if (n == 2) {
        b[0] = b[1] = (y[1] - y[0]) / (x[1] - x[0]);
        c[0] = c[1] = d[0] = d[1] = 0;
        return;
    }
    const int last = n - 1;
    // Tridiagonal system: d the intervals, b the diagonal, c the second divided differences.
    d[0] = x[1] - x[0];
    c[1] = (y[1] - y[0]) / d[0];
    for (int i = 1; i < last; ++i) {
        d[i] = x[i + 1] - x[i];
        b[i] = 2 * (d[i - 1] + d[i]);
        c[i + 1] = (y[i + 1] - y[i]) / d[i];
        c[i] = c[i + 1] - c[i];
    }
    // End conditions: third derivatives matched to the cubics through the end knots.
    b[0] = -d[0];
    b[last] = -d[n - 2];
    c[0] = c[last] = 0;
    if (n > 3) {
        c[0] = c[2] / (x[3] - x[1]) - c[1] / (x[2] - x[0]);
        c[last] = c[n - 2] / (x[last] - x[n - 3]) - c[n - 3] / (x[n - 2] - x[n - 4]);
        c[0] = c[0] * d[0] * d[0] / (x[3] - x[0]);
        c[last] = -c[last] * d[n - 2] * d[n - 2] / (x[last] - x[n - 4]);
    }
    for (int i = 1; i < n; ++i) {
        const float t = d[i - 1] / b[i - 1];
        b[i] = b[i] - t * d[i - 1];
        c[i] = c[i] - t * c[i - 1];
    }
    c[last] = c[last] / b[last];
    for (int i = n - 2; i >= 0; --i)
        c[i] = (c[i] - d[i] * c[i + 1]) / b[i];
    b[last] = float(double(y[last] - y[n - 2]) / d[n - 2] +
                    double(d[n - 2]) * (c[n - 2] + 2.0 * c[last]));
    for (int i = 0; i < last; ++i) {
        b[i] = float(double(y[i + 1] - y[i]) / d[i] - double(d[i]) * (c[i + 1] + 2.0 * c[i]));
        d[i] = (c[i + 1] - c[i]) / d[i];
        c[i] = 3 * c[i];
    }
    c[last] = 3 * c[last];
    d[last] = d[n - 2];
}

double seval(int n, const float *x, const float *y, const float *b, const float *c, const float *d,
             double u) {
    if (n < 1) return 0;
    // Cache: the interval of the last call; colour curves are evaluated at rising points.
    static int last = 0;
    int i = std::clamp(last, 0, n - 1);
    while (i > 0 && x[i] > u)
        --i;
    while (i < n - 1 && u >= x[i + 1])
        ++i;
    last = i;
    const float t = float(u) - x[i];
    return ((d[i] * t + c[i]) * t + b[i]) * t + y[i];
}

void lsq(int n, const float *x, const float *y, float *slope, float *intercept) {
    if (n <= 0) {
        *slope = *intercept = 0;
        return;
    }
    double mx = 0, my = 0;
    for (int i = 0; i < n; ++i)
        mx += x[i], my += y[i];
    mx /= n;
    my /= n;
    double sxy = 0, sxx = 0;
    for (int i = 0; i < n; ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
    }
    if (sxx == 0) sxx = 1e-7;
    *slope = float(sxy / sxx);
    *intercept = float(my - mx * *slope);
}
