// The page-level check of a preferences page: a warning that names the
// page's groups that cannot be changed now (those of the control server
// while the client is not connected).
#pragma once

#include <QString>
#include <QStringList>

#include "TValidationManager_Unit.h"

class TBasePreferencePageFrame;

// A whole page: its control is the page, its name the page's caption.
class TPrefPageValidationObject : public TAbstractValidationObject {
 public:
  explicit TPrefPageValidationObject(TBasePreferencePageFrame* Page);
  bool IsEnabled() override { return true; }
  TBasePreferencePageFrame* Page() const { return FPage; }

 private:
  TBasePreferencePageFrame* FPage;
};

class TPrefPageObjectValidator : public TObjectValidator {
 public:
  explicit TPrefPageObjectValidator(TBasePreferencePageFrame* Page);
};

// A warning listing the captions of the page's disabled groups; only for a
// page's validation object (anything else is a programming error).
class TPrefPageGroupsEnabledValidator : public TAbstractValidator {
 public:
  TValidationResult Validate(TAbstractValidationObject* ValidationObject, QString& Message) override;
};

// The text of that warning: %1 the quoted names, %2 "" for one name or "s".
extern const QString GroupsDisabledText;

// 'A' / 'A' and 'B' / 'A', 'B' and 'C'.
QString JoinQuotedNames(const QStringList& Names);
