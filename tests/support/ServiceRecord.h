// A service of the machine the test runs on, as its service control
// manager reports it. The test binary links platform_win.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "win/Services.h"
#include "win/WinError.h"

namespace test {

// Holds installed false, zero state and startType and empty account and image when the service
// does not exist.
struct ServiceRecord {
  bool installed = false;
  DWORD state = 0;
  std::u16string account, image;
  DWORD startType = 0;
};

// Failures are reported as non-fatal gtest expectations, so the calling test goes on and gets
// whatever fields were filled.
inline ServiceRecord QueryServiceRecord(const char16_t* name) {
  ServiceRecord result;
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  EXPECT_NE(manager, nullptr);
  SC_HANDLE service = OpenServiceW(manager, name, SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG);
  if (service) {
    result.installed = true;
    SERVICE_STATUS status{};
    EXPECT_TRUE(QueryServiceStatus(service, &status));
    result.state = status.dwCurrentState;
    // QueryServiceConfigW writes the structure followed by the strings it points to into this
    // buffer, so they are copied into the record before it goes out of scope.
    alignas(8) char buffer[4096];
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer);
    DWORD needed = 0;
    EXPECT_TRUE(QueryServiceConfigW(service, config, sizeof buffer, &needed));
    result.account = config->lpServiceStartName;
    result.image = config->lpBinaryPathName;
    result.startType = config->dwStartType;
    CloseServiceHandle(service);
  } else {
    // A missing service is the only other outcome this expects.
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
  }
  CloseServiceHandle(manager);
  return result;
}

}  // namespace test
