// What the display road asks of the overlays, the Magnify, Line and Statistics views, the
// Load window's listing and the prediction files before they are built; each entry does
// nothing and goes when its real form lands.
#include "shell/shell.hpp"

void draw_rings() {}
void display_predictions_image(int) {}
void img_value(double) {}
void magnification_histogram() {}
void draw_histogram(int *, int, int, int, int) {}
void lineWindowRedraw() {}
int next_pred_file(const char *, const char *) { return 0; }
void img_value(int, int, int, double, double) {}
void draw_line(int, int, int, double, double, double, double) {}
void draw_circle(int, int, double, double, double) {}
void draw_radius(int, int, double, double, double) {}
int find_reflection(int, int) { return -1; }
void display_predictions(int) {}
void display_predictions_magnify(int) {}
