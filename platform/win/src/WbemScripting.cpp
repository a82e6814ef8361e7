/*
 * Provides a scripting-style WMI front end. SWbemLocator::ConnectServer checks the namespace and
 * target, probes a remote machine over hostwire, and returns an SWbemServices that keeps the
 * machine and account. ExecQuery runs the query through WmiExecQuery and turns each adapter row
 * into an SWbemObject of named properties. Failures are thrown as EWbemException carrying an
 * HRESULT.
 */
#include "win/WbemScripting.h"

#include <openssl/crypto.h>

#include "win/Machine.h"
#include "win/WinError.h"
#include "win/WinStrings.h"
#include "win/Wmi.h"

namespace {

std::string HexCode(HRESULT code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

// Unreachable-host errors become the RPC server-unavailable HRESULT, and logon or access failures
// become E_ACCESSDENIED; other codes are wrapped with HRESULT_FROM_WIN32.
HRESULT FromWin32(DWORD code) {
  switch (code) {
    case ERROR_BAD_NETPATH:
    case RPC_S_SERVER_UNAVAILABLE:
      return HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
    case ERROR_LOGON_FAILURE:
    case ERROR_ACCESS_DENIED:
      return E_ACCESSDENIED;
    default:
      return HRESULT_FROM_WIN32(code);
  }
}

void Wipe(std::u16string& text) {
  // OPENSSL_cleanse overwrites the characters in place; the string keeps its length.
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size() * sizeof(char16_t));
}

}  // namespace

EWbemException::EWbemException(HRESULT code) : std::runtime_error("OLE error " + HexCode(code)), ErrorCode(code) {}

WbemValue SWbemObject::Get(std::u16string_view name) const {
  // Names are matched with SameTextAZ and the first match wins; an unknown name yields a default
  // WbemValue.
  for (auto& [key, value] : Properties)
    if (SameTextAZ(key, name)) return value;
  return {};
}

SWbemServices::SWbemServices(std::u16string machine, bool withAccount, std::u16string user, std::u16string password)
    : machine_(std::move(machine)), withAccount_(withAccount), user_(std::move(user)), password_(std::move(password)) {}

// The stored password is overwritten when the services object is destroyed.
SWbemServices::~SWbemServices() { Wipe(password_); }

std::vector<SWbemObject> SWbemServices::ExecQuery(std::u16string_view query) {
  std::vector<AdapterConfiguration> rows;
  HRESULT hr = WmiExecQuery(machine_.c_str(), withAccount_ ? user_.c_str() : nullptr,
                            withAccount_ ? password_.c_str() : nullptr, query, rows);
  if (hr < 0) throw EWbemException(hr);
  std::vector<SWbemObject> objects;
  for (auto& row : rows) {
    SWbemObject object;
    object.Properties.emplace_back(u"InterfaceIndex", row.InterfaceIndex);
    object.Properties.emplace_back(u"MACAddress", row.MACAddress);
    object.Properties.emplace_back(u"IPAddress", row.IPAddress);
    object.Properties.emplace_back(u"IPSubnet", row.IPSubnet);
    objects.push_back(std::move(object));
  }
  return objects;
}

std::shared_ptr<SWbemServices> SWbemLocator::ConnectServer(std::u16string_view server, std::u16string_view nameSpace,
                                                           std::u16string_view user, std::u16string_view password,
                                                           std::u16string_view, std::u16string_view, DWORD) {
  std::u16string machine(server);
  // A leading pair of backslashes is dropped from the server, and a leading "\\.\" is dropped from
  // the namespace, so both written forms are accepted.
  if (machine.rfind(u"\\\\", 0) == 0) machine.erase(0, 2);
  std::u16string_view space = nameSpace;
  if (space.rfind(u"\\\\.\\", 0) == 0) space.remove_prefix(4);
  if (!SameTextAZ(space, u"root\\cimv2")) throw EWbemException(WBEM_E_INVALID_NAMESPACE);
  bool local = machine.empty() || machine == u"." || IsLocalMachineName(machine.c_str());
  if (local) {
    // Windows refuses credentials on a connection to the machine itself.
    if (!user.empty()) throw EWbemException(WBEM_E_LOCAL_CREDENTIALS);
    // The local services object carries no account, so ExecQuery passes a null user and password.
    return std::make_shared<SWbemServices>(std::u16string(), false, std::u16string(), std::u16string());
  }
  std::u16string u(user), p(password);
  hostwire::Credentials account = hostwire::AccountOf(u.c_str(), p.c_str());
  // p is only needed to build the account, so its copy is wiped at once.
  Wipe(p);
  std::shared_ptr<hostwire::Connection> connection;
  DWORD e = hostwire::Connect(machine, connection, user.empty() ? nullptr : &account);
  std::string answer;
  // The namespace needs an administrator, as the adapters' query does.
  if (e == ERROR_SUCCESS) e = connection->Call(hostwire::Writer(hostwire::Op::AdapterConfigs), answer);
  connection.reset();
  if (e != ERROR_SUCCESS) {
    Wipe(account.password);
    throw EWbemException(FromWin32(e));
  }
  auto services = std::make_shared<SWbemServices>(machine, !user.empty(), std::u16string(user),
                                                  std::u16string(password));
  Wipe(account.password);
  return services;
}

std::shared_ptr<SWbemLocator> CreateSWbemLocator() { return std::make_shared<SWbemLocator>(); }
