/*
 * Edits the properties of one server network node in a dialog that holds a frame chosen by the
 * node's kind. TNodeReference keeps only the sink and ID, and Find looks the node up again each
 * time it is needed. Execute builds the form, whose constructor makes the frame and its
 * validators. LoadProperties fetches the entry's properties as a serialized variant and hands the
 * stream to the frame; on OK, SaveProperties has the frame write a stream that goes back through
 * SetProperties. Each frame class reads and writes its own fields after its base class's fields,
 * in one fixed order, so load and save must mirror each other.
 */
#include "ModelNodeProperties_Form.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "Exception_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TServerModelContainers_Unit.h"
#include "TServerModelNodes_Unit.h"
#include "TServerModelSinks_Unit.h"
#include "TBottomPanel_Frame.h"
#include "TDialogDecorator_Frame.h"
#include "TValidationManager_Unit.h"
#include "Validators_Unit.h"
#include "com/ComErrors.h"

namespace {

// Link kind for which GetEditedEntry edits the link's own entry rather than the network entry the
// link points to.
constexpr int kFolderKind = 4;

QString KindNameOf(const TNodeReference& Node) {
  // Link nodes may use all five names, so a link of kind 4 reads as "Custom Group". Network
  // entries use only the first four. A kind out of range gives an empty name, and the captions
  // then read " Properties".
  static const QString kinds[] = {QStringLiteral("Network"), QStringLiteral("Group"),
                                  QStringLiteral("Organization Unit"), QStringLiteral("Machine"),
                                  QStringLiteral("Custom Group")};
  const int count = Node.IsLink ? 5 : 4;
  return Node.Kind >= 0 && Node.Kind < count ? kinds[Node.Kind] : QString();
}

// Picks the frame by Kind alone, whether the reference is a link or an entry. Any kind not listed,
// the network root among them, gets the name-only base frame.
TAbstractNodePropertiesFrame* CreateFrame(TModelNodePropertiesForm* Dialog, const TNodeReference& Node) {
  switch (Node.Kind) {
    case netGroup:
      return new TNetEntryNodePropertiesFrame(Dialog, Node);
    case netOrgUnit:
      return new TOrgUnitNodePropertiesFrame(Dialog, Node);
    case netMachine:
      return new TMachineNodePropertiesFrame(Dialog, Node);
    default:
      return new TBaseModelNodePropertiesFrame(Dialog, Node);
  }
}

QLabel* RowLabel(const QString& Caption, QWidget* Parent, const char* Name) {
  auto* label = new QLabel(Caption, Parent);
  label->setObjectName(QString::fromLatin1(Name));
  return label;
}

// MaxLength bounds the text; a subclass may narrow it later, as the NetBIOS frame does with 16.
QLineEdit* RowEdit(QWidget* Parent, const char* Name, int MaxLength) {
  auto* edit = new QLineEdit(Parent);
  edit->setObjectName(QString::fromLatin1(Name));
  edit->setMaxLength(MaxLength);
  return edit;
}

}  // namespace

// The link cast is tried first, so a link takes its kind from the link and sets IsLink. Any other
// net entry takes its entry type and leaves IsLink false.
TNodeReference TNodeReference::Of(TBaseServerModelNode* Node) {
  TNodeReference reference;
  if (auto* link = dynamic_cast<TServerLinkModelNode*>(Node)) {
    reference.IsLink = true;
    reference.Kind = link->Kind;
  } else if (dynamic_cast<TServerAbstractNetEntry*>(Node)) {
    reference.Kind = Node->GetEntryType();
  } else {
    throw Exception(QStringLiteral("Cannot initialize object properties. Object type is unknown."));
  }
  reference.Sink = Node->Sink;
  reference.ID = Node->ID;
  return reference;
}

// Null when the sink or its container is missing, or when the container no longer has the ID. The
// lookup is made anew on every call.
TBaseServerModelNode* TNodeReference::Find() const {
  return Sink && Sink->GetContainer() ? Sink->GetContainer()->FindByID(ID) : nullptr;
}

// ---------------------------------------------------------------------------

