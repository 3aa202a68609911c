/*
 * Sorts harvested addresses into two lists by where their page lay, and derives the reach of a
 * later fetch from them.
 */
#include "core/search/harvest_origins.h"

#include "core/search/get_links_thread.h"

namespace tuvaro::core {

void THarvestOrigins::NoteHarvest(const GetLinksThread& harvest) {
  for (const std::string& link : harvest.GetLinks()) NoteFind(link, harvest);
}

void THarvestOrigins::NoteFind(std::string_view url, const GetLinksThread& harvest) {
  (harvest.PageOnLocalNetwork() ? localFinds_ : publicFinds_).Add(url);
}

TPageReach THarvestOrigins::ReachOf(std::string_view url) const {
  // One public find outweighs any number of local ones, in whatever order they were noted.
  const bool ownReach = localFinds_.IndexOf(url) >= 0 && publicFinds_.IndexOf(url) < 0;
  return ownReach ? TPageReach{} : TPageReach::FoundOnPublicPage();
}

void THarvestOrigins::Clear() {
  localFinds_.Clear();
  publicFinds_.Clear();
}

}  // namespace tuvaro::core
