// Tessmoor: the outside library of the standard themes. It carries each
// theme as skin data under the resource type "DXSKINS" and lists them, in
// the order of its resources, through the two exports every skin library
// has: GetSkinsCount and GetSkin ("name=RESOURCE").
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "widgets/SkinData.h"
#include "win/Resources.h"

namespace {

struct TThemeList {
  std::vector<std::u16string> Entries;
};

TThemeList* g_themes = nullptr;

BOOL AddTheme(HMODULE Module, LPCWSTR Type, LPWSTR Name, LONG_PTR Param) {
  auto* themes = reinterpret_cast<TThemeList*>(Param);
  const HRSRC found = FindResourceW(Module, Name, Type);
  const void* bytes = found ? LockResource(LoadResource(Module, found)) : nullptr;
  QString theme;
  if (bytes && ReadSkinHeader(QByteArrayView(static_cast<const char*>(bytes), SizeofResource(Module, found)), &theme))
    themes->Entries.push_back(theme.toStdU16String() + u'=' + std::u16string(Name));
  return TRUE;
}

__attribute__((constructor)) void ListThemes() {
  g_themes = new TThemeList();
  HMODULE self = nullptr;
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&ListThemes), &self))
    EnumResourceNamesW(self, u"DXSKINS", &AddTheme, reinterpret_cast<LONG_PTR>(g_themes));
}

__attribute__((destructor)) void DropThemes() {
  delete g_themes;
  g_themes = nullptr;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) std::int32_t GetSkinsCount() {
  return g_themes ? static_cast<std::int32_t>(g_themes->Entries.size()) : 0;
}

__attribute__((visibility("default"))) const char16_t* GetSkin(std::int32_t Index) {
  if (!g_themes || Index < 0 || Index >= GetSkinsCount()) return nullptr;
  return g_themes->Entries[static_cast<size_t>(Index)].c_str();
}

}  // extern "C"
