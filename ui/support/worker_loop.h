#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/search/link_workers.h"

// The steps the worker loops of the links-page import, the competitor search, the adding of
// found pages and the link check share, on the main thread. A worker's results are read only after
// it has finished and has been waited for.
namespace tuvaro::ui {

// Appends `worker` and resumes it with `now` as its start. A worker whose preparation failed
// (`prepared` false) is freed instead and core::EWorkerNotStarted raised.
void StartWorker(core::TLinkWorkers& workers, std::unique_ptr<core::TWorkerThread> worker,
                 bool prepared, std::uint64_t now);

// Walks the workers from the last to the first, handling waiting events after each: a finished
// one is waited for, handed to `take` and freed; an unfinished one that has run longer than
// `limitOf` it (milliseconds) is stopped and collected at a later walk.
void CollectWorkers(core::TLinkWorkers& workers, std::uint64_t now,
                    const std::function<std::uint64_t(const core::TWorkerThread&)>& limitOf,
                    const std::function<void(core::TWorkerThread&)>& take);

// Stops and frees every worker, telling `showLeft` the number left after each entry and handling
// waiting events after each walk, then pausing `walkPauseMs` before the next.
void CancelWorkers(core::TLinkWorkers& workers, const std::function<void(int left)>& showLeft,
                   int walkPauseMs = core::kCancelWalkPauseMs);

}  // namespace tuvaro::ui
