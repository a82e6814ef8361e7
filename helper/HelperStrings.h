// The helper's texts: its string table, read as LoadStringW reads it.
#pragma once

#include <string>

#include "win/WinTypes.h"

namespace nimbrel {

// Text ids of the string table.
enum HelperText : UINT {
  IDS_DEVICES_LOCKED = 0,
  IDS_MESSAGE_LABEL = 1,
  IDS_AUTO_CLOSE = 2,
  IDS_MESSAGE_HEADER = 3,
  IDS_TIME_LEFT = 4,
  IDS_TIME_UNTIL = 5,
  IDS_OPERATION_INITIATED = 6,
  IDS_CHANGES_WILL_BE_LOST = 7,
  IDS_CHANGES_MIGHT_BE_LOST = 8,
  IDS_CANCEL_HINT = 9,
  IDS_OK = 10,
  IDS_CANCEL = 11,
  IDS_NAME_SHUTDOWN = 12,
  IDS_NAME_LOCK_WORKSTATION = 18,
};

// The text of id from the program's own table through a 512-character
// buffer; empty when the load fails.
std::u16string LoadHelperString(UINT id);

}  // namespace nimbrel
