// The balloons of the runs in this process, as "Kind|Title|Text".
#pragma once

#include <QStringList>

void StartRecordingBalloons();
void StopRecordingBalloons();
QStringList TakeBalloons();
