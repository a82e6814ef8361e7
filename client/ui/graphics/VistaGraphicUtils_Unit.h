// DPI scaling of the client's dialogs: sizes designed at 96 DPI are scaled
// by the primary screen's logical DPI.
#pragma once

// Reads the primary screen's logical DPI once; 0 DPI counts as 96.
// Called again by tests after they change the screen.
void InitDPIScale();

// Round(Value x factor).
int ScaleByDPI(int value);
double GetDPIScale();
// The dialogs' margin: 8 at 96 DPI, scaled.
int GetScaledMargin();
int GetHalfScaledMargin();
