#pragma once

// The main window on a seeded project whose workers reach a local web of sites through the fake
// web as their proxy: for the tests of the import, the competitor search and the adding of pages.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/options/options.h"
#include "engine/storage/file_size_limit.h"
#include "support/fake_web.h"
#include "support/worker_fixtures.h"
#include "ui/partner_grid_fixture.h"

namespace tuvaro::ui {

// A page of a linked site with a title, a description and an address to write to.
inline std::string LinkSitePage(const std::string& title) {
  return "<html><head><title>" + title + "</title><meta name=\"description\" content=\"About " +
         title + "\"></head><body>" + title + " info@" + title + ".test</body></html>";
}

class LinkSitesTest : public PartnerGridTest {
 protected:
  void SetUp() override {
    PartnerGridTest::SetUp();
    savedConnections_ = core::ConcurrentConnectionCount;
    savedImportURL_ = core::LastImportURL;
    savedInfoURL_ = core::LastInfoURL;
    savedBrowser_ = core::WebBrowserPath;
    core::ConcurrentConnectionCount = 4;
  }

  void TearDown() override {
    FreeDisk();
    proxy_.reset();
    core::ConcurrentConnectionCount = savedConnections_;
    core::LastImportURL = savedImportURL_;
    core::LastInfoURL = savedInfoURL_;
    core::WebBrowserPath = savedBrowser_;
    PartnerGridTest::TearDown();
  }

  // Starts the window; its workers then reach the fake web's sites by name (the window's start
  // reads the proxy options from the seeded data folder).
  bool StartOnLinkSites() {
    if (!Start()) return false;
    proxy_.emplace(web_);
    return true;
  }

  // The partner table's URLs in index order (the table is open).
  std::vector<std::string> TableURLs() const {
    std::vector<std::string> urls;
    dataset::TVDBTable* table = form_->Partners().ListTable();
    for (table->First(); !table->Eof(); table->Next()) urls.push_back(Field("URL"));
    return urls;
  }

  // Makes the partner `url` the table's current record.
  void GoToPartner(const std::string& url) {
    ASSERT_TRUE(form_->Partners().ListTable()->Locate("URL", {dataset::TVariant(url)}, 0)) << url;
  }

  bool RequestedSite(const std::string& site) {
    for (const testing::RecordedRequest& request : web_.Requests()) {
      if (request.site == site) return true;
    }
    return false;
  }

  // After every ending: the table is open, nothing runs, no window of class T is left.
  template <class T>
  void ExpectIdleAgain() {
    EXPECT_TRUE(form_->Partners().ListTable()->Active());
    EXPECT_FALSE(form_->Session().SearchRunning());
    EXPECT_TRUE(form_->isEnabled());
    for (QWidget* window : QApplication::topLevelWidgets()) {
      auto* left = qobject_cast<T*>(window);
      EXPECT_TRUE(left == nullptr || !left->isVisible());
    }
  }

  // The disk fills as soon as `filled()` holds (looked at every few milliseconds while the
  // windows run): from then on no write reaches a file, until FreeDisk().
  void FillDiskWhen(std::function<bool()> filled) {
    diskWatch_.setInterval(5);
    QObject::connect(&diskWatch_, &QTimer::timeout, [this, filled = std::move(filled)] {
      if (!filled()) return;
      fullDisk_.emplace(0);
      diskWatch_.stop();
    });
    diskWatch_.start();
  }

  void FreeDisk() {
    diskWatch_.stop();
    fullDisk_.reset();
  }

  testing::FakeWeb web_;
  std::optional<testing::ProxyThroughFakeWeb> proxy_;
  QTimer diskWatch_;
  std::optional<engine::testing::TFileSizeLimit> fullDisk_;
  int savedConnections_ = 0;
  std::string savedImportURL_;
  std::string savedInfoURL_;
  std::string savedBrowser_;
};

}  // namespace tuvaro::ui
