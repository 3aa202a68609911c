#pragma once

#include "engine/storage/index_file.h"
#include "engine/storage/index_page.h"

namespace tuvaro::engine {

// Holds an index page of `file` (taken with GetPage) for a scope.
class THeldIndexPage {
 public:
  THeldIndexPage(TIndexFile& file, TPage* page) : file_(file), page_(page) {}
  ~THeldIndexPage() { file_.ReleasePage(page_); }
  THeldIndexPage(const THeldIndexPage&) = delete;
  THeldIndexPage& operator=(const THeldIndexPage&) = delete;
  TPage* get() const { return page_; }
  TPage* operator->() const { return page_; }
  TPage& operator*() const { return *page_; }
  // Holds `page` in place of the page held so far.
  void Replace(TPage* page) {
    file_.ReleasePage(page_);
    page_ = page;
  }

 private:
  TIndexFile& file_;
  TPage* page_;
};

}  // namespace tuvaro::engine
