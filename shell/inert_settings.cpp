// Callbacks of the Settings window registered by its builder whose behaviour is not built yet:
// each does nothing until the real one replaces it here.
#include "shell/shell.hpp"

void distance_activateCallback(Widget, XtPointer, XtPointer) {}
void pixelsize_activateCallback(Widget, XtPointer, XtPointer) {}
void wavelength_activateCallback(Widget, XtPointer, XtPointer) {}
void twotheta_activateCallback(Widget, XtPointer, XtPointer) {}
void beam_x_activateCallback(Widget, XtPointer, XtPointer) {}
void beam_y_activateCallback(Widget, XtPointer, XtPointer) {}
void FixDistanceSettingsCallback(Widget, XtPointer, XtPointer) {}
void FixPixelSizeSettingsCallback(Widget, XtPointer, XtPointer) {}
void FixWavelengthSettingsCallback(Widget, XtPointer, XtPointer) {}
void FixTwothetaSettingsCallback(Widget, XtPointer, XtPointer) {}
void FixBeamSettingsCallback(Widget, XtPointer, XtPointer) {}
void FixSettingsCallback(Widget, XtPointer, XtPointer) {}
void SmallSpotsCallback(Widget, XtPointer, XtPointer) {}
void WeakDataCallback(Widget, XtPointer, XtPointer) {}
void TwoThetaOrientationCallback(Widget, XtPointer, XtPointer) {}
void BeamCenterUnitsCallback(Widget, XtPointer, XtPointer) {}
void Beam_X_Arrow_Cb(Widget, XtPointer, XtPointer) {}
void Beam_Y_Arrow_Cb(Widget, XtPointer, XtPointer) {}
void settingWindowClose(Widget, XtPointer, XtPointer) {}
