/*
 * Checks the arguments of incoming calls and refuses a bad one by throwing EOleSysError with
 * E_ARGUMENT_REFUSED and a message saying why.
 */
#include "com/ComArguments.h"

#include "com/ComErrors.h"
#include "com/OleVariant.h"

void RefuseArgument(const QString& Message) { throw EOleSysError(Message, E_ARGUMENT_REFUSED); }

void CheckStreamArgument(const QVariant& Value) {
  const std::uint16_t Kind = VarType(Value);
  // A stream arrives as a byte array, and Null and Empty pass as no stream.
  if (Kind != (varArray | varByte) && Kind != varNull && Kind != varEmpty)
    RefuseArgument(QStringLiteral("A data stream was expected."));
}

void CheckTextArgument(const QString& Text, int MaxLength) {
  if (Text.size() > MaxLength)
    RefuseArgument(QStringLiteral("A text of %1 characters is longer than the %2 that are kept.")
                       .arg(Text.size())
                       .arg(MaxLength));
}
