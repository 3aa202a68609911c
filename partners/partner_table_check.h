#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string_view>

namespace tuvaro::dataset {
class TVDBTable;
}  // namespace tuvaro::dataset

namespace tuvaro::partners {

// Whether `error`, raised opening a partner table, tells of damaged table files, which the
// integrity check can mend (and not, say, a table that another program holds).
bool IsTableDamage(const std::exception& error);

// The integrity check of a project's partner table file: the engine's verify and repair, held
// exclusively while it runs, with its log lines and progress handed on. Main thread only.
class TPartnerTableCheck {
 public:
  TPartnerTableCheck();
  ~TPartnerTableCheck();
  TPartnerTableCheck(const TPartnerTableCheck&) = delete;
  TPartnerTableCheck& operator=(const TPartnerTableCheck&) = delete;

  // Points the check at the table file `path` (a project's DatabasePath), and detaches it again.
  void Attach(std::string_view path);
  void Detach();
  // True when the table verifies as sound; a repair answers false when it had something to fix.
  bool Verify();
  bool Repair();

  // Set before a run: each line of the verify and repair logs, and the percent done of either.
  std::function<void(std::string_view line)> OnVerifyLine;
  std::function<void(std::string_view line)> OnRepairLine;
  std::function<void(uint16_t percent)> OnProgress;

  // The engine's table, for the tests that follow its own events.
  dataset::TVDBTable& Table() const { return *table_; }

 private:
  std::unique_ptr<dataset::TVDBTable> table_;
};

}  // namespace tuvaro::partners
