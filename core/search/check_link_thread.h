#pragma once

#include <string>
#include <string_view>

#include "core/project/project.h"
#include "core/search/link_check.h"
#include "core/search/worker_thread.h"

namespace tuvaro::core {

// Checks one link of one partner on a worker thread (CheckLink): does the address answer, and for
// the field "LinksBackURL", does the page link to the user's site? The link check run owns it and
// follows the protocol of TWorkerThread; the project's address and domain are copied in Prepare.
// A check that gets no answer at all asks the user's own site as well: when that fails too, the
// user's side (the proxy, the network) is down, and the check says so instead of judging the
// partner.
class TCheckLinkThread : public TWorkerThread {
 public:
  TCheckLinkThread();
  ~TCheckLinkThread() override;

  // Stores the job: the owner's row key (handed back unchanged), the address ("http://" put in
  // front when it has no http or https scheme), the partner table field it came from, and the
  // project's address and its registrable domain. False unless all four are given.
  bool Prepare(std::string_view key, std::string_view url, std::string_view fieldName,
               const TProject* project);

  // Results, valid after the owner has waited for the worker. Succeeded is false for a check that
  // was stopped before it had an outcome; its status then stays -1 and it is not broken.
  const std::string& GetURL() const { return url_; }
  const std::string& GetFieldName() const { return fieldName_; }
  const std::string& GetKey() const { return key_; }
  int GetStatus() const { return result_.status; }
  bool IsBroken() const { return result_.broken; }
  // The page of another site where a link back page's redirects ended (see CheckLink), or empty.
  const std::string& GetOtherSiteURL() const { return result_.otherSiteURL; }
  // Not kNone when the check got no answer because the user's side failed (see
  // UnreachedSideOf): status and broken flag then say nothing about the partner.
  TUnreachedSide GetUnreachedSide() const { return result_.unreachedSide; }
  // The socket error number of that failure.
  int GetUnreachedError() const { return result_.unreachedError; }
  // "host:port" of the proxy the check went through; empty without one.
  const std::string& GetProxy() const { return proxy_; }

 protected:
  void Execute() override;

 private:
  // One request of the check with the worker's client.
  TLinkRequestOutcome Request(const std::string& url);
  // After a check without an answer: asks the user's own site whether the user's side works.
  void AskOwnSite();

  std::string key_;
  std::string url_;
  std::string fieldName_;
  std::string projectDomain_;
  std::string ownSiteURL_;
  std::string proxy_;
  TLinkCheckResult result_;
};

}  // namespace tuvaro::core
