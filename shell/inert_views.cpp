// What the display road asks of the overlays, the Magnify, Line and Statistics views, the
// Load window's listing and the prediction files before they are built; each entry does
// nothing and goes when its real form lands.
#include "shell/shell.hpp"

void draw_rings() {}
void display_predictions_image(int) {}
void img_value(double) {}
void draw_magnify(int, int, int, int, int) {}
void magnification_histogram() {}
void draw_histogram(int *, int, int, int, int) {}
void lineWindowRedraw() {}
void show_stats(int, int, int) {}
int next_pred_file(const char *, const char *) { return 0; }
void display_predictions(int) {}
