#pragma once

#include <QObject>
#include <string>
#include <vector>

#include "ui/partners/partner_grid_model.h"

class QHeaderView;

// The partner grid's layout file ("ListGrid.ini" in the program folder): the widths of the
// columns that may be resized and the sort order. Main thread only.
namespace tuvaro::ui {

struct TGridLayout {
  // One width per grid column, in column order.
  std::vector<int> Widths;
  std::vector<TGridSortKey> SortKeys;
};

// The grid's layout before any file: the columns' own widths, sorted by URL.
TGridLayout DefaultGridLayout();

// The layout kept in `path`. A missing or unreadable file, an unknown column and a value that is
// no sensible width or sort key leave `base`'s value in its place; fixed-width columns always keep
// their width from `base`.
TGridLayout ReadGridLayout(const std::string& path, const TGridLayout& base = DefaultGridLayout());

// The width a grid column starts at before the user sizes it: its design width, widened so that
// `header` shows its caption (over the header's two rows, with room for the sort mark) and a
// typical value of the column.
int StartWidth(const QHeaderView& header, int column);

// Writes `layout` to `path` (the whole file replaced). Raises platform::FileError when it cannot
// be written.
void WriteGridLayout(const std::string& path, const TGridLayout& layout);

// Sizes the grid's columns and follows their widths and sort order while the window lives,
// writing them to the layout file when it is destroyed, as the grid's layout goes with the grid.
// Columns start at StartWidth, or at the user's own widths from the file; the URL column takes the
// width the others leave (the last column no longer stretches), and shrinks or grows whenever the
// grid or another column is resized. Reads nothing from the widgets when it goes, so the order of
// destruction does not matter.
class TGridLayoutKeeper : public QObject {
  Q_OBJECT

 public:
  TGridLayoutKeeper(QObject* owner, QHeaderView* header, const TPartnerGridModel* model);
  ~TGridLayoutKeeper() override;

  // Reads `path`, applies its layout to the header and the model and keeps it as the file that
  // is written at the end.
  void Load(const std::string& path, TPartnerGridModel* model);

 private:
  // Gives the URL column the grid's width that the other columns leave, at least its start width.
  void FitURLColumn();
  // The columns the user cannot widen take the width their captions need in the header's font,
  // which the desktop may change while the window is open.
  void FitFixedColumnsToFont();

  QHeaderView* header_;
  std::vector<int> startWidths_;
  bool fitting_ = false;
  std::string path_;
  TGridLayout layout_ = DefaultGridLayout();
};

}  // namespace tuvaro::ui
