#include "TWizBaseShutdownSelectMachines_Frame.h"

#include "TValidationManager_Unit.h"

bool TWizBaseShutdownSelectMachines::CanFinish() { return !ValidationManager()->HasErrors(); }
