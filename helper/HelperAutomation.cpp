/*
 * Connects a windowed operation to the shared UI automation channel. Create installs the channel,
 * has the operation's DescribeState fill the extra state keys, and registers the "syscommand"
 * verb. The destructor removes that hook, and Publish pushes the state out.
 */
#include "HelperAutomation.h"

#include <QJsonObject>

#include "HelperWindow.h"
#include "WindowOperations.h"
#include "widgets/UiAutomation.h"

namespace nimbrel {

std::unique_ptr<HelperAutomation> HelperAutomation::Create(AbstractWindowedOperation* operation) {
  // Returning null here leaves Execute without automation, and Published then does nothing.
  if (!InstallUiAutomation("DUSKLANE_HELPER_AUTOMATION")) return nullptr;
  SetExtras([operation](QJsonObject& state) { operation->DescribeState(state); });
  AddVerb(QStringLiteral("syscommand"), [operation](const QStringList& arguments, std::function<void()>*) {
    bool number = false;
    // Exactly one argument that parses as an integer is accepted. No arguments or two arguments
    // leave number false.
    const qlonglong value = arguments.size() == 1 ? arguments[0].toLongLong(&number) : 0;
    if (!number) return QStringLiteral("error bad command");
    HelperWindow* window = operation->Window();
    if (!window || window->IsGone()) return QStringLiteral("error no window");
    operation->OnSysCommand(WM_SYSCOMMAND, window, static_cast<WPARAM>(value), 0);
    PublishUiAutomationState();
    return QStringLiteral("ok");
  });
  return std::unique_ptr<HelperAutomation>(new HelperAutomation);
}

// Clears the hook, so the channel stops calling into this operation.
HelperAutomation::~HelperAutomation() { SetExtras(nullptr); }

void HelperAutomation::Publish() { PublishUiAutomationState(); }

}  // namespace nimbrel
