/*
 * Owns the data sources the main window's views show and hands them to those views. The
 * constructor builds each source over a sink or model of the network or log manager, so a source
 * stays null when its manager is absent. Bind then gives the views the sources, or nulls when
 * unbinding, and after binding sets the trees' pictures and expands them.
 */
#include "MainWindowDataSources_Unit.h"

#include "AlternateCredentials_Frame.h"
#include "Images_DataModule.h"
#include "TAppLogTreeListDataSource_Unit.h"
#include "TClientLogManager_Unit.h"
#include "TClientNetworkManager_Unit.h"
#include "TServerDataSources_Unit.h"
#include "widgets/Grid.h"
#include "widgets/VirtualTreeList.h"

TMainWindowDataSources::TMainWindowDataSources() {
  // Without a network manager the three network sources stay null, and Bind hands the views null,
  // just as it does when unbinding.
  if (TClientNetworkManager* network = TClientNetworkManager::Instance()) {
    FNetwork = std::make_unique<TServerTreeLinksDataSource>(network->NetworkBrowserSink());
    FCustomGrouping = std::make_unique<TServerTreeLinksDataSource>(network->CustomGroupingSink());
    FMACAddresses = std::make_unique<TServerMACAddrDataSource>(network->EntriesSink());
  }
  if (TClientLogManager* log = ClientLogManager()) {
    FServerLog = std::make_unique<TServerLogTreeDataSource>(log->GetServerLogSink());
    FClientLog = std::make_unique<TAppLogTreeListDataSource>(log->GetLogModel());
  }
}

TMainWindowDataSources::~TMainWindowDataSources() = default;

void TMainWindowDataSources::Bind(bool Bind, TcxVirtualTreeList* Network, TcxVirtualTreeList* CustomGrouping,
                                  TcxGridTableView* MACAddresses, TAlternateCredentialsFrame* Credentials) const {
  if (Network) Network->SetDataSource(Bind ? FNetwork.get() : nullptr);
  if (CustomGrouping) CustomGrouping->SetDataSource(Bind ? FCustomGrouping.get() : nullptr);
  if (MACAddresses) MACAddresses->SetDataSource(Bind ? FMACAddresses.get() : nullptr);
  if (Credentials) {
    TClientNetworkManager* network = TClientNetworkManager::Instance();
    // The frame is given the same entries sink the MAC source reads; unbinding, or having no
    // network manager, gives it null.
    Credentials->BindSink(Bind && network ? network->EntriesSink() : nullptr);
  }
  if (!Bind) return;
  // The pictures are loaded after the window is made.
  if (TImagesDM* images = ImagesDM()) {
    Network->SetImages(&images->NetworkTreeImageList);
    CustomGrouping->SetImages(&images->NetworkTreeImageList);
  }
  Network->FullExpand();
  CustomGrouping->FullExpand();
}
