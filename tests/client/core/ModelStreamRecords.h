// Model stream records as the server writes them, for feeding the client's
// mirrors in the test process.
#pragma once

#include <QString>
#include <QVariant>

#include "TOleSerializationStream_Unit.h"

// Each call appends one record to the same stream in the order the server writes its fields, and
// returns the builder so calls chain; Value packs everything written so far.
struct TRecords {
  TOleSerializationStream S;
  TRecords& Link(int ID, int Parent, const QString& Name, int Kind = 3, int EntryID = -1) {
    S.WriteInteger(ID);
    S.WriteInteger(Parent);
    S.WriteInteger(Kind);
    S.WriteWideString(Name);
    S.WriteInteger(EntryID);
    return *this;
  }
  TRecords& Entry(int ID, int Parent, int Type, const QString& Name, const QString& User = QString(), int Links = 0,
                  int IP = -1, const QString& MAC = QString()) {
    S.WriteInteger(ID);
    S.WriteInteger(Parent);
    S.WriteInteger(Type);
    S.WriteWideString(Name);
    S.WriteWideString(User);
    S.WriteInteger(Links);
    // Only type 3 records carry IP and MAC. A record of another type ends after Links, so a
    // caller's IP and MAC are dropped for it.
    if (Type == 3) {
      S.WriteInteger(IP);
      S.WriteWideString(MAC);
    }
    return *this;
  }
  TRecords& Log(int ID, int Parent, int Type, double Date) {
    S.WriteInteger(ID);
    S.WriteInteger(Parent);
    // The operation and message texts are built from the ID, so each log record is distinct
    // without extra arguments.
    S.WriteWideString(QStringLiteral("op%1").arg(ID));
    S.WriteInteger(Type);
    S.WriteWideString(QStringLiteral("message %1").arg(ID));
    S.WriteDouble(Date);
    return *this;
  }
  // Deleted lists hold bare ids, one integer per record.
  TRecords& Id(int ID) {
    S.WriteInteger(ID);
    return *this;
  }
  QVariant Value() const {
    QVariant v;
    S.SaveToVariant(v);
    return v;
  }
};
