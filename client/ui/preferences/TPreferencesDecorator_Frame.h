// The header of a preferences page: the page's caption as a large title, a
// line, and its description, which a validation message with its state icon
// takes the place of. The header does not shrink while a message shows.
#pragma once

#include "TAbstractDialogDecorator_Frame.h"

class TPreferencesDecorator : public TAbstractDialogDecorator {
  Q_OBJECT

 public:
  explicit TPreferencesDecorator(QWidget* Parent = nullptr);

  void ShowMessage(const QString& Text, TDecoratorMessageKind Kind) override;

  QLabel* GetTitleLabel() override { return lbTitle; }
  QLabel* GetDescriptionLabel() override { return lbDescription; }
  QLabel* GetStateImage() override { return imgState; }

 protected:
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void PlaceStateImage();

  QLabel* lbTitle;
  QFrame* bvlHeader;
  QLabel* lbDescription;
  QLabel* imgState;
};
