/*
 * Reads and writes command records in the registry. FindPendingCommand claims a record by changing
 * its State from 0 to 1, and Prepare on the root environment then opens that record, reads Type,
 * Parameters and Modules, and resolves the module ids. Children made by CreateChild share the
 * record's path and write into a subkey named after their first module. WriteProgress and
 * WriteResult both open the key through OpenForWriting, and an empty key path makes them do
 * nothing.
 */
#include "core/ClientExecutionEnvironment.h"

#include "core/AgentStrings.h"
#include "core/Module.h"
#include "values/RegistryData.h"
#include "values/RegistryValues.h"

namespace {

constexpr char16_t kState[] = u"State";
constexpr char16_t kType[] = u"Type";
constexpr char16_t kParameters[] = u"Parameters";
constexpr char16_t kModules[] = u"Modules";
constexpr char16_t kCheckpoint[] = u"Checkpoint";
constexpr char16_t kWaitHint[] = u"Wait Hint";
constexpr char16_t kSeverity[] = u"Severity";
constexpr char16_t kResult[] = u"Result";
constexpr char16_t kErrorMessage[] = u"Error Message";
constexpr char16_t kResultCode[] = u"Result Code";

LSTATUS SetDword(HKEY key, LPCWSTR name, DWORD value) {
  IntegerData data(value);
  return RegSetValueExW(key, name, 0, REG_DWORD, data.Data(), data.Size());
}

std::u16string Decimal(DWORD number) { return IntToString(static_cast<LONG>(number)); }

}  // namespace

// For example, code 128 gives <base>\Commands\{agent id}\128.
std::u16string CommandCodeKeyPath(const std::u16string& registryBase, DWORD code) {
  return registryBase + u"\\Commands\\" + AGENT_MODULE_ID + u"\\" + Decimal(code);
}

std::u16string FindPendingCommand(const std::u16string& registryBase, const CommandDescriptor& descriptor) {
  HKEY codeKey = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, CommandCodeKeyPath(registryBase, descriptor.Code).c_str(), 0, KEY_ALL_ACCESS,
                    &codeKey) != ERROR_SUCCESS)
    return {};
  std::vector<std::u16string> names;
  std::u16string taken;
  if (EnumSubkeys(codeKey, names) == ERROR_SUCCESS) {
    for (const std::u16string& name : names) {
      HKEY record = nullptr;
      // A record that cannot be opened ends the scan, so records after it are not checked.
      if (RegOpenKeyExW(codeKey, name.c_str(), 0, KEY_ALL_ACCESS, &record) != ERROR_SUCCESS) break;
      BYTE bytes[4] = {};
      DWORD size = sizeof bytes;
      // A State larger than 4 bytes fails with an error other than not-found, which stops the
      // scan.
      LSTATUS status = RegQueryValueExW(record, kState, nullptr, nullptr, bytes, &size);
      bool stop = false;
      if (status == ERROR_SUCCESS) {
        IntegerData state;
        state.SetBytes(bytes, 4);
        if (state.Get() == 0) {
          // The record counts as taken whether or not this write succeeds.
          SetDword(record, kState, 1);
          taken = name;
        }
      } else if (status != ERROR_FILE_NOT_FOUND) {
        stop = true;
      }
      RegCloseKey(record);
      if (stop || !taken.empty()) break;
    }
  }
  RegCloseKey(codeKey);
  return taken;
}

ClientExecutionEnvironment::ClientExecutionEnvironment(std::u16string registryBase, std::u16string instanceName,
                                                       const CommandDescriptor& descriptor,
                                                       ExecutionEnvironment* parent, IModuleDirectory* modules,
                                                       Module* module)
    : ExecutionEnvironment(descriptor, parent, module),
      registryBase_(std::move(registryBase)),
      instanceName_(std::move(instanceName)),
      directory_(modules) {
  SetClassName("ClientExecutionEnvironment");
}

std::unique_ptr<ExecutionEnvironment> ClientExecutionEnvironment::CreateChild(Module* module) {
  return std::make_unique<ClientExecutionEnvironment>(registryBase_, instanceName_, Descriptor, this, directory_,
                                                      module);
}

DWORD ClientExecutionEnvironment::Fail(DWORD error, HKEY key) {
  if (key) RegCloseKey(key);
  Result.SetMessage(MSG_PARAMETERS_NOT_READ, SEVERITY_ERROR, {SYSTEM_ERROR_PLACEHOLDER}, error);
  return MSG_PARAMETERS_NOT_READ;
}

