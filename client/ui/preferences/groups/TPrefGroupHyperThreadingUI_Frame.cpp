/*
 * Builds the "Hyper-Threading" page: a slider from 1 to 50 threads bound to "HyperThreadsCount",
 * with a narrow read-only edit that echoes the slider's position. The valueChanged connection is
 * made before the binding, so a value put into the slider later also reaches the edit.
 */
#include "TPrefGroupHyperThreadingUI_Frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

#include "PrefGroupControls_Unit.h"

TPrefGroupHyperThreadingUIFrame::TPrefGroupHyperThreadingUIFrame(QWidget* Parent)
    : TBasePreferenceGroupUIFrame(
          Parent,
          {.Caption = QStringLiteral("Hyper-Threading"),
           .Description = QStringLiteral("Performance of the network scan tasks can be improved by setting an optimal "
                                         "count of task execution threads depending on the network environment."),
           .ImageName = QStringLiteral("BASEAPP_HyperThreading_32")}) {}

void TPrefGroupHyperThreadingUIFrame::InitControls() {
  tbHyperThreading = new QSlider(Qt::Horizontal, pnlGroupData);
  tbHyperThreading->setObjectName(QStringLiteral("tbHyperThreading"));
  // One tick for each thread count, drawn on both sides of the track.
  tbHyperThreading->setRange(1, 50);
  tbHyperThreading->setTickPosition(QSlider::TicksBothSides);
  tbHyperThreading->setTickInterval(1);
  // The edit is only for display: it is read-only and kept narrow, since it shows at most two
  // digits.
  edHyperThreading = CreateEdit(pnlGroupData, "edHyperThreading", 2);
  edHyperThreading->setReadOnly(true);
  edHyperThreading->setFixedWidth(40);
  lblThreads = CreateLabel(pnlGroupData, QStringLiteral("Threads:"), edHyperThreading);
  lblThreads->setObjectName(QStringLiteral("lblThreads"));
  auto* row = new QHBoxLayout(pnlGroupData);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(tbHyperThreading, 1);
  row->addWidget(lblThreads);
  row->addWidget(edHyperThreading);
  connect(tbHyperThreading, &QSlider::valueChanged, this,
          [this](int Position) { edHyperThreading->setText(QString::number(Position)); });
  // valueChanged fires only on a change, so the starting position is written here once.
  edHyperThreading->setText(QString::number(tbHyperThreading->value()));
  BindParameter("HyperThreadsCount", tbHyperThreading);
}

// The edit is disabled on each refresh, whatever the state of the other controls.
void TPrefGroupHyperThreadingUIFrame::UpdateControls() {
  // The count beside the track bar only shows its position.
  edHyperThreading->setEnabled(false);
}
