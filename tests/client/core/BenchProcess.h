// What the client core's benchmarks start with: an offscreen Qt application
// unless another platform is asked for, and the calling thread in an
// apartment with the server's type library loaded.
#pragma once

#include <QApplication>

#include <cstdio>
#include <memory>

#include "TCOMClient_Unit.h"
#include "com/ComRuntime.h"

// Null, with the reason printed, when the type library cannot be loaded.
inline std::unique_ptr<QApplication> StartBenchProcess(int& argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  auto app = std::make_unique<QApplication>(argc, argv);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(COMClient()->LoadTypeLibrary(QStringLiteral(TARNHUB_EXE)))) {
    std::fprintf(stderr, "cannot load the type library of %s\n", TARNHUB_EXE);
    return nullptr;
  }
  return app;
}
