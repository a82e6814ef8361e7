// Splitting text into items.
#pragma once

#include <QString>
#include <QStringList>

// Every occurrence of Delimiter ends one item, added even when empty; a
// non-empty rest after the last delimiter is the last item. List is not
// cleared first; returns its count afterwards.
int SplitText(QString Text, QString Delimiter, QStringList& List, bool LowerCase = false);
