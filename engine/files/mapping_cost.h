#pragma once

#include <cstdint>

namespace tuvaro::engine {

// Whether a file's passes are worth reading through a mapping, judged from what this system
// charges: the bytes a plain read copied and its time, against the first touch of freshly mapped
// pages and its time. Where the system sets up a mapped page cheaply, a mapped pass reads only the
// lines the fields lie on and pays nothing for its second visit. On some virtual machines every
// page entry the system sets up goes through the host: there the first touch of a mapped page cost
// ten to fifteen times its copy by a plain read (290 to 650 ms against 40 ms for 100,000 partner
// records), which later passes over the mapping pay back only after a dozen of them.
class TMappingCost {
 public:
  // A plain read copied `bytes` in `nanoseconds`.
  void NoteRead(int64_t bytes, int64_t nanoseconds) {
    readBytes_ += bytes;
    readNanoseconds_ += nanoseconds;
  }
  // Freshly mapped pages of `bytes` were touched first in `nanoseconds`; the judgement falls once
  // kJudgedBytes of them were.
  void NoteFirstTouch(int64_t bytes, int64_t nanoseconds) {
    if (judged_) return;
    touchBytes_ += bytes;
    touchNanoseconds_ += nanoseconds;
    if (touchBytes_ < kJudgedBytes) return;
    judged_ = true;
    // Without plain reads enough to compare with, the mapping is kept.
    mappingPays_ =
        readBytes_ < kJudgedBytes || PerByte(touchNanoseconds_, touchBytes_) <=
                                         kDearFactor * PerByte(readNanoseconds_, readBytes_);
  }
  // The first touches are still timed.
  bool Judging() const { return !judged_; }
  // False once the first touch of mapped pages was found dear: the passes then read.
  bool MappingPays() const { return mappingPays_; }
  void Reset() { *this = {}; }

  // Bytes of first touches (and of plain reads) a judgement needs: enough pages that a moment
  // the process waited for a core does not decide.
  static constexpr int64_t kJudgedBytes = int64_t{16} << 20;
  // A first touch dearer than this many copies of the same bytes is not paid back by the passes
  // a table usually sees while it is open.
  static constexpr double kDearFactor = 3;

 private:
  static double PerByte(int64_t nanoseconds, int64_t bytes) {
    return static_cast<double>(nanoseconds) / static_cast<double>(bytes);
  }

  int64_t readBytes_ = 0;
  int64_t readNanoseconds_ = 0;
  int64_t touchBytes_ = 0;
  int64_t touchNanoseconds_ = 0;
  bool judged_ = false;
  bool mappingPays_ = true;
};

}  // namespace tuvaro::engine
