// The byte stream in which structured values cross between the client and
// the control server. No header, no tags but inside a variant, no end
// marker: both sides agree on the order and the kinds of the values.
// All values are little-endian and unaligned.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <stdexcept>

#include "com/OleVariant.h"

// A read that finds fewer bytes left than its kind needs.
class EReadError : public std::runtime_error {
 public:
  EReadError() : std::runtime_error("Stream read error") {}
};

// A variant of a kind the stream does not carry.
class EVariantError : public std::runtime_error {
 public:
  explicit EVariantError(const QString& Message) : std::runtime_error(Message.toStdString()) {}
};

class TOleSerializationStream {
 public:
  TOleSerializationStream() = default;

  void Clear();
  std::int64_t GetSize() const { return FBuffer.size(); }
  std::int64_t GetPosition() const { return FPosition; }
  void SetPosition(std::int64_t Position);

  // A byte array variant becomes the stream (position 0); anything else,
  // Null among it, leaves the stream empty. Never fails.
  void LoadFromVariant(const QVariant& Value);
  // The whole buffer as a byte array, whatever the position; Null when empty.
  void SaveToVariant(QVariant& Value) const;

  void WriteInteger(std::int32_t Value);
  void WriteInt64(std::int64_t Value);
  void WriteDouble(double Value);
  void WriteBoolean(bool Value);
  void WriteByte(std::uint8_t Value);
  void WriteWideString(const QString& Value);
  void WriteStrings(const QStringList& List);
  void WriteVariant(const QVariant& Value);

  std::int32_t ReadInteger();
  std::int64_t ReadInt64();
  double ReadDouble();
  bool ReadBoolean();
  std::uint8_t ReadByte();
  QString ReadWideString();
  // Appends to List; the list is not cleared first.
  void ReadStrings(QStringList& List);
  void ReadVariant(QVariant& Value);

 private:
  void Write(const void* Data, std::int64_t Count);
  void Read(void* Data, std::int64_t Count);
  std::int64_t Left() const { return FPosition < GetSize() ? GetSize() - FPosition : 0; }

  QByteArray FBuffer;
  std::int64_t FPosition = 0;
};
