// Task records as a client sends them: the pattern reference and the record
// of a new task, posted to a storage that holds one pattern, and the walk
// over the occurrences of its recurrence; or a task's parameter records
// (the first byte chooses). A record may be refused with an exception;
// nothing else may happen to the storage or the process.
#include "FuzzPayload.h"
#include "SchedulerConstants_Unit.h"
#include "TBaseScheduleStorageController_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TSchedulerReminders_Unit.h"
#include "TaskEventRecord_Unit.h"
#include "TaskParams_Unit.h"
#include "TaskStorageController.h"
#include "scheduler/SchedulerRecurrence.h"

namespace {

using test::TTaskController;

void Record(TOleSerializationStream& stream) {
  TTaskController controller;
  TcxSchedulerEvent* pattern = controller.CreateEvent(40);
  pattern->SetEventType(EventTypePattern);
  pattern->SetStart(46100.5);
  pattern->Post();
  TcxSchedulerEvent* event = controller.CreateEvent(41);
  try {
    event->BeginEditing();
    ReadEventParentServerID(stream, *event, controller);
    DeserializeTaskEvent(stream, *event);
    event->EndEditing();
    event->Post();
  } catch (const std::exception&) {
    if (event->IsEditing()) event->CancelEditing();
    return;
  }
  if (const TSchedulerRecurrenceInfo* info = event->GetRecurrenceInfo()) {
    TSchedulerOccurrenceCalculator calculator(*info, event->GetStart(), event->GetFinish());
    int previous = -1;
    for (int i = 0; i < 100 && calculator.Next(); ++i) {
      FUZZ_CHECK(calculator.Index() > previous);
      previous = calculator.Index();
    }
  }
}

void Parameters(TOleSerializationStream& stream) {
  try {
    const std::int32_t type = stream.ReadInteger() & 0xFF;
    std::unique_ptr<TBaseTaskParams> params = CreateTaskParams(type);
    params->LoadFromStream(stream);
    TEmailParams email;
    email.LoadFromStream(stream);
  } catch (const EReadError&) {
  } catch (const EVariantError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  TOleSerializationStream stream;
  stream.LoadFromVariant(fuzz::Payload(data + 1, size - 1));
  if (data[0] & 1) Parameters(stream);
  else Record(stream);
  return 0;
}
