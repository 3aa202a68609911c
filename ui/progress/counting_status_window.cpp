/*
 * Holds the building blocks shared by status windows that show counters, and the base class that
 * combines them. The free functions create label pairs, the connection setting and the status
 * line, and place them in a grid. A derived window first calls CreateCountingControls, then
 * AddCountingRows with its own two counters; the setters also need the controls created before.
 */
#include "ui/progress/counting_status_window.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QSizePolicy>
#include <QString>
#include <tuple>

#include "core/qt/qt_text.h"

namespace tuvaro::ui {
namespace {

constexpr int kCountingStatusWidth = 380;

}  // namespace

TCountLabels NewCountLabels(QWidget* parent, const char* stem, const QString& caption) {
  // The stem "TotalLinks" gives the object names "TotalLinksHeaderLabel" and "TotalLinksLabel".
  // The Latin-1 buffers are temporaries that live only until the label calls are done.
  const QString name(stem);
  return {NewStatusLabel(parent, (name + "HeaderLabel").toLatin1().constData(), caption),
          NewStatusLabel(parent, (name + "Label").toLatin1().constData(), "")};
}

TConnectionSetting NewConnectionSetting(QWidget* parent) {
  QLabel* label =
      NewStatusLabel(parent, "MaxConnectionsLabel", "Ma&x. number of concurrent connections:");
  auto* box = new QComboBox(parent);
  box->setObjectName("ConnectionsComboBox");
  // The buddy makes the label's mnemonic, Alt+X, move the focus to the box.
  label->setBuddy(box);
  // The activated signal comes only from a choice by the user, so filling the box from code does
  // not run the handler. With the parent as context, the connection ends when the parent is
  // destroyed.
  QObject::connect(box, &QComboBox::activated, parent, [box] { ConnectionsComboBoxChange(box); });
  return {label, box};
}

QLabel* NewStatusLine(QWidget* parent) {
  QLabel* label = NewStatusLabel(parent, "StatusLabel", "");
  // A fixed width: a long status text neither widens the window nor squeezes the rows below,
  // which a size left to the layout did.
  label->setFixedWidth(kCountingStatusWidth);
  return label;
}

int AddCountRows(QGridLayout* layout, int row, std::initializer_list<TCountLabels> counts,
                 TConnectionSetting setting) {
  for (auto [header, value] : counts) {
    layout->addWidget(header, row, 1);
    // The row advances only here, after both labels of the pair have been placed in it.
    layout->addWidget(value, row++, 2);
  }
  layout->addWidget(setting.first, row, 1);
  // Left alignment keeps the box at its own width instead of stretching it across the column.
  layout->addWidget(setting.second, row++, 2, Qt::AlignLeft);
  return row;
}

void SetControlsEnabled(std::initializer_list<QWidget*> controls, bool enabled) {
  for (QWidget* control : controls) SetControlEnabled(control, enabled);
}

void TCountingStatusWindow::CreateCountingControls() {
  StatusLabel = NewStatusLine(this);
  AnimationPaintBox = new TStatusAnimation(this);
  std::tie(ConnectionsHeaderLabel, ConnectionsLabel) =
      NewCountLabels(this, "Connections", "Current connections:");
  std::tie(TotalLinksHeaderLabel, TotalLinksLabel) =
      NewCountLabels(this, "TotalLinks", "Total number of links in database:");
  std::tie(MaxConnectionsLabel, ConnectionsComboBox) = NewConnectionSetting(this);

  TotalLinksLabel->setText(FormatCount(0));
  ConnectionsLabel->setText(ConnectionsText(0));
  FillConnectionsComboBox(ConnectionsComboBox);
}

int TCountingStatusWindow::AddCountingRows(QGridLayout* layout, int row, TCountLabels first,
                                           TCountLabels last) {
  // Four counters and the setting take five rows: starting at row 3, they fill 3 to 7 and the
  // result is 8.
  return AddCountRows(layout, row,
                      {first,
                       {ConnectionsHeaderLabel, ConnectionsLabel},
                       {TotalLinksHeaderLabel, TotalLinksLabel},
                       last},
                      {MaxConnectionsLabel, ConnectionsComboBox});
}

void TCountingStatusWindow::SetStatus(std::string_view text) {
  SetLabelTextNow(StatusLabel, core::ToQString(text));
}

void TCountingStatusWindow::SetTotalLinks(qint64 count) {
  SetLabelTextNow(TotalLinksLabel, FormatCount(count));
}

void TCountingStatusWindow::SetConnections(int count) {
  SetLabelTextNow(ConnectionsLabel, ConnectionsText(count));
}

}  // namespace tuvaro::ui
