#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tuvaro::engine {

class TFileHandler;

// One rename of a table swap, by file names within the table's folder.
struct TFileMove {
  std::string From;
  std::string To;
};

// Moves table files to other names as one step that a killed process cannot leave half done:
// the restructure's final swap, where the old files make room and the new copy takes the table's
// name. The moves are written to a swap record beside the table (flushed to the disk) before the
// first of them; each then replaces whatever bears its target name; the record is removed after
// the last. While the swap runs its record stays open, which tells other processes it is under
// way. The next open of the folder finishes a swap whose process died (FinishInterruptedSwaps).
// Disk folders only; used by one thread at a time.
class TTableSwap {
 public:
  // The swap of the table `tableName` in `folder` (with its trailing '/').
  TTableSwap(std::string folder, std::string_view tableName);
  // Closes a record still open, leaving it for the next open of the folder.
  ~TTableSwap();
  TTableSwap(const TTableSwap&) = delete;
  TTableSwap& operator=(const TTableSwap&) = delete;

  // Writes the record of `moves`, carries them out in order and removes the record; raises the
  // file layer's error when a step fails, and the record then stays for the next open to finish.
  void Run(const std::vector<TFileMove>& moves);

  // The steps of Run, for a test that stops where a killed process would: WriteRecord leaves
  // the record open, Move carries out one move, RemoveRecord ends the swap.
  void WriteRecord(const std::vector<TFileMove>& moves);
  void Move(const TFileMove& move) const;
  void RemoveRecord();

 private:
  void SyncFolder() const;

  std::string folder_;
  std::string recordPath_;
  std::unique_ptr<TFileHandler> record_;
};

// The moves that put the table `copy` in the place of the table `name` in `folder`: the files of
// `name` become its backups (".DBK", ".IBK", ".BBK"), or the files of the table `aside` when
// one is given; then the files of `copy` take the name, the data file last. Only files that
// exist are moved.
std::vector<TFileMove> MovesToSwapIn(const std::string& folder, std::string_view copy,
                                     std::string_view name, std::string_view aside);

// Finishes every swap in `folder` whose record no process has open: the moves not yet made are
// made, and the record goes. Returns the names of the files that swaps still under way in other
// processes move, which the folder's clean-up must leave alone.
std::set<std::string> FinishInterruptedSwaps(const std::string& folder);

}  // namespace tuvaro::engine
