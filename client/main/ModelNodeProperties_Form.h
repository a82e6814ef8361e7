// The properties of a network entry as the administrator edits them: its
// name, for groups and machines the DNS name, for machines the MAC address.
// The server keeps them; the dialog reads them from the entry when it opens
// and writes them back on OK. A frame per kind of node holds the edits.
#pragma once

#include <QFrame>
#include <QString>

#include <memory>

#include "TBaseDecoratedDialog_Form.h"
#include "Tarnhub_TLB.h"
#include "com/ComTypes.h"

class QGridLayout;
class QLabel;
class QLineEdit;
class TAbstractObjectValidator;
class TAbstractServerNetworkModelSink;
class TBaseServerModelNode;
class TModelNodePropertiesForm;
class TObjectValidator;
class TOleSerializationStream;

// What the dialog keeps of its node: never the node itself, which the
// server may delete while the dialog is open. The node is looked up again,
// on the main thread, whenever it is needed.
struct TNodeReference {
  TAbstractServerNetworkModelSink* Sink = nullptr;
  int ID = -1;
  bool IsLink = false;  // a link of a tree, else a network entry
  int Kind = 0;         // the link's kind or the entry's type

  // From a link node or a network entry; raises "Cannot initialize object
  // properties. Object type is unknown." for any other node.
  static TNodeReference Of(TBaseServerModelNode* Node);
  // The node while the mirror still holds it, else null.
  TBaseServerModelNode* Find() const;
};

class TAbstractNodePropertiesFrame : public QFrame {
  Q_OBJECT

 public:
  TAbstractNodePropertiesFrame(TModelNodePropertiesForm* Dialog, const TNodeReference& Node);

  // "Machine", "Group", ... by the node's kind.
  const QString KindName;

  virtual QString GetCaption() const;
  virtual QString GetTitle() const;
  virtual QString GetDescription() const;
  virtual QString GetLogo() const;
  virtual void CreateValidators() {}
  // The field the dialog opens on (see TBaseDecoratedDialogForm).
  virtual QLineEdit* OpeningField() const { return nullptr; }
  // When the dialog goes.
  virtual void Cleanup() {}
  virtual void LoadFromStream(TOleSerializationStream& Stream) = 0;
  virtual void SaveToStream(TOleSerializationStream& Stream) = 0;

 protected:
  // Validates the dialog again.
  void ControlChanged(QWidget* Sender);
  void AddValidator(std::unique_ptr<TAbstractObjectValidator> Validator);

  TModelNodePropertiesForm* const FDialog;
  QGridLayout* FLayout;
};

// The name alone. For the network root the DNS name that follows the name
// in its properties is kept as read and written back unchanged.
class TBaseModelNodePropertiesFrame : public TAbstractNodePropertiesFrame {
  Q_OBJECT

 public:
  TBaseModelNodePropertiesFrame(TModelNodePropertiesForm* Dialog, const TNodeReference& Node);
  void CreateValidators() override;
  QLineEdit* OpeningField() const override { return edName; }
  void LoadFromStream(TOleSerializationStream& Stream) override;
  void SaveToStream(TOleSerializationStream& Stream) override;

  QLabel* lblName;
  QLineEdit* edName;

 protected:
  TObjectValidator* FNameValidator = nullptr;

 private:
  bool FKeepsDNSName;
  QString FDNSName;
};

// A group: its NetBIOS name and DNS name.
class TNetEntryNodePropertiesFrame : public TBaseModelNodePropertiesFrame {
  Q_OBJECT

 public:
  TNetEntryNodePropertiesFrame(TModelNodePropertiesForm* Dialog, const TNodeReference& Node);
  void CreateValidators() override;
  void LoadFromStream(TOleSerializationStream& Stream) override;
  void SaveToStream(TOleSerializationStream& Stream) override;

  QLabel* lblDNSName;
  QLineEdit* edDNSName;
};

// A machine: a group's fields and the MAC address, saved in upper case.
class TMachineNodePropertiesFrame : public TNetEntryNodePropertiesFrame {
  Q_OBJECT

 public:
  TMachineNodePropertiesFrame(TModelNodePropertiesForm* Dialog, const TNodeReference& Node);
  void CreateValidators() override;
  void LoadFromStream(TOleSerializationStream& Stream) override;
  void SaveToStream(TOleSerializationStream& Stream) override;

  QLabel* lblMACAddress;
  QLineEdit* edMACAddress;
};

// An organisational unit: the name; what follows it is read and dropped,
// and an empty text is written in its place.
class TOrgUnitNodePropertiesFrame : public TBaseModelNodePropertiesFrame {
  Q_OBJECT

 public:
  using TBaseModelNodePropertiesFrame::TBaseModelNodePropertiesFrame;
  void LoadFromStream(TOleSerializationStream& Stream) override;
  void SaveToStream(TOleSerializationStream& Stream) override;
};

class TModelNodePropertiesForm : public TBaseDecoratedDialogForm {
  Q_OBJECT

 public:
  TModelNodePropertiesForm(QWidget* Owner, const TNodeReference& Node);
  ~TModelNodePropertiesForm() override;

  // Shows the dialog for Node (on the main thread) and frees it. True when
  // the administrator confirmed and the server took the properties. A node
  // the server or the mirror no longer has ends it quietly with False: no
  // dialog when it is gone before, nothing saved when it goes meanwhile.
  static bool Execute(QWidget* Owner, const TNodeReference& Node);

  bool LoadProperties();
  bool SaveProperties();
  // The server's entry whose properties the dialog edits: for a link that
  // is not a folder, the network entry it links. False when the node or its
  // entry is gone; a failed call is reported as "Get Linked Network Entry".
  bool GetEditedEntry(ComPtr<ISrvModelEntry>& Entry);

  const TNodeReference Node;
  TAbstractNodePropertiesFrame* Frame() const { return FFrame; }

 protected:
  void GetDialogDescription(QString& Text) override;
  void GetDialogTitle(QString& Text) override;
  void GetDialogLogo(QString& ResName) override;
  // The frame's first field, the name: OK and Cancel come first in the Tab
  // order, being made before the frame.
  QLineEdit* OpeningField() override { return FFrame->OpeningField(); }

 private:
  TAbstractNodePropertiesFrame* FFrame;
};
