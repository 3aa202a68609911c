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
// no sensible width or sort key leave the default in its place; fixed-width columns always keep
// their own width.
TGridLayout ReadGridLayout(const std::string& path);

// Writes `layout` to `path` (the whole file replaced). Raises platform::FileError when it cannot
// be written.
void WriteGridLayout(const std::string& path, const TGridLayout& layout);

// Follows the grid's column widths and sort order while the window lives and writes them to the
// layout file when it is destroyed, as the grid's layout goes with the grid. Reads nothing from
// the widgets when it goes, so the order of destruction does not matter.
class TGridLayoutKeeper : public QObject {
  Q_OBJECT

 public:
  TGridLayoutKeeper(QObject* owner, QHeaderView* header, const TPartnerGridModel* model);
  ~TGridLayoutKeeper() override;

  // Reads `path`, applies its layout to the header and the model and keeps it as the file that
  // is written at the end.
  void Load(const std::string& path, TPartnerGridModel* model);

 private:
  QHeaderView* header_;
  std::string path_;
  TGridLayout layout_ = DefaultGridLayout();
};

}  // namespace tuvaro::ui
