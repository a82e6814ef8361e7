// The layout-scan part of bench_update: the time the layout manager takes to
// scan stored layout folders, each with its Settings.ini and nine part files.
#pragma once

struct TLayoutScanResult {
  int Found = 0;              // layouts the scan listed
  double Milliseconds = 0.0;  // the median of the rounds
};

// Lays out Count layout folders under a fresh temporary folder, then scans
// them Rounds times with a new manager each time.
TLayoutScanResult MeasureLayoutScan(int Count = 500, int Rounds = 5);
