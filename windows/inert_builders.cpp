// Builders of windows not built yet: each returns nullptr and start-up goes on without that
// window. Each entry goes when its window's real builder lands.
#include "windows/windows.hpp"

Widget CreatebackgroundWindow(Widget) { return nullptr; }
Widget CreatesaveWindow(Widget) { return nullptr; }
Widget CreateinfoWindow(Widget) { return nullptr; }
Widget CreatepredWindow(Widget) { return nullptr; }
