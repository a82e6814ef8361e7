// Checks of what a caller hands to a COM method, made where the method
// begins. Each refuses what the method cannot take before anything is done
// with it.
#pragma once

#include <QString>
#include <QVariant>

#include "com/ComTypes.h"

// The code of a caller's value that a method does not take. It lies in the
// range COM leaves to servers, so the caller sees a server error with its
// message and keeps its connection.
constexpr HRESULT E_ARGUMENT_REFUSED = MAKE_HRESULT_U(0x8004A003u);

// Refuses a caller's value: EOleSysError with E_ARGUMENT_REFUSED and Message.
[[noreturn]] void RefuseArgument(const QString& Message);

// A serialization stream travels as a byte array; Null (Empty travels as
// Null) stands for an empty one. A variant of any other kind is refused.
void CheckStreamArgument(const QVariant& Value);
// A text of at most MaxLength characters; a longer one is refused.
void CheckTextArgument(const QString& Text, int MaxLength);
