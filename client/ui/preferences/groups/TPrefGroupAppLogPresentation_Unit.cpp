#include "TPrefGroupAppLogPresentation_Unit.h"

TPrefGroupAppLogPresentation::TPrefGroupAppLogPresentation() {
  // 0 this session, 1 today, 2 last week, 3 last month, 4 last year, 5 all.
  AddIntegerParameter(QStringLiteral("FilterLogDate"), 0);
  // 0 success and worse, 1 warnings and worse, 2 errors only.
  AddIntegerParameter(QStringLiteral("FilterLogType"), 0);
}
