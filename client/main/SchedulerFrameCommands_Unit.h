// The schedule frame's commands and its three context menus: on a task, on
// the content and on the time ruler. Each action is named by the letters
// and digits of its caption.
#pragma once

class TBaseSchedulerFrame;

class TSchedulerFrameCommands {
 public:
  // The views, zoom, task and navigation commands of Frame.
  static void CreateActions(TBaseSchedulerFrame* Frame);
  // The task, content and time ruler menus of Frame, over its commands.
  static void CreateMenus(TBaseSchedulerFrame* Frame);
};
