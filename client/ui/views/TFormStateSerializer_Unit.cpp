/*
 * Saves and restores a window's normal rectangle and maximized state under a per-window key of the
 * application's settings tree. Restore reads whichever of Left, Top, Width and Height are present
 * and keeps the window's current values for the rest. It passes them through OntoScreen, which
 * fits them to the current screens, before calling setGeometry; a stored State of 2 then maximizes
 * the window. Store writes all five values from the normal geometry and asks the storage manager
 * to save. RestoreState and StoreState build a throwaway serializer bound to the application
 * object's settings and storage.
 */
#include "TFormStateSerializer_Unit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

#include "TApplicationRegistry_Unit.h"
#include "TBaseApplication_Unit.h"

TFormStateSerializer::TFormStateSerializer(TApplicationRegistry* Settings, TAbstractAppRegistryManager* Storage)
    : FSettings(Settings), FStorage(Storage) {
  // Each fallback is taken only when nothing was passed and an application object exists; with no
  // settings, Restore changes nothing and answers true, and Store answers false.
  if (!FSettings && Application()) FSettings = Application()->Settings.get();
  if (!FStorage && Application()) FStorage = Application()->RegistryManager.get();
}

QString TFormStateSerializer::KeyOf(const QWidget* Form) {
  // Only the object name tells windows apart, so windows with the same object name (an empty one
  // included) share one key.
  return QStringLiteral("Application\\Appearance\\Forms\\") + Form->objectName();
}

bool TFormStateSerializer::RestoreState(QWidget* Form) { return TFormStateSerializer().Restore(Form); }

bool TFormStateSerializer::StoreState(QWidget* Form) { return TFormStateSerializer().Store(Form); }

// The arithmetic runs in 64 bits so sums like Left + Width of stored 32-bit values cannot
// overflow.
QRect TFormStateSerializer::OntoScreen(std::int64_t Left, std::int64_t Top, std::int64_t Width, std::int64_t Height,
                                       const QSize& Minimum, const QSize& Designed) {
  // The screens' usable areas; without screens the stored place stays
  // within what a rectangle can hold.
  QList<QRect> areas;
  for (const QScreen* screen : QGuiApplication::screens()) areas.append(screen->availableGeometry());
  // A single 32768 by 32768 area at the origin stands in for the screens when the list is empty.
  if (areas.isEmpty()) areas.append(QRect(0, 0, 1 << 15, 1 << 15));
  // The screen the stored place overlaps most, else the nearest one.
  const auto overlap = [&](const QRect& Area) {
    // The intersection's width times its height, or 0 when they do not meet; for example, a window
    // from x 1800 to 2200 on an area from 0 to 1920 gives w = 120.
    const std::int64_t w = std::min<std::int64_t>(Left + Width, Area.left() + Area.width()) -
                           std::max<std::int64_t>(Left, Area.left());
    const std::int64_t h = std::min<std::int64_t>(Top + Height, Area.top() + Area.height()) -
                           std::max<std::int64_t>(Top, Area.top());
    return w > 0 && h > 0 ? w * h : 0;
  };
  const auto distance = [&](const QRect& Area) {
    // Gap along one axis, 0 when the spans meet; for example, left 2000 and width 400 against an
    // area from 0 to 1920 gives 80. The two axes' gaps are added.
    const auto gap = [](std::int64_t From, std::int64_t Size, std::int64_t AreaFrom, std::int64_t AreaSize) {
      if (From + Size <= AreaFrom) return AreaFrom - (From + Size);
      if (From >= AreaFrom + AreaSize) return From - (AreaFrom + AreaSize);
      return std::int64_t{0};
    };
    return gap(Left, Width, Area.left(), Area.width()) + gap(Top, Height, Area.top(), Area.height());
  };
  QRect area = areas.front();
  // Starts from the first screen; a larger overlap always wins, and distance decides only while
  // the best so far has no overlap at all.
  for (const QRect& candidate : areas)
    if (overlap(candidate) > overlap(area) || (overlap(area) == 0 && distance(candidate) < distance(area)))
      area = candidate;
  // No larger than the screen (or the form's designed size, which a start
  // without a stored place shows), no smaller than the form allows.
  const std::int64_t widest = std::max(area.width(), Designed.width());
  const std::int64_t highest = std::max(area.height(), Designed.height());
  // The lower bound is Minimum (at least 1) capped at widest, so clamp's low never exceeds its
  // high; for example, with area width 1920 and designed 800, a stored 5000 becomes 1920.
  Width = std::clamp<std::int64_t>(Width, std::min<std::int64_t>(std::max(Minimum.width(), 1), widest), widest);
  Height = std::clamp<std::int64_t>(Height, std::min<std::int64_t>(std::max(Minimum.height(), 1), highest), highest);
  // A window that shows on a screen keeps its place; one off every screen
  // comes onto the nearest, as near its stored place as it fits.
  bool shown = false;
  for (const QRect& candidate : areas) shown = shown || overlap(candidate) > 0;
  if (!shown) {
    // The max keeps the range valid when Width exceeds the area (possible through Designed); for
    // example, area left 0, width 1920, Width 800 and Left -3000 give Left 0.
    Left = std::clamp<std::int64_t>(Left, area.left(), std::max<std::int64_t>(area.left(), area.left() + area.width() - Width));
    Top = std::clamp<std::int64_t>(Top, area.top(), std::max<std::int64_t>(area.top(), area.top() + area.height() - Height));
  }
  return QRect(static_cast<int>(Left), static_cast<int>(Top), static_cast<int>(Width), static_cast<int>(Height));
}

