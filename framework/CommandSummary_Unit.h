// The message of a composite command some of whose steps ended with an
// Error or a Warning.
#pragma once

#include <QString>

#include "TCmdResultCode_Unit.h"

// "Some errors took place during operation execution." for crcError, the
// warnings sentence for crcWarning.
QString CompositeSummarySentence(TCmdResultCode Code);
// The composite's whole message: the sentence, then a pointer to the steps'
// own results, which the composite's progress and log keep under it.
QString CompositeSummaryMessage(TCmdResultCode Code);
