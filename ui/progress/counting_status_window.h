#pragma once

#include <QtGlobal>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "ui/progress/status_window.h"

class QComboBox;
class QGridLayout;
class QLabel;
class QWidget;

namespace tuvaro::ui {

// A counter row of a status window: the header label `<stem>HeaderLabel` showing `caption` and
// the value label `<stem>Label`, empty.
using TCountLabels = std::pair<QLabel*, QLabel*>;
TCountLabels NewCountLabels(QWidget* parent, const char* stem, const QString& caption);

// The connection setting: MaxConnectionsLabel and its buddy ConnectionsComboBox, whose choice
// runs ConnectionsComboBoxChange. The box is left empty (FillConnectionsComboBox fills it).
using TConnectionSetting = std::pair<QLabel*, QComboBox*>;
TConnectionSetting NewConnectionSetting(QWidget* parent);

// The status line (StatusLabel), wide enough for the longest status and never widening the window.
QLabel* NewStatusLine(QWidget* parent);

// Lays out the counter rows from `row` on, headers in column 1 and values in column 2, and the
// connection setting in the row below them; returns the row after the setting.
int AddCountRows(QGridLayout* layout, int row, std::initializer_list<TCountLabels> counts,
                 TConnectionSetting setting);

// Enables or disables each of `controls` (SetControlEnabled).
void SetControlsEnabled(std::initializer_list<QWidget*> controls, bool enabled);

// What the status windows that count links while they fill the partner table share: the status
// line, the turning logo, the counters of connections and of links in the partner table and the
// connection setting. GUI thread only.
class TCountingStatusWindow : public TStatusWindow {
  Q_OBJECT

 public:
  // Each setter writes its label only when the text changes, and repaints it at once.
  void SetStatus(std::string_view text);
  void SetTotalLinks(qint64 count);
  void SetConnections(int count);

  QLabel* StatusLabel = nullptr;
  QLabel* ConnectionsHeaderLabel = nullptr;
  QLabel* ConnectionsLabel = nullptr;
  QLabel* TotalLinksHeaderLabel = nullptr;
  QLabel* TotalLinksLabel = nullptr;
  QLabel* MaxConnectionsLabel = nullptr;
  QComboBox* ConnectionsComboBox = nullptr;
  TStatusAnimation* AnimationPaintBox = nullptr;

 protected:
  explicit TCountingStatusWindow(QWidget* owner) : TStatusWindow(owner) {}

  // Creates the shared controls showing "0" links, "no connections" and the connection setting
  // on ConcurrentConnectionCount. A window calls it where they belong in its tab order.
  void CreateCountingControls();
  // Lays out the counter rows `first`, connections, links in the table and `last`, and the
  // connection setting below them, from `row` on; returns the row after the setting.
  int AddCountingRows(QGridLayout* layout, int row, TCountLabels first, TCountLabels last);
};

}  // namespace tuvaro::ui
