// Builders of windows not built yet: each returns nullptr and start-up goes on without that
// window. Each entry goes when its window's real builder lands.
#include "windows/windows.hpp"

Widget Createryzo_helpDialog(Widget) { return nullptr; }
Widget CreatesettingWindow(Widget) { return nullptr; }
Widget CreatepropertyWindow(Widget) { return nullptr; }
Widget CreatelineWindow(Widget) { return nullptr; }
Widget CreatecontrolWindow(Widget) { return nullptr; }
Widget CreatemagnifyWindow(Widget) { return nullptr; }
Widget Createfc_dialog(Widget) { return nullptr; }
Widget CreatebackgroundWindow(Widget) { return nullptr; }
Widget CreatesaveWindow(Widget) { return nullptr; }
Widget CreateinfoWindow(Widget) { return nullptr; }
Widget CreatepredWindow(Widget) { return nullptr; }
