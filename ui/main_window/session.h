#pragma once

#include <QObject>

namespace tuvaro::core {
class TProject;
}  // namespace tuvaro::core

namespace tuvaro::ui {

// Where the program's session stands: the current project, what runs (the partner search family,
// the link check) and whether the main window is closing. The window's parts are given it when
// they are made and read it when they act; each change emits Changed, so a part that shows the
// state hears of it. Owned by the main window; main thread only.
class TSession : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // None before the first project is selected and while projects are being changed.
  core::TProject* CurrentProject() const { return currentProject_; }
  bool SearchRunning() const { return searchRunning_; }
  bool LinkCheckRunning() const { return linkCheckRunning_; }
  bool Closing() const { return closing_; }
  // Neither a search nor a link check runs.
  bool Idle() const { return !searchRunning_ && !linkCheckRunning_; }

  void SetCurrentProject(core::TProject* project);
  void SetSearchRunning(bool running);
  void SetLinkCheckRunning(bool running);
  void SetClosing(bool closing);

 signals:
  void Changed();

 private:
  // Sets `value` and tells of the change, if any.
  template <class T>
  void Change(T& value, T changed);

  core::TProject* currentProject_ = nullptr;
  bool searchRunning_ = false;
  bool linkCheckRunning_ = false;
  bool closing_ = false;
};

}  // namespace tuvaro::ui
