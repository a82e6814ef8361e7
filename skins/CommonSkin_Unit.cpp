// The code of every skin library: the list of the skins the library
// carries, built once when the library is loaded, and the two exports
// through which the client reads it.
//
// A resource of type "DXSKINS" is a skin when the skin reader accepts its
// header; the library's other resources of that type (its icons) are not.
// A resource name or skin name seen before is skipped, so the first in
// resource order wins. The entries are "name=RESOURCE", sorted by skin name
// without regard to case.
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "widgets/SkinData.h"
#include "win/Resources.h"

namespace {

std::vector<std::u16string>* g_skinList = nullptr;

struct TSkinResource {
  QString ResourceName;
  QString SkinName;
};

BOOL CollectSkin(HMODULE Module, LPCWSTR Type, LPWSTR Name, LONG_PTR Param) {
  auto* found = reinterpret_cast<QList<TSkinResource>*>(Param);
  HRSRC info = FindResourceW(Module, Name, Type);
  HGLOBAL handle = info ? LoadResource(Module, info) : nullptr;
  const void* data = handle ? LockResource(handle) : nullptr;
  if (!data) return TRUE;
  QString skinName;
  const QByteArrayView bytes(static_cast<const char*>(data), static_cast<qsizetype>(SizeofResource(Module, info)));
  if (!ReadSkinHeader(bytes, &skinName)) return TRUE;
  const QString resourceName = QString::fromUtf16(Name);
  for (const TSkinResource& known : *found)
    if (known.ResourceName == resourceName || known.SkinName == skinName) return TRUE;
  found->append({resourceName, skinName});
  return TRUE;
}

__attribute__((constructor)) void BuildSkinList() {
  QList<TSkinResource> found;
  HMODULE self = nullptr;
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&BuildSkinList), &self))
    EnumResourceNamesW(self, u"DXSKINS", &CollectSkin, reinterpret_cast<LONG_PTR>(&found));
  std::stable_sort(found.begin(), found.end(), [](const TSkinResource& a, const TSkinResource& b) {
    return a.SkinName.compare(b.SkinName, Qt::CaseInsensitive) < 0;
  });
  g_skinList = new std::vector<std::u16string>();
  for (const TSkinResource& skin : found)
    g_skinList->push_back((skin.SkinName + QLatin1Char('=') + skin.ResourceName).toStdU16String());
}

__attribute__((destructor)) void FreeSkinList() {
  delete g_skinList;
  g_skinList = nullptr;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) std::int32_t GetSkinsCount() {
  return g_skinList ? static_cast<std::int32_t>(g_skinList->size()) : 0;
}

// The entry at Index; null outside 0 to GetSkinsCount() - 1.
__attribute__((visibility("default"))) const char16_t* GetSkin(std::int32_t Index) {
  if (!g_skinList || Index < 0 || static_cast<size_t>(Index) >= g_skinList->size()) return nullptr;
  return (*g_skinList)[static_cast<size_t>(Index)].c_str();
}

}  // extern "C"
