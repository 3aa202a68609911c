#pragma once

#include "core/web/http_client.h"
#include "support/fake_web.h"

namespace tuvaro::testing {

// A fake web whose port of 127.0.0.1 counts as a public address for the plain client while this
// lives, so that a request started there is one from the public Internet. Header-only: the
// support library does not link the core.
class PublicStandIn {
 public:
  PublicStandIn() { core::SetPublicStandInPortForTests(web.Port()); }
  ~PublicStandIn() { core::SetPublicStandInPortForTests(0); }
  PublicStandIn(const PublicStandIn&) = delete;
  PublicStandIn& operator=(const PublicStandIn&) = delete;

  FakeWeb web;
};

}  // namespace tuvaro::testing
