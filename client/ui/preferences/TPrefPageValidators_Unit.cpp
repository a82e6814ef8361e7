/*
 * Supplies the page-level check of a preferences page. A validation object wraps the page under
 * its caption, and an object validator owns a new such object. A rule gathers the captions of the
 * page's disabled groups into one warning.
 */
#include "TPrefPageValidators_Unit.h"

#include <stdexcept>

#include "TBasePreferenceGroup_Unit.h"
#include "TBasePreferencePage_Frame.h"

const QString GroupsDisabledText =
    QStringLiteral("%1 group%2 cannot be modified at the current moment due to server connection failure.");

QString JoinQuotedNames(const QStringList& Names) {
  QString text;
  for (int i = 0; i < Names.size(); ++i) {
    // Separators go before every name but the first: " and " before the last name and ", " before
    // the others. So A, B, C gives 'A', 'B' and 'C', one name gets no separator, and an empty list
    // gives an empty string.
    if (i > 0) text += i == Names.size() - 1 ? QStringLiteral(" and ") : QStringLiteral(", ");
    text += QLatin1Char('\'') + Names[i] + QLatin1Char('\'');
  }
  return text;
}

TPrefPageValidationObject::TPrefPageValidationObject(TBasePreferencePageFrame* Page)
    : TAbstractValidationObject(Page, Page->Caption()), FPage(Page) {}

TPrefPageObjectValidator::TPrefPageObjectValidator(TBasePreferencePageFrame* Page)
    : TObjectValidator(std::make_unique<TPrefPageValidationObject>(Page)) {}

TValidationResult TPrefPageGroupsEnabledValidator::Validate(TAbstractValidationObject* ValidationObject,
                                                            QString& Message) {
  auto* object = dynamic_cast<TPrefPageValidationObject*>(ValidationObject);
  if (!object) throw std::logic_error("The groups rule checks preferences pages only.");
  QStringList disabled;
  for (const TPrefGroupEntry& entry : object->Page()->Entries())
    if (!entry.Group->GetEnabled()) disabled << entry.UIFrame->GroupCaption();
  if (disabled.isEmpty()) return vrValid;
  Message = GroupsDisabledText.arg(JoinQuotedNames(disabled), disabled.size() == 1 ? QString() : QStringLiteral("s"));
  return vrWarning;
}