TAbstractNodePropertiesFrame::TAbstractNodePropertiesFrame(TModelNodePropertiesForm* Dialog, const TNodeReference& Node)
    : QFrame(Dialog->pnlClient), KindName(KindNameOf(Node)), FDialog(Dialog), FLayout(new QGridLayout(this)) {
  setObjectName(QString::fromLatin1(metaObject()->className()));
  FLayout->setContentsMargins(16, 12, 16, 8);
  FLayout->setHorizontalSpacing(8);
  // Column 0 holds the captions and is kept at least 96 pixels wide; column 1 holds the edits.
  FLayout->setColumnMinimumWidth(0, 96);
}

QString TAbstractNodePropertiesFrame::GetCaption() const { return QStringLiteral("%1 Properties").arg(KindName); }

QString TAbstractNodePropertiesFrame::GetTitle() const { return QStringLiteral("Change %1 properties").arg(KindName); }

QString TAbstractNodePropertiesFrame::GetDescription() const {
  return QStringLiteral(
             "If required, specify new property values to be applied to this %1 in the application network structure.")
      .arg(KindName);
}

QString TAbstractNodePropertiesFrame::GetLogo() const { return QStringLiteral("BASEAPP_Properties_48"); }

// Every edit's textChanged routes here with the edit as Sender, so the dialog validates again with
// that control as sender.
void TAbstractNodePropertiesFrame::ControlChanged(QWidget* Sender) { FDialog->ValidateControls(Sender); }

// The dialog owns the validators; frames keep only raw pointers to them, such as FNameValidator.
void TAbstractNodePropertiesFrame::AddValidator(std::unique_ptr<TAbstractObjectValidator> Validator) {
  FDialog->AddValidator(std::move(Validator));
}

// ---------------------------------------------------------------------------

TBaseModelNodePropertiesFrame::TBaseModelNodePropertiesFrame(TModelNodePropertiesForm* Dialog,
                                                             const TNodeReference& Node)
    : TAbstractNodePropertiesFrame(Dialog, Node),
      lblName(RowLabel(QStringLiteral("Name:"), this, "lblName")),
      edName(RowEdit(this, "edName", 80)),
      FKeepsDNSName(Node.Kind == netNetwork) {
  lblName->setBuddy(edName);
  FLayout->addWidget(lblName, 0, 0);
  FLayout->addWidget(edName, 0, 1);
  // Stretching row 8 keeps rows 0 to 2 at the top of the frame, whichever of them a subclass
  // fills.
  FLayout->setRowStretch(8, 1);
  connect(edName, &QLineEdit::textChanged, this, [this] { ControlChanged(edName); });
}

// Called once by the form's constructor after the frame is laid in. FNameValidator is kept so
// subclasses can add rules to the same field.
void TBaseModelNodePropertiesFrame::CreateValidators() {
  auto validator = std::make_unique<TcxTextEditObjectValidator>(edName, GetFieldNameFromCaption(lblName->text()));
  validator->AddValidator(std::make_unique<TEmptyStringValidator>());
  FNameValidator = validator.get();
  AddValidator(std::move(validator));
}

// The name always comes first. For the network root a second string, its DNS name, is read into
// FDNSName so that SaveToStream can write it back as it was.
void TBaseModelNodePropertiesFrame::LoadFromStream(TOleSerializationStream& Stream) {
  edName->setText(Stream.ReadWideString());
  if (FKeepsDNSName) FDNSName = Stream.ReadWideString();
}

void TBaseModelNodePropertiesFrame::SaveToStream(TOleSerializationStream& Stream) {
  // The name is trimmed before saving; the root's DNS name is written back untouched.
  Stream.WriteWideString(TrimText(edName->text()));
  if (FKeepsDNSName) Stream.WriteWideString(FDNSName);
}

// ---------------------------------------------------------------------------

TNetEntryNodePropertiesFrame::TNetEntryNodePropertiesFrame(TModelNodePropertiesForm* Dialog, const TNodeReference& Node)
    : TBaseModelNodePropertiesFrame(Dialog, Node),
      lblDNSName(RowLabel(QStringLiteral("DNS Name:"), this, "lblDNSName")),
      edDNSName(RowEdit(this, "edDNSName", 255)) {
  // The base name row is reused as the NetBIOS name, limited to 16 characters.
  lblName->setText(QStringLiteral("NetBIOS Name:"));
  edName->setMaxLength(16);
  lblDNSName->setBuddy(edDNSName);
  FLayout->addWidget(lblDNSName, 1, 0);
  FLayout->addWidget(edDNSName, 1, 1);
  connect(edDNSName, &QLineEdit::textChanged, this, [this] { ControlChanged(edDNSName); });
}

