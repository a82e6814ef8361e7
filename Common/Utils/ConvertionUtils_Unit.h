// Float text with a fixed comma as the decimal separator, whatever the
// locale, so that a settings file reads the same everywhere.
#pragma once

#include <QString>

// Shortest form with at most 15 significant digits: plain notation for
// magnitudes from 0.00001 below 1E15 (and 0), else mantissa "E" exponent.
QString FloatToStrComma(double Value);
// Default when Text is not such a number (a full stop does not parse).
double StrToFloatDefComma(const QString& Text, double Default);
