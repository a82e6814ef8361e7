// The agent's events as the event log keeps them.
#include <gtest/gtest.h>

#include "AgentTestSupport.h"
#include "EventRows.h"
#include "TestFolders.h"
#include "core/AgentStrings.h"
#include "win/EventLog.h"

namespace {

using namespace test;

// Registers the agent's event source and makes it the target for the agent's event writes while
// the object lives.
class AgentEventSource {
 public:
  AgentEventSource() : handle_(RegisterEventSourceW(nullptr, u"Quorlin Dusklane 5")) { SetEventSource(handle_); }
  ~AgentEventSource() {
    // The target is cleared before the handle is deregistered, so that no write goes to a handle
    // that has been closed.
    SetEventSource(nullptr);
    DeregisterEventSource(handle_);
  }
  bool ok() const { return handle_ != nullptr; }

 private:
  HANDLE handle_;
};

// Only three rows should reach the event log database: the report made before any source exists
// and the plain success without a code write nothing.
TEST(AgentEvents, ResultsReachTheEventLog) {
  ScopedMachineRoot root;
  Library strings(STRING_TABLE_FIXTURE);
  TestModule module(u"{109A6AC9-15BD-4669-91DF-6861EE47F8C3}", u"Test Module", strings.get());

  Written w;
  ExecutionEnvironment agent(CommandDescriptor(247), nullptr, nullptr);
  ServiceResult started;
  started.SetMessage(MSG_MODULE_ALREADY_STARTED, SEVERITY_WARNING, {u"Test Module"});
  ServiceResult quiet;  // success without a code: nothing

  // Without an event source nothing is written, and nothing fails.
  agent.LogResult(started);
  // With no event source, WriteEvent reports false and nothing else happens.
  EXPECT_FALSE(WriteEvent(EVENTLOG_ERROR_TYPE, 3, EVENT_SERVICE_RESULT_ERROR, "s", {u"x"}));

  AgentEventSource source;
  ASSERT_TRUE(source.ok());
  agent.LogResult(started);
  agent.LogResult(quiet);

  ExecutionEnvironment command(CommandDescriptor(128), nullptr, &module);
  command.Parameters = {u"p1", u"p2"};
  ServiceResult fromModule;
  fromModule.Origin = ORIGIN_MODULE;
  fromModule.SetMessage(MSG_MODULE_NOT_RESPONDING, SEVERITY_FATAL);
  command.LogResult(fromModule);

  // The format "sdx" takes a string, a DWORD printed as a signed decimal and one printed in hex,
  // so -5 is stored as "-5" and 255 as "0xFF".
  EXPECT_TRUE(WriteEvent(EVENTLOG_INFORMATION_TYPE, 1, EVENT_MODULE_EVENT_INFORMATION, "sdx",
                         {u"a", static_cast<DWORD>(-5), 255u}));

  // Rows come back in record order, as source, type, category, event id and the strings as a JSON
  // array.
  EXPECT_EQ(EventRows(root / "eventlog.db"),
            (std::vector<std::string>{
                "Quorlin Dusklane 5|2|2|2147487746|[\"The 'Test Module' module is already started.\",\"0xD2001003\"]",
                "Quorlin Dusklane 5|1|3|3221229826|[\"Test Module\",\"The module is not responding.\",\"0xD2001008\","
                "\"128\",\"\\r\\np1\\r\\np2\"]",
                "Quorlin Dusklane 5|4|1|1073742082|[\"a\",\"-5\",\"0xFF\"]",
            }));
}

}  // namespace