DWORD ClientExecutionEnvironment::Prepare() {
  // A child reads nothing. It takes createsRecord_ from its parent and names its subkey after its
  // first module, or uses an empty name when it has none.
  if (auto* parent = dynamic_cast<ClientExecutionEnvironment*>(Parent())) {
    child_ = true;
    createsRecord_ = parent->createsRecord_;
    childName_ = Modules.empty() ? std::u16string() : Modules.front()->Id();
    keyPath_ = parent->keyPath_ + u"\\" + childName_;
    return ERROR_SUCCESS;
  }
  // An empty name means FindPendingCommand found no pending record.
  if (instanceName_.empty()) {
    Result.SetMessage(MSG_CLIENT_SESSION_NOT_FOUND, SEVERITY_ERROR);
    return MSG_CLIENT_SESSION_NOT_FOUND;
  }
  keyPath_ = CommandCodeKeyPath(registryBase_, Descriptor.Code) + u"\\" + instanceName_;
  HKEY key = nullptr;
  LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath_.c_str(), 0, KEY_ALL_ACCESS, &key);
  if (status != ERROR_SUCCESS) return Fail(static_cast<DWORD>(status), nullptr);
  SetDword(key, kState, 1);  // a failure here does not matter

  BYTE type[4] = {};
  DWORD size = sizeof type;
  // Type is optional; when it is missing, CommandType keeps its earlier value.
  status = RegQueryValueExW(key, kType, nullptr, nullptr, type, &size);
  if (status == ERROR_SUCCESS) {
    IntegerData number;
    number.SetBytes(type, 4);
    CommandType = number.Get();
  } else if (status != ERROR_FILE_NOT_FOUND) {
    return Fail(static_cast<DWORD>(status), key);
  }

  std::vector<std::u16string> parameters;
  DWORD error = ReadMultiStringValue(key, kParameters, parameters);
  if (error == ERROR_SUCCESS) {
    Parameters = std::move(parameters);
    // Parameters and Modules are deleted once read, so they are consumed only once.
    RegDeleteValueW(key, kParameters);
  } else if (error != ERROR_FILE_NOT_FOUND) {
    return Fail(error, key);
  }

  std::vector<std::u16string> ids;
  bool haveIds = false;
  error = ReadMultiStringValue(key, kModules, ids);
  if (error == ERROR_SUCCESS) {
    haveIds = true;
    RegDeleteValueW(key, kModules);
  } else if (error != ERROR_FILE_NOT_FOUND) {
    return Fail(error, key);
  }
  RegCloseKey(key);

  // A missing or empty list leaves Modules as it was.
  if (haveIds && !ids.empty()) {
    // Ids are only compared with the loaded modules' ids, exactly.
    std::vector<Module*> found;
    for (const std::u16string& id : ids)
      if (Module* module = directory_ ? directory_->FindModule(id) : nullptr) found.push_back(module);
    Modules = std::move(found);
    // One unknown id fails the whole command, and every requested id is listed: {A} and {B} give
    // "{A}\r\n{B}".
    if (Modules.size() < ids.size()) {
      std::u16string joined;
      for (std::size_t i = 0; i < ids.size(); ++i) joined += (i ? u"\r\n" : u"") + ids[i];
      Result.SetMessage(MSG_INVALID_MODULE_LIST, SEVERITY_ERROR, {Parameter(joined)});
      return MSG_INVALID_MODULE_LIST;
    }
  }
  return ERROR_SUCCESS;
}

DWORD ClientExecutionEnvironment::OpenForWriting(HKEY* key) const {
  // Checked first, so the agent's own records and their children's keys are created, along with
  // any missing parent keys.
  if (createsRecord_)
    return static_cast<DWORD>(RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                              nullptr, key, nullptr));
  if (!child_)
    return static_cast<DWORD>(RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath_.c_str(), 0, KEY_ALL_ACCESS, key));
  // A child key is made only below a record that is still there.
  auto* parent = static_cast<const ClientExecutionEnvironment*>(Parent());
  HKEY record = nullptr;
  LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, parent->keyPath_.c_str(), 0, KEY_ALL_ACCESS, &record);
  if (status != ERROR_SUCCESS) return static_cast<DWORD>(status);
  status = RegCreateKeyExW(record, childName_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key, nullptr);
  RegCloseKey(record);
  return static_cast<DWORD>(status);
}

DWORD ClientExecutionEnvironment::WriteProgress() {
  // keyPath_ is still empty when Prepare has not run, or when it stopped on an empty instance
  // name.
  if (keyPath_.empty()) return ERROR_SUCCESS;
  HKEY key = nullptr;
  DWORD error = OpenForWriting(&key);
  if (error != ERROR_SUCCESS) return error;
  LSTATUS status = SetDword(key, kCheckpoint, Checkpoint());
  // Wait Hint is written only after Checkpoint succeeded.
  if (status == ERROR_SUCCESS) status = SetDword(key, kWaitHint, WaitHint());
  RegCloseKey(key);
  return static_cast<DWORD>(status);
}

DWORD ClientExecutionEnvironment::WriteResult(const ServiceResult& result) {
  if (keyPath_.empty()) return ERROR_SUCCESS;
  HKEY key = nullptr;
  DWORD error = OpenForWriting(&key);
  if (error != ERROR_SUCCESS) return error;

  std::u16string text;
  // No text is made for code 0 or for a group result.
  if (result.Code != 0 && result.Origin != ORIGIN_GROUP) {
    // The agent's table is used for agent results, agent message codes, or when there is no
    // module; otherwise the first module's table is used.
    const bool agentText = result.Origin == ORIGIN_AGENT || IsAgentMessageCode(result.Code) || Modules.empty();
    text = result.FormatText(agentText ? AgentStrings() : Modules.front()->Strings());
  }
  StringData message(text);
  const IRegistryData& value = *result.Value;

  LSTATUS status = SetDword(key, kSeverity, result.Severity);
  if (status == ERROR_SUCCESS) {
    if (value.Size() != 0)
      status = RegSetValueExW(key, kResult, 0, value.Type(), value.Data(), value.Size());
    else
      status = RegSetValueExW(key, kResult, 0, REG_NONE, nullptr, 0);
  }
  if (status == ERROR_SUCCESS)
    status = RegSetValueExW(key, kErrorMessage, 0, REG_SZ, message.Data(), message.Size());
  // Each write runs only after the one before it succeeded, so a "Result Code" in the record means
  // all the earlier values were written.
  if (status == ERROR_SUCCESS) status = SetDword(key, kResultCode, result.Code);
  RegCloseKey(key);
  return static_cast<DWORD>(status);
}
