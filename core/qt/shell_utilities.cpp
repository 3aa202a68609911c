#include "core/qt/shell_utilities.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDesktopServices>
#include <QMimeDatabase>
#include <QProcess>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QUrl>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/base/assertion.h"
#include "core/base/message_box.h"
#include "core/project/file_utilities.h"
#include "core/qt/qt_text.h"
#include "core/qt/window_utilities.h"
#include "core/web/url_resolution.h"
#include "platform/ascii_case.h"
#include "platform/default_application.h"

namespace tuvaro::core {
namespace {

namespace fs = std::filesystem;

// True when the text begins with a scheme, with or without "//" ("ftp:", "javascript:"), unlike
// HasScheme, which needs "://". A name followed by a colon and a digit is a host with its port
// ("www.example.com:8080"), not a scheme.
bool BeginsWithAnyScheme(std::string_view text) {
  if (text.empty() || !platform::IsAsciiLetter(text.front())) return false;
  size_t i = 1;
  while (i < text.size() && (platform::IsAsciiLetterOrDigit(text[i]) || text[i] == '+' ||
                             text[i] == '-' || text[i] == '.')) {
    ++i;
  }
  return i + 1 < text.size() && text[i] == ':' && !platform::IsAsciiDigit(text[i + 1]);
}

bool IsOpenableScheme(const QString& scheme) {
  const QString lower = scheme.toLower();
  return lower == "http" || lower == "https" || lower == "file";
}

QString LocalFileAddress(std::string_view path) {
  return QUrl::fromLocalFile(ToQString(path)).toString(QUrl::FullyEncoded);
}

bool IsRegularFile(const std::string& path) {
  std::error_code error;
  return !path.empty() && fs::is_regular_file(path, error);
}

// Starts `program` with `argument` and, without waiting for it, watches how it ends: `failed`
// runs on the GUI thread when it ends with a code other than 0 or by a signal. False when it
// could not be started at all.
bool StartWatched(const std::string& program, const std::string& argument,
                  std::function<void()> failed) {
  std::string programArgument = program;
  std::string targetArgument = argument;
  char* const arguments[] = {programArgument.data(), targetArgument.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, arguments, environ) != 0) return false;
  // The opener may run as long as the browser it started (xdg-open without a desktop does), so
  // it is awaited on a thread of its own, which the end of the program simply drops.
  std::thread([pid, failed = std::move(failed)]() mutable {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    if (QCoreApplication* application = QCoreApplication::instance())
      QMetaObject::invokeMethod(application, std::move(failed), Qt::QueuedConnection);
  }).detach();
  return true;
}

// Hands `url` to the desktop's opener. xdg-open reports a missing browser only by its exit code,
// which is watched for `failed`; without xdg-open Qt's own ways are tried.
bool OpenOnDesktop(const QUrl& url, std::function<void()> failed) {
  const QString opener = QStandardPaths::findExecutable("xdg-open");
  if (opener.isEmpty()) return QDesktopServices::openUrl(url);
  return StartWatched(
      opener.toStdString(), url.toEncoded().toStdString(), failed ? std::move(failed) : [] {});
}

}  // namespace

bool ShellOpen(const std::string& target, std::function<void()> failed) {
  if (target.starts_with('/'))
    return OpenOnDesktop(QUrl::fromLocalFile(ToQString(target)), std::move(failed));
  const QUrl url(ToQString(target), QUrl::StrictMode);
  if (!url.isValid() || !IsOpenableScheme(url.scheme())) return false;
  return OpenOnDesktop(url, std::move(failed));
}

bool ShellOpenWith(const std::string& program, const std::string& argument) {
  return QProcess::startDetached(ToQString(program), {ToQString(argument)});
}

bool OpenContainingFolder(const std::string& path) { return ShellOpen(GetParentFolder(path)); }

std::string URLToOpen(std::string_view address) {
  if (platform::StartsWithNoCase(address, "http://") ||
      platform::StartsWithNoCase(address, "https://") ||
      platform::StartsWithNoCase(address, "file:///")) {
    return std::string(address);
  }
  if (address.starts_with('/')) return LocalFileAddress(address).toStdString();
  if (BeginsWithAnyScheme(address)) return {};
  return "http://" + std::string(address);
}

std::string NoBrowserMessage(std::string_view address) {
  return "No web browser could be started to show \"" + std::string(address) +
         "\".\r\n\r\nChoose your web browser in the Options window (Edit, Options..., page "
         "\"Applications\", \"Location of your web browser to view web pages\"), or set a "
         "default web browser for your desktop.";
}

bool OpenURL(std::string_view address, const std::string& browserPath) {
  const std::string url = URLToOpen(address);
  if (url.empty()) return false;
  // Without a browser the command would otherwise do nothing visible at all.
  const auto tellNoBrowser = [url] {
    QWidget* owner = QApplication::activeWindow();
    ShowMessageBox(owner != nullptr ? owner : GetMainForm(), NoBrowserMessage(url), '!');
  };
  const bool started =
      IsRegularFile(browserPath) ? ShellOpenWith(browserPath, url) : ShellOpen(url, tellNoBrowser);
  if (!started) tellNoBrowser();
  return started;
}

std::string WebAddressToOpen(std::string_view address) {
  std::string url = URLToOpen(address);
  return IsWebAddress(url) ? url : std::string();
}

bool OpenWebAddress(std::string_view address, const std::string& browserPath) {
  const std::string url = WebAddressToOpen(address);
  return !url.empty() && OpenURL(url, browserPath);
}

std::string GetAssociatedProgram(std::string_view extension) {
  if (extension.empty()) return {};
  const QMimeDatabase database;
  QMimeType type;
  if (extension.starts_with('.')) {
    type = database.mimeTypeForFile("x" + ToQString(extension), QMimeDatabase::MatchExtension);
  } else if (extension.size() < 6) {
    type = database.mimeTypeForFile("x." + ToQString(extension), QMimeDatabase::MatchExtension);
  } else {
    type = database.mimeTypeForFile(ToQString(extension));
  }
  if (!type.isValid() || type.isDefault()) return {};
  return platform::DefaultApplicationFor(type.name().toStdString());
}

bool CopyFolder(const std::string& source, const std::string& destination,
                std::string_view progressTitle, QWidget* owner) {
  Assert(!source.empty() && !destination.empty(), "CopyFolder: a folder name is empty");
  std::error_code error;
  std::vector<fs::directory_entry> entries;
  for (fs::recursive_directory_iterator entry(source, error), end; !error && entry != end;
       entry.increment(error)) {
    entries.push_back(*entry);
  }
  if (error) return false;
  fs::create_directories(destination, error);
  if (error) return false;

  std::unique_ptr<QProgressDialog> progress;
  if (!progressTitle.empty() && qobject_cast<QApplication*>(QCoreApplication::instance())) {
    progress = std::make_unique<QProgressDialog>(ToQString(progressTitle), QString(), 0,
                                                 static_cast<int>(entries.size()), owner);
    progress->setMinimumDuration(500);
  }
  bool copied = true;
  for (size_t i = 0; i < entries.size(); ++i) {
    const fs::path target = fs::path(destination) / fs::relative(entries[i].path(), source);
    if (entries[i].is_directory(error)) {
      fs::create_directories(target, error);
    } else {
      fs::copy_file(entries[i].path(), target, fs::copy_options::skip_existing, error);
    }
    copied = copied && !error;
    if (progress) progress->setValue(static_cast<int>(i + 1));
  }
  return copied;
}

std::string GetDesktopFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString() + "/";
}

}  // namespace tuvaro::core
