/*
 * Keeps the IDs of tasks marked handled in a list that lookups scan and every recalculation
 * empties.
 */
#include "TSchedulerReminders_Unit.h"

TSchedulerReminders::TSchedulerReminders(TcxSchedulerStorage& Storage) : TcxSchedulerStorageReminders(Storage) {}

void TSchedulerReminders::MarkEventHandled(qint32 ID) { FHandledIDs.append(ID); }

bool TSchedulerReminders::IsEventHandled(qint32 ID) const { return FHandledIDs.contains(ID); }

void TSchedulerReminders::DoRecalculated() { FHandledIDs.clear(); }
