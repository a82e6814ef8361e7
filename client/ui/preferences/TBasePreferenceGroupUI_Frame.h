// The frame of one preference group on a preferences page: its caption with
// a line, its picture, its description and the group's own controls. A
// concrete frame hands the base its texts and picture, builds its controls
// in InitControls and binds each to its parameter; the base moves the
// values between the bound controls and the group.
#pragma once

#include <QFrame>
#include <QString>

#include <functional>
#include <initializer_list>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;
class QSpinBox;
class QWidget;
class TBasePreferenceGroup;
class TButtonEdit;
class TPrefParameter;
class TPrefValue;
class TValidationManager;

// What a frame shows above the group's controls; ImageName names a
// 32-pixel picture.
struct TPrefGroupUIText {
  QString Caption;
  QString Description;
  QString ImageName;
};

// Whether restoring the defaults reaches a bound control.
enum class TOnDefaults : bool { Restore, Keep };

class TBasePreferenceGroupUIFrame : public QFrame {
  Q_OBJECT

 public:
  explicit TBasePreferenceGroupUIFrame(QWidget* Parent = nullptr, TPrefGroupUIText Text = {});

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
  // From the texts the frame was made with.
  virtual void GetGroupCaption(QString& Text) { Text = FText.Caption; }
  virtual void GetGroupDescription(QString& Text) { Text = FText.Description; }
  // The name of a 32-pixel picture.
  virtual void GetGroupImage(QString& ResName) { ResName = FText.ImageName; }
  // The controls from the parameters' defaults.
  virtual void LoadDefaultValues() { Load(true); }
  // The parameters' current values from the controls: each bound control's
  // into its parameter, in the order they were bound.
  virtual void SaveValues();
  // The controls from the parameters' current values.
  virtual void LoadValues() { Load(false); }

  TBasePreferenceGroup* Group() const { return FGroup; }
  TValidationManager* ValidationManager() const { return FValidationManager; }
  QString GroupCaption();

 protected:
  // The bound controls from the parameters' defaults with Defaults (but
  // those that keep theirs), else from their current values, in the order
  // they were bound.
  virtual void Load(bool Defaults);

  // Binds Control to the group's parameter Name for Load and SaveValues.
  void BindParameter(const char* Name, QCheckBox* Control, TOnDefaults OnDefaults = TOnDefaults::Restore);
  // The index of the selected item.
  void BindParameter(const char* Name, QComboBox* Control, TOnDefaults OnDefaults = TOnDefaults::Restore);
  // Text still being typed is taken in when stored.
  void BindParameter(const char* Name, QSpinBox* Control, TOnDefaults OnDefaults = TOnDefaults::Restore);
  void BindParameter(const char* Name, QSlider* Control, TOnDefaults OnDefaults = TOnDefaults::Restore);
  void BindParameter(const char* Name, QLineEdit* Control, TOnDefaults OnDefaults = TOnDefaults::Restore);
  void BindParameter(const char* Name, TButtonEdit* Control, TOnDefaults OnDefaults = TOnDefaults::Restore);
  // The value is the index of the checked button, stored as the last when
  // none is checked; a value without a button leaves them as they are.
  void BindParameter(const char* Name, std::initializer_list<QRadioButton*> Buttons,
                     TOnDefaults OnDefaults = TOnDefaults::Restore);

  QLabel* lblGroupCaption;
  QLabel* ImgGroupLogo;
  QLabel* lblGroupDescription;
  // Holds the group's own controls.
  QWidget* pnlGroupData;

 private:
  struct TBinding {
    QString Name;
    TOnDefaults OnDefaults;
    std::function<void(const TPrefValue&)> Show;
    std::function<void(TPrefParameter*)> Store;
  };
  void Bind(const char* Name, TOnDefaults OnDefaults, std::function<void(const TPrefValue&)> Show,
            std::function<void(TPrefParameter*)> Store);

  const TPrefGroupUIText FText;
  TBasePreferenceGroup* FGroup = nullptr;
  TValidationManager* FValidationManager = nullptr;
  std::vector<TBinding> FBindings;
};

// Sets Control's own enabled flag; when it changed, each child too, plain
// panels (QWidget, QFrame, QGroupBox without a check) through their own
// children.
void SetControlsEnabled(QWidget* Control, bool Enabled);
