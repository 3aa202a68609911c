#include "ui/support/single_instance_guard.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QWidget>
#include <cstdlib>
#include <vector>

#include "core/qt/window_utilities.h"
#include "platform/file_io.h"

namespace tuvaro::ui {
namespace {

constexpr QByteArrayView kRaiseMessage = "raise";
// The first copy may be between taking the lock and listening; a later copy keeps trying for
// this long before it gives up on being heard (it ends all the same: the first copy is alive).
constexpr int kConnectPatienceMs = 5000;
constexpr int kConnectStepMs = 100;
constexpr int kWriteTimeoutMs = 2000;
constexpr const char* kLockFileName = "/Instance.lock";
// A socket path has room for about 100 bytes; more in the lock file is not a path of ours.
constexpr qint64 kMaxServerPathLength = 4096;

QString CanonicalFolder(const std::string& dataFolder) {
  const QString folder = QString::fromStdString(dataFolder);
  const QString canonical = QFileInfo(folder).canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(folder) : canonical;
}

// A folder nobody else can have put a lock or socket in: a real folder (no link) of this user
// with mode 0700. Another local user may make /tmp/runtime-<user> first; a lock in their folder
// would let them switch the guard off or stand in for the first copy.
bool IsPrivateFolder(const QString& folder) {
  struct stat status {};
  return !folder.isEmpty() && ::lstat(folder.toLocal8Bit().constData(), &status) == 0 &&
         S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
         (status.st_mode & 07777) == 0700;
}

// Makes `folder` with mode 0700 unless it exists; true when it is private then.
bool MadePrivateFolder(const QString& folder) {
  const QByteArray path = folder.toLocal8Bit();
  if (::mkdir(path.constData(), 0700) == 0) ::chmod(path.constData(), 0700);  // whatever the umask
  return IsPrivateFolder(folder);
}

QString UserName() {
  const passwd* entry = ::getpwuid(::geteuid());
  return entry != nullptr ? QString::fromLocal8Bit(entry->pw_name) : QString::number(::geteuid());
}

// The user's runtime folder when it is private; else the usual stand-in when XDG_RUNTIME_DIR is
// not set, <tmp>/runtime-<user>, when it is or can be made private; else a private folder of the
// user's own in the data folder (made 0700 by the program). Raises FileError when none is
// private.
QString PrivateRuntimeFolder(const QString& dataFolder) {
  const QString runtime = QString::fromLocal8Bit(std::getenv("XDG_RUNTIME_DIR"));
  if (IsPrivateFolder(runtime)) return runtime;
  const std::vector<QString> candidates{QDir::tempPath() + "/runtime-" + UserName(),
                                        dataFolder + "/.runtime"};
  for (const QString& folder : candidates) {
    if (MadePrivateFolder(folder)) return folder;
  }
  throw platform::FileError(
      "TUVARO cannot make sure that it runs only once: none of the folders \"" +
      candidates.front().toStdString() + "\" and \"" + candidates.back().toStdString() +
      "\" is private to you (it belongs to another user or others may write to it).");
}

// Showing and raising a minimized window leaves it minimized: it is restored first, to the
// maximized or normal state it had.
void RestoreMainFormFromMinimized() {
  QWidget* mainForm = core::GetMainForm();
  if (mainForm == nullptr || !mainForm->isMinimized()) return;
  mainForm->setWindowState((mainForm->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
}

}  // namespace

TSingleInstanceGuard::TSingleInstanceGuard(const std::string& dataFolder, QObject* parent)
    : QObject(parent), serverPath_(ServerPath(dataFolder)), lockPath_(LockPath(dataFolder)) {
  connect(this, &TSingleInstanceGuard::RaiseRequested, this, [] {
    RestoreMainFormFromMinimized();
    core::BringAppToFront();
  });
}

TSingleInstanceGuard::~TSingleInstanceGuard() {
  if (server_ != nullptr) server_->close();
  if (lockFile_ >= 0) ::close(lockFile_);
}

QString TSingleInstanceGuard::ServerPath(const std::string& dataFolder) {
  // A hash keeps the socket path short (a local socket path has room for about 100 bytes) and
  // free of the folder's own characters.
  const QString folder = CanonicalFolder(dataFolder);
  const QByteArray hash =
      QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
  return PrivateRuntimeFolder(folder) + "/TUVARO-" + QString::fromLatin1(hash);
}

QString TSingleInstanceGuard::LockPath(const std::string& dataFolder) {
  return CanonicalFolder(dataFolder) + kLockFileName;
}

bool TSingleInstanceGuard::Acquire() {
  if (!TakeLock()) {
    SendRaise();
    return false;
  }
  Listen();
  return true;
}

// The lock, not the socket, decides who is first: the kernel drops it with its process, so a
// killed copy never blocks the next one, and two copies starting at once cannot both win.
// Without a usable lock file the program runs unguarded rather than not at all.
bool TSingleInstanceGuard::TakeLock() {
  QDir().mkpath(QFileInfo(lockPath_).absolutePath());
  const QByteArray lockPath = lockPath_.toLocal8Bit();
  lockFile_ = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFile_ < 0) return true;
  if (::flock(lockFile_, LOCK_EX | LOCK_NB) == 0) return true;
  ::close(lockFile_);
  lockFile_ = -1;
  return false;
}

void TSingleInstanceGuard::Listen() {
  // Whatever socket file is there was left by a copy that no longer holds the lock.
  QLocalServer::removeServer(serverPath_);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &TSingleInstanceGuard::ServeConnection);
  server_->listen(serverPath_);
  // Later copies find the socket through the lock file, whatever runtime folder they have. Where
  // it cannot be written, those of this session's runtime folder still find it, and the others
  // end all the same, unheard.
  const QByteArray path = serverPath_.toLocal8Bit();
  if (lockFile_ >= 0 && ::ftruncate(lockFile_, 0) == 0) {
    [[maybe_unused]] const ssize_t written =
        ::pwrite(lockFile_, path.constData(), static_cast<std::size_t>(path.size()), 0);
  }
}

// The socket the first copy named in the lock file; this copy's own path while it names none
// (the first copy is between taking the lock and listening).
QString TSingleInstanceGuard::FirstCopysServerPath() const {
  QFile lock(lockPath_);
  if (!lock.open(QIODevice::ReadOnly)) return serverPath_;
  const QByteArray path = lock.read(kMaxServerPathLength);
  return path.isEmpty() ? serverPath_ : QString::fromLocal8Bit(path);
}

void TSingleInstanceGuard::SendRaise() const {
  QElapsedTimer waited;
  waited.start();
  while (true) {
    QLocalSocket socket;
    socket.connectToServer(FirstCopysServerPath());
    if (socket.waitForConnected(kConnectStepMs)) {
      socket.write(kRaiseMessage.data(), kRaiseMessage.size());
      socket.waitForBytesWritten(kWriteTimeoutMs);
      socket.disconnectFromServer();
      return;
    }
    if (waited.elapsed() >= kConnectPatienceMs) return;
    QThread::msleep(kConnectStepMs);
  }
}

void TSingleInstanceGuard::ServeConnection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadMessage(socket); });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (socket->bytesAvailable() > 0) ReadMessage(socket);
  }
}

// Anything but the one message is dropped, and a peer that sends more is cut off.
void TSingleInstanceGuard::ReadMessage(QLocalSocket* socket) {
  const QByteArray received =
      socket->property("received").toByteArray() + socket->read(kRaiseMessage.size() + 1);
  socket->setProperty("received", received);
  if (received == kRaiseMessage) {
    socket->disconnectFromServer();
    emit RaiseRequested();
  } else if (!kRaiseMessage.startsWith(received)) {
    socket->abort();
  }
}

}  // namespace tuvaro::ui
