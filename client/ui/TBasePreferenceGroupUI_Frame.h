// The frame of one preference group on a preferences page: its caption with
// a line, its picture, its description and the group's own controls, which
// a concrete frame builds in InitControls and fills from the group.
#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QWidget;
class TBasePreferenceGroup;
class TValidationManager;

class TBasePreferenceGroupUIFrame : public QFrame {
  Q_OBJECT

 public:
  explicit TBasePreferenceGroupUIFrame(QWidget* Parent = nullptr);

  // Remembers both, shows caption, description and picture, then
  // InitControls.
  void Initialize(TBasePreferenceGroup* Group, TValidationManager* ValidationManager);
  // Runs the page's validation with Sender first.
  void Validate(QWidget* Sender);
  // Greys or enables the frame with its group; an enabled group's frame
  // then re-applies its own dependencies (UpdateControls).
  void UpdateEnabledState();
  void RealignControls();

  virtual void BeforeShow() {}
  virtual void AfterClose(bool /*Cancelled*/) {}
  // Enables or disables controls that depend on others.
  virtual void UpdateControls() {}
  // One-time setup: controls, lists, validators.
  virtual void InitControls() {}
  virtual void GetGroupCaption(QString& Text) = 0;
  virtual void GetGroupDescription(QString& Text) = 0;
  // The name of a 32-pixel picture.
  virtual void GetGroupImage(QString& ResName) = 0;
  // The controls from the parameters' defaults.
  virtual void LoadDefaultValues() = 0;
  // The parameters' current values from the controls.
  virtual void SaveValues() = 0;
  // The controls from the parameters' current values.
  virtual void LoadValues() = 0;

  TBasePreferenceGroup* Group() const { return FGroup; }
  TValidationManager* ValidationManager() const { return FValidationManager; }
  QString GroupCaption();

 protected:
  QLabel* lblGroupCaption;
  QLabel* ImgGroupLogo;
  QLabel* lblGroupDescription;
  // Holds the group's own controls.
  QWidget* pnlGroupData;

 private:
  TBasePreferenceGroup* FGroup = nullptr;
  TValidationManager* FValidationManager = nullptr;
};

// Sets Control's own enabled flag; when it changed, each child too, plain
// panels (QWidget, QFrame, QGroupBox without a check) through their own
// children.
void SetControlsEnabled(QWidget* Control, bool Enabled);
