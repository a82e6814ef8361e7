// The standard dialog header: bold title, word-wrapped description, a logo at
// the right and a state icon before a validation message. It grows when the
// description needs more room than the designed 66 pixels.
#pragma once

#include "ISkinChangeListener_Unit.h"
#include "TAbstractDialogDecorator_Frame.h"

// Registered with the skin manager (when there is one) for its whole life:
// the header panel takes the theme's "ContentColor", white without one.
class TDialogDecorator : public TAbstractDialogDecorator, public ISkinChangeListener {
  Q_OBJECT

 public:
  explicit TDialogDecorator(QWidget* Parent = nullptr);
  ~TDialogDecorator() override;

  void SkinChanged(const QString& SkinName) override;

  void SetLogo(const QString& ResName);
  // The description's height at the label's width, plus its top and 8
  // pixels below; never less than 66.
  void UpdateHeight();
  void ShowMessage(const QString& Text, TDecoratorMessageKind Kind) override;

  QLabel* GetTitleLabel() override { return lblTitle; }
  QLabel* GetDescriptionLabel() override { return lblDescription; }
  QLabel* GetStateImage() override { return imgState; }

  QWidget* TopPanel() const { return DialogDeoratorTopPanel; }

 protected:
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void PlaceControls();

  QWidget* DialogDeoratorTopPanel;
  QLabel* imgLogo;
  QLabel* imgState;
  QFrame* bvlBottom;
  QLabel* lblDescription;
  QLabel* lblTitle;
};