// The base validators come first, so FNameValidator is set before the NetBIOS and whitespace rules
// are added to it. The DNS field gets no empty-string rule.
void TNetEntryNodePropertiesFrame::CreateValidators() {
  TBaseModelNodePropertiesFrame::CreateValidators();
  FNameValidator->AddValidator(std::make_unique<TNetBIOSNameValidator>());
  FNameValidator->AddValidator(std::make_unique<TWhiteSpacesValidator>());
  auto dns = std::make_unique<TcxTextEditObjectValidator>(edDNSName, GetFieldNameFromCaption(lblDNSName->text()));
  dns->AddValidator(std::make_unique<TDNSNameValidator>());
  AddValidator(std::move(dns));
}

// Stream order is name, then DNS name, matching SaveToStream.
void TNetEntryNodePropertiesFrame::LoadFromStream(TOleSerializationStream& Stream) {
  TBaseModelNodePropertiesFrame::LoadFromStream(Stream);
  edDNSName->setText(Stream.ReadWideString());
}

void TNetEntryNodePropertiesFrame::SaveToStream(TOleSerializationStream& Stream) {
  TBaseModelNodePropertiesFrame::SaveToStream(Stream);
  Stream.WriteWideString(TrimText(edDNSName->text()));
}

// ---------------------------------------------------------------------------

TMachineNodePropertiesFrame::TMachineNodePropertiesFrame(TModelNodePropertiesForm* Dialog, const TNodeReference& Node)
    : TNetEntryNodePropertiesFrame(Dialog, Node),
      lblMACAddress(RowLabel(QStringLiteral("MAC Address:"), this, "lblMACAddress")),
      edMACAddress(RowEdit(this, "edMACAddress", 17)) {
  lblMACAddress->setBuddy(edMACAddress);
  FLayout->addWidget(lblMACAddress, 2, 0);
  FLayout->addWidget(edMACAddress, 2, 1);
  connect(edMACAddress, &QLineEdit::textChanged, this, [this] { ControlChanged(edMACAddress); });
}

void TMachineNodePropertiesFrame::CreateValidators() {
  TNetEntryNodePropertiesFrame::CreateValidators();
  auto mac =
      std::make_unique<TcxTextEditObjectValidator>(edMACAddress, GetFieldNameFromCaption(lblMACAddress->text()));
  // The MAC validator is built with '-' as its separator character.
  mac->AddValidator(std::make_unique<TMACAddressValidator>(QLatin1Char('-')));
  AddValidator(std::move(mac));
}

void TMachineNodePropertiesFrame::LoadFromStream(TOleSerializationStream& Stream) {
  TNetEntryNodePropertiesFrame::LoadFromStream(Stream);
  edMACAddress->setText(Stream.ReadWideString());
}

void TMachineNodePropertiesFrame::SaveToStream(TOleSerializationStream& Stream) {
  TNetEntryNodePropertiesFrame::SaveToStream(Stream);
  // The MAC text is upper-cased but not trimmed; for example "00-1a-2b-3c-4d-5e" is written as
  // "00-1A-2B-3C-4D-5E".
  Stream.WriteWideString(edMACAddress->text().toUpper());
}

// ---------------------------------------------------------------------------

void TOrgUnitNodePropertiesFrame::LoadFromStream(TOleSerializationStream& Stream) {
  TBaseModelNodePropertiesFrame::LoadFromStream(Stream);
  Stream.ReadWideString();
}

void TOrgUnitNodePropertiesFrame::SaveToStream(TOleSerializationStream& Stream) {
  TBaseModelNodePropertiesFrame::SaveToStream(Stream);
  Stream.WriteWideString(QString());
}

// ---------------------------------------------------------------------------