bool TFormStateSerializer::Restore(QWidget* Form) const {
  TAppRegistryKey* key = FSettings ? FSettings->FindKey(KeyOf(Form)) : nullptr;
  if (!key) return true;
  const QRect current = Form->geometry();
  std::int64_t left = current.left(), top = current.top(), width = current.width(), height = current.height();
  std::int32_t value = 0;
  // Each value is read on its own, so a missing or unreadable entry keeps the window's current
  // coordinate.
  if (key->ReadInteger(QStringLiteral("Left"), value) == rrrRead) left = value;
  if (key->ReadInteger(QStringLiteral("Top"), value) == rrrRead) top = value;
  if (key->ReadInteger(QStringLiteral("Width"), value) == rrrRead) width = value;
  if (key->ReadInteger(QStringLiteral("Height"), value) == rrrRead) height = value;
  // The current size is passed as Designed, so a window may stay as large as it was built even on
  // a smaller screen.
  Form->setGeometry(OntoScreen(left, top, width, height, Form->minimumSize(), current.size()));
  // Only 2 is acted on; a stored minimized state (1) is not restored, and a minimized flag already
  // set is cleared while maximizing.
  if (key->ReadInteger(QStringLiteral("State"), value) == rrrRead && value == 2)
    Form->setWindowState((Form->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
  return true;
}

bool TFormStateSerializer::HasState(const QWidget* Form) const {
  return FSettings && FSettings->FindKey(KeyOf(Form));
}

bool TFormStateSerializer::Store(QWidget* Form) const {
  // Without a created native window, nothing is written and the answer is false.
  if (!FSettings || !Form->testAttribute(Qt::WA_WState_Created)) return false;
  TAppRegistryKey* key = FSettings->OpenKey(KeyOf(Form));
  const Qt::WindowStates states = Form->windowState();
  // Minimized takes precedence when both flags are set.
  const std::int32_t state = states & Qt::WindowMinimized ? 1 : states & Qt::WindowMaximized ? 2 : 0;
  const QRect normal = Form->normalGeometry().isValid() ? Form->normalGeometry() : Form->geometry();
  key->WriteInteger(QStringLiteral("State"), state);
  key->WriteInteger(QStringLiteral("Left"), normal.left());
  key->WriteInteger(QStringLiteral("Top"), normal.top());
  key->WriteInteger(QStringLiteral("Width"), normal.width());
  key->WriteInteger(QStringLiteral("Height"), normal.height());
  // Values are written to the key in any case; they are saved only when a storage manager exists.
  if (FStorage) FStorage->Save();
  return true;
}
