// The client's shared image lists, filled once from the program's pictures
// when the module is made at start-up and read by the windows that show
// them (actions, results, toolbars, network tree, dock panels).
#pragma once

#include <QString>
#include <QStringList>

#include "widgets/ImageList.h"

class TImagesDM {
 public:
  // Fills the lists in this order: action pictograms, execution results,
  // bar images, network tree, dock panels.
  TImagesDM();
  TImagesDM(const TImagesDM&) = delete;
  TImagesDM& operator=(const TImagesDM&) = delete;

  TImageList ActionPictograms{16, 16};
  TImageList SmallExecutionResults{16, 16};
  TImageList BarImages16{16, 16};
  TImageList barImages24{24, 24};
  TImageList BarImages32{32, 32};
  TImageList NetworkTreeImageList{16, 16};
  TImageList DockPanelImages{16, 16};

  // The bar pictures in list order, without their size ("BASEAPP_Delete_").
  static const QStringList& BarImageNames();

 private:
  void LoadActionPictograms();
  void LoadExecutionResultImages();
  void LoadBarImages();
  void LoadNetworkTreeImages();
  void LoadDockPanelImages();
};

// The program's one module.
TImagesDM* ImagesDM();
void CreateImagesDM();
void FreeImagesDM();