TModelNodePropertiesForm::TModelNodePropertiesForm(QWidget* Owner, const TNodeReference& Node)
    : TBaseDecoratedDialogForm(Owner), Node(Node), FFrame(CreateFrame(this, Node)) {
  setObjectName(QStringLiteral("ModelNodePropertiesForm"));
  auto* layout = new QVBoxLayout(pnlClient);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FFrame);
  // Validators are made only once the frame sits in the layout. The frame itself was created in
  // the initializer list, with the already built base dialog's pnlClient as its parent.
  FFrame->CreateValidators();
  setWindowTitle(FFrame->GetCaption());
  // The height is the sum of the size hints of the decorator, the frame and the bottom panel; the
  // width is fixed at 427.
  resize(427, DialogDecorator->sizeHint().height() + FFrame->sizeHint().height() + BottomPanel->sizeHint().height());
}

// Lets the frame release what it holds before the dialog's widgets, the frame among them, are
// destroyed.
TModelNodePropertiesForm::~TModelNodePropertiesForm() { FFrame->Cleanup(); }

void TModelNodePropertiesForm::GetDialogDescription(QString& Text) { Text = FFrame->GetDescription(); }

void TModelNodePropertiesForm::GetDialogTitle(QString& Text) { Text = FFrame->GetTitle(); }

void TModelNodePropertiesForm::GetDialogLogo(QString& ResName) { ResName = FFrame->GetLogo(); }

bool TModelNodePropertiesForm::GetEditedEntry(ComPtr<ISrvModelEntry>& Entry) {
  // Reset first, so that every false return leaves Entry empty.
  Entry.Reset();
  TBaseServerModelNode* node = Node.Find();
  if (!node || !node->GetServerEntry(Entry)) return false;
  // Network entries and folder links edit the entry they are. Only other links go on to the
  // network entry they point to.
  if (!Node.IsLink || Node.Kind == kFolderKind) return true;
  try {
    ComPtr<ISrvNetworkLink> link;
    SafeCallCheck(Entry->QueryInterface(ISrvNetworkLink::Iid, reinterpret_cast<void**>(&link)));
    ComPtr<ISrvNetworkEntry> linked;
    SafeCallCheck(link->GetNetworkEntry(&linked));
    if (!linked) throw Exception(QStringLiteral("The link has no network entry."));
    // The linked entry replaces the link's own entry in Entry. A link without one is thrown as an
    // error and reported like a failed call.
    Entry = static_cast<ISrvModelEntry*>(linked.Get());
    return true;
  } catch (...) {
    Entry.Reset();
    if (TDusklaneApplication* app = DusklaneApplication())
      app->HandleServerCallError(QStringLiteral("Get Linked Network Entry"), std::current_exception());
    return false;
  }
}

bool TModelNodePropertiesForm::LoadProperties() {
  ComPtr<ISrvModelEntry> entry;
  if (!GetEditedEntry(entry)) return false;
  QVariant properties;
  // A failing HRESULT or an EReadError ends loading with false; other exceptions are not caught
  // here.
  if (FAILED(entry->GetProperties(&properties))) return false;
  TOleSerializationStream stream;
  try {
    stream.LoadFromVariant(properties);
    FFrame->LoadFromStream(stream);
  } catch (const EReadError&) {
    return false;
  }
  // Validation runs once with no sender, so the loaded values are checked before the dialog is
  // shown.
  ValidateControls(nullptr);
  return true;
}

bool TModelNodePropertiesForm::SaveProperties() {
  ComPtr<ISrvModelEntry> entry;
  // The node is looked up again here, so a node removed while the dialog was open saves nothing
  // and gives false.
  if (!GetEditedEntry(entry)) return false;
  TOleSerializationStream stream;
  FFrame->SaveToStream(stream);
  QVariant properties;
  stream.SaveToVariant(properties);
  return SUCCEEDED(entry->SetProperties(properties));
}

bool TModelNodePropertiesForm::Execute(QWidget* Owner, const TNodeReference& Node) {
  // The form is freed on every return path, including after a failed load, when it is never shown.
  std::unique_ptr<TModelNodePropertiesForm> form(new TModelNodePropertiesForm(Owner, Node));
  if (!form->LoadProperties()) return false;
  // Any result other than mrOk leaves the server unchanged.
  if (form->exec() != mrOk) return false;
  return form->SaveProperties();
}
