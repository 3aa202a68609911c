#include "ui/main_window/session.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/project/project.h"

namespace tuvaro::ui {
namespace {

// Every setter tells of a change once, and of a repeated value not at all: a part that follows the
// session must not redo its work for a state that did not change.
TEST(SessionTest, EachChangeIsToldOnceAndARepeatedValueNotAtAll) {
  core::TProject project("My Site");
  struct Case {
    std::string name;
    std::function<void(TSession&)> set;
    std::function<bool(const TSession&)> holds;
  };
  const std::vector<Case> cases{
      {"project", [&](TSession& s) { s.SetCurrentProject(&project); },
       [&](const TSession& s) { return s.CurrentProject() == &project; }},
      {"search", [](TSession& s) { s.SetSearchRunning(true); },
       [](const TSession& s) { return s.SearchRunning() && !s.Idle(); }},
      {"link check", [](TSession& s) { s.SetLinkCheckRunning(true); },
       [](const TSession& s) { return s.LinkCheckRunning() && !s.Idle(); }},
      {"closing", [](TSession& s) { s.SetClosing(true); },
       [](const TSession& s) { return s.Closing(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSession session;
    EXPECT_TRUE(session.Idle());
    int told = 0;
    QObject::connect(&session, &TSession::Changed, [&told] { ++told; });
    c.set(session);
    EXPECT_TRUE(c.holds(session));
    EXPECT_EQ(told, 1);
    c.set(session);
    EXPECT_EQ(told, 1);
  }
}

}  // namespace
}  // namespace tuvaro::ui
