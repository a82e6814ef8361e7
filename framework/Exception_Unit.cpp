/*
 * Rethrows the failure being handled to read its message, so a forced thread unwind passes on
 * instead of being taken for an ordinary failure.
 */
#include "Exception_Unit.h"

#include <cxxabi.h>

FORCED_UNWIND_PASSES QString CurrentExceptionMessage() {
  try {
    throw;
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (const Exception& e) {
    return e.GetMessage();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("Unknown failure");
  }
}

FORCED_UNWIND_PASSES void PassForcedUnwind() {
  try {
    throw;
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
  }
}
