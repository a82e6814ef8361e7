// One entry of the application log: an operation (its name) with a message,
// a kind and a date; the messages written during an operation are its
// children.
#pragma once

#include "TBaseModelTreeNode_Unit.h"

class TLogModelNode : public TBaseModelTreeNode {
 public:
  TLogModelNode(TAbstractTreeModel* Model, TLogModelNode* Parent, int ID, const QString& Operation, int MessageType,
                const QString& Message, double Date);

  int GetMessageType() const { return MessageType; }
  QString GetMessage() const { return Message; }
  // Local time as an OLE automation date.
  double GetDate() const { return Date; }
  // Each setter writes the entry; the old value comes back on failure.
  void SetMessageType(int Value) { ChangeField(MessageType, Value); }
  void SetMessage(const QString& Value) { ChangeField(Message, Value); }
  void SetDate(double Value) { ChangeField(Date, Value); }

 private:
  int MessageType;
  QString Message;
  double Date;
};
