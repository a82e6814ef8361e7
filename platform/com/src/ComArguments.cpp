#include "com/ComArguments.h"

#include "com/ComErrors.h"
#include "com/OleVariant.h"

void CheckStreamArgument(const QVariant& Value) {
  const std::uint16_t Kind = VarType(Value);
  if (Kind != (varArray | varByte) && Kind != varNull && Kind != varEmpty) throw EOleSysError(QString(), E_INVALIDARG);
}

void CheckTextArgument(const QString& Text, int MaxLength) {
  if (Text.size() > MaxLength) throw EOleSysError(QString(), E_INVALIDARG);
}
