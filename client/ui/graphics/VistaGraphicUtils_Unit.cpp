/*
 * Keeps one DPI factor and margin in function-local state, filled by InitDPIScale on first use or
 * on an explicit call, and scales values by it.
 */
#include "VistaGraphicUtils_Unit.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace {

struct DpiState {
  bool initialised = false;
  double factor = 1.0;
  int margin = 8;
};

DpiState& State() {
  static DpiState state;
  return state;
}

const DpiState& Current() {
  if (!State().initialised) InitDPIScale();
  return State();
}

}  // namespace

void InitDPIScale() {
  DpiState& s = State();
  s.factor = 1.0;
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const int dpi = static_cast<int>(screen->logicalDotsPerInchX());
    // 144 DPI gives a factor of 1.5, a margin of 12 and a half margin of 6; with no screen the
    // factor stays 1.0 and the margin 8.
    if (dpi != 0) s.factor = dpi / 96.0;
  }
  s.margin = static_cast<int>(std::lround(8 * s.factor));
  s.initialised = true;
}

int ScaleByDPI(int value) { return static_cast<int>(std::lround(value * Current().factor)); }

double GetDPIScale() { return Current().factor; }

int GetScaledMargin() { return Current().margin; }

int GetHalfScaledMargin() { return Current().margin / 2; }
