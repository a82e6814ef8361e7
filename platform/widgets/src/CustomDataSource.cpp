/*
 * Holds at most one bound view, forwards changes to it and tells it when the source is destroyed.
 */
#include "widgets/CustomDataSource.h"

TcxCustomDataSource::~TcxCustomDataSource() {
  if (IcxDataSourceView* view = FView) {
    // FView is cleared first, so any Unbind or DataChanged call made during the callback finds no
    // view.
    FView = nullptr;
    view->DataSourceDestroyed(this);
  }
}

void TcxCustomDataSource::DataChanged() {
  if (FView) FView->DataSourceChanged();
}

QWidget* TcxCustomDataSource::BoundView() const { return FView ? FView->DataSourceWidget() : nullptr; }

void TcxCustomDataSource::Bind(IcxDataSourceView* View) { FView = View; }

void TcxCustomDataSource::Unbind(IcxDataSourceView* View) {
  if (FView == View) FView = nullptr;
}
