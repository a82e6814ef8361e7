/*
 * Fills info from the DUSKLANE_VERSION_* and DUSKLANE_PRODUCT_NAME build definitions; when they
 * are absent it resets info and returns false.
 */
#include "win/VersionInfo.h"

bool GetProgramVersionInfo(ProgramVersionInfo& info) {
#if defined(DUSKLANE_VERSION_MAJOR)
  info.major = DUSKLANE_VERSION_MAJOR;
  info.minor = DUSKLANE_VERSION_MINOR;
  info.release = DUSKLANE_VERSION_RELEASE;
  info.build = DUSKLANE_VERSION_BUILD;
  info.productName = DUSKLANE_PRODUCT_NAME;
  return true;
#else
  info = {};
  return false;
#endif
}
