// The fuzz input as a payload of the serialization stream.
#pragma once

#include <QByteArray>
#include <QVariant>

#include "FuzzInput.h"

namespace fuzz {

// The input as the byte array variant in which payloads reach the server.
inline QVariant Payload(const std::uint8_t* data, std::size_t size) {
  return QVariant(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
}

}  // namespace fuzz
