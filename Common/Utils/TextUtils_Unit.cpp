/*
 * Splits on a whole-string delimiter. When asked, it lower-cases both text and delimiter first, so
 * the items also come back in lower case: "a;;b;" gives "a", "" and "b".
 */
#include "TextUtils_Unit.h"

int SplitText(QString Text, QString Delimiter, QStringList& List, bool LowerCase) {
  if (LowerCase) {
    Text = Text.toLower();
    Delimiter = Delimiter.toLower();
  }
  qsizetype start = 0;
  if (!Delimiter.isEmpty()) {
    for (qsizetype at = Text.indexOf(Delimiter); at >= 0; at = Text.indexOf(Delimiter, start)) {
      List.append(Text.mid(start, at - start));
      start = at + Delimiter.size();
    }
  }
  if (start < Text.size()) List.append(Text.mid(start));
  return static_cast<int>(List.size());
}
