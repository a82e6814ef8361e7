/*
 * Holds the helper's texts as an exported table of id and text pairs. LoadHelperString reads one
 * text by id from the running module through LoadStringW, using a 512-character buffer.
 */
#include "HelperStrings.h"

#include "win/Modules.h"
#include "win/StringResources.h"

extern "C" {
// Default visibility exports the table symbol from the module.
__attribute__((visibility("default"))) extern const DUSKLANE_STRING_ENTRY DusklaneStringTable[];
// The ids follow the HelperText enum, and the closing {0, nullptr} entry marks the end.
const DUSKLANE_STRING_ENTRY DusklaneStringTable[] = {
    {0, u"Input devices on your workstation are locked. To unlock the workstation please contact network "
        u"administrator."},
    {1, u"Message:"},
    {2, u"This window will be automatically closed in: %1"},
    {3, u"This message was received from '%1' at %2.\n"},
    {4, u"Time left: %1"},
    {5, u"Time until %1: %2"},
    {6, u"The %1 operation is initiated by a network administrator. Please save all work in progress."},
    {7, u"Any unsaved changes will be lost."},
    {8, u"Any unsaved changes might be lost."},
    {9, u"You can press Cancel to decline the operation, if required."},
    {10, u"&OK"},
    {11, u"&Cancel"},
    {12, u"Shutdown"},
    {13, u"Reboot"},
    {14, u"Log Off"},
    {15, u"Lock Devices"},
    {16, u"Hibernate"},
    {17, u"Sleep"},
    {18, u"Lock Workstation"},
    {0, nullptr},
};
}

namespace nimbrel {

std::u16string LoadHelperString(UINT id) {
  WCHAR buffer[512];
  // A result of 0 or less, such as for an unknown id, gives an empty string.
  int length = LoadStringW(GetModuleHandleW(nullptr), id, buffer, 512);
  return length > 0 ? std::u16string(buffer, static_cast<std::size_t>(length)) : std::u16string();
}

}  // namespace nimbrel
