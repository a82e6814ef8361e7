// The data sources of the main window's views: the network browser, the
// custom grouping and the MAC grid over the network manager's sinks, and the
// server and client logs over the log manager's.
#pragma once

#include <memory>

class TAlternateCredentialsFrame;
class TAppLogTreeListDataSource;
class TServerLogTreeDataSource;
class TServerMACAddrDataSource;
class TServerTreeLinksDataSource;
class TcxGridTableView;
class TcxVirtualTreeList;

class TMainWindowDataSources {
 public:
  // The sources of the network and log managers there are.
  TMainWindowDataSources();
  ~TMainWindowDataSources();

  TServerLogTreeDataSource* ServerLog() const { return FServerLog.get(); }
  TAppLogTreeListDataSource* ClientLog() const { return FClientLog.get(); }

  // Binds the two trees, the MAC grid and the credentials frame to their
  // sources, expanding the trees, or (Bind false) unbinds them.
  void Bind(bool Bind, TcxVirtualTreeList* Network, TcxVirtualTreeList* CustomGrouping, TcxGridTableView* MACAddresses,
            TAlternateCredentialsFrame* Credentials) const;

 private:
  std::unique_ptr<TServerTreeLinksDataSource> FNetwork;
  std::unique_ptr<TServerTreeLinksDataSource> FCustomGrouping;
  std::unique_ptr<TServerMACAddrDataSource> FMACAddresses;
  std::unique_ptr<TServerLogTreeDataSource> FServerLog;
  std::unique_ptr<TAppLogTreeListDataSource> FClientLog;
};
