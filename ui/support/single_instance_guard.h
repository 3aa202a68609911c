#pragma once

#include <QObject>
#include <QString>
#include <string>

class QLocalServer;
class QLocalSocket;

namespace tuvaro::ui {

// Keeps one copy of the program per data folder. The first copy holds a lock on a file in the
// data folder itself, so that copies whose sessions name different runtime folders (su, ssh, cron)
// still meet, and listens on a local socket in its runtime folder (or, where that is missing or
// not private to the user, in a private stand-in), named after the canonical data folder; the
// lock file names that socket. A later copy on the same folder sends it "raise" and ends. Copies
// on other data folders run side by side. A copy killed without cleaning up leaves a socket file
// behind; the next first copy replaces it (the lock goes with the killed process). Created by the
// program entry on the GUI thread after the application object and before any window, and kept
// for the life of the program; "raise" is answered while the event loop runs.
class TSingleInstanceGuard : public QObject {
  Q_OBJECT

 public:
  // `dataFolder`: the program's data folder (core::GetAppFolder()). RaiseRequested restores a
  // minimized main window and brings the program to the front (core::BringAppToFront). Raises
  // platform::FileError, with a message for the user, when no folder for the lock is private.
  explicit TSingleInstanceGuard(const std::string& dataFolder, QObject* parent = nullptr);
  ~TSingleInstanceGuard() override;
  TSingleInstanceGuard(const TSingleInstanceGuard&) = delete;
  TSingleInstanceGuard& operator=(const TSingleInstanceGuard&) = delete;

  // True when this is the first copy on the data folder: it now answers later copies. False when
  // another copy serves the folder: it has been asked to come to the front (as far as it answers
  // within a few seconds), and the caller ends the program with exit code 0.
  bool Acquire();

  // The local socket's full path for `dataFolder`. The folder is $XDG_RUNTIME_DIR when it is a
  // folder of this user's with mode 0700, else
  // <tmp>/runtime-<user> when it is or can be made one, else "<data folder>/.runtime" (made
  // 0700); raises platform::FileError when none is.
  static QString ServerPath(const std::string& dataFolder);
  // The lock file of `dataFolder`: "Instance.lock" in the canonical data folder.
  static QString LockPath(const std::string& dataFolder);

 signals:
  // A later copy on the same data folder asked this one to come to the front.
  void RaiseRequested();

 private:
  bool TakeLock();
  void Listen();
  void SendRaise() const;
  QString FirstCopysServerPath() const;
  void ServeConnection();
  void ReadMessage(QLocalSocket* socket);

  QString serverPath_;
  QString lockPath_;
  int lockFile_ = -1;
  QLocalServer* server_ = nullptr;
};

}  // namespace tuvaro::ui
