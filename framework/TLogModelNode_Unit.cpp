/*
 * Builds a log entry whose Operation becomes the base node's name; the other values are kept as
 * given.
 */
#include "TLogModelNode_Unit.h"

TLogModelNode::TLogModelNode(TAbstractTreeModel* Model, TLogModelNode* Parent, int ID, const QString& Operation,
                             int MessageType, const QString& Message, double Date)
    : TBaseModelTreeNode(Model, Parent, ID, Operation), MessageType(MessageType), Message(Message), Date(Date) {}
