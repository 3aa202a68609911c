#pragma once

#include <functional>
#include <string>
#include <string_view>

class QWidget;

// Opening files, folders and web addresses with the user's programs, finding those programs and
// copying folders. Programs are always started with their arguments as separate words, never
// through a shell, so no text handed in here can run anything else. GUI thread only.
namespace tuvaro::core {

// Opens a local file or folder (an absolute path) or an http, https or file address with the
// desktop's default program. False when the target is of another kind or nothing could open it.
// The desktop's opener tells only later, by its exit, that it found no program: then `failed`
// runs on the GUI thread.
bool ShellOpen(const std::string& target, std::function<void()> failed = {});

// Starts `program` with `argument` as its one argument. False when it could not be started.
bool ShellOpenWith(const std::string& program, const std::string& argument);

// Opens the folder that holds `path` (GetParentFolder).
bool OpenContainingFolder(const std::string& path);

// The address OpenURL hands to the browser: http and https addresses (scheme in any case) and
// file:/// addresses unchanged; an absolute path as its file:/// address; any other text without
// a scheme with "http://" in front. Empty, meaning "do not open", for other schemes ("ftp://x",
// "javascript:..."), which are never given a second scheme.
std::string URLToOpen(std::string_view address);

// Opens URLToOpen(address) in the browser `browserPath` when that file exists, else in the
// desktop's default browser. False when the address was refused or nothing could be started;
// in the second case the user is told (NoBrowserMessage, a warning), as when the desktop's opener
// ends in failure after it started. For the program's own pages
// and files; an address from data goes through OpenWebAddress.
bool OpenURL(std::string_view address, const std::string& browserPath);

// The warning shown when no web browser could be started for `address`: names the address and
// where the browser is set.
std::string NoBrowserMessage(std::string_view address);

// The address for a web address from data (the partner table, the web, the preview): http and
// https addresses as they stand, text without a scheme with "http://" in front; empty (open
// nothing) for file:// addresses, absolute paths and every other scheme, so that a stored or
// harvested address can never open a local file or run anything.
std::string WebAddressToOpen(std::string_view address);

// OpenURL for WebAddressToOpen(address). False when the address was refused or nothing could be
// started.
bool OpenWebAddress(std::string_view address, const std::string& browserPath);

// The program the desktop opens files of a type with (platform/default_application.h). The
// type is named by an extension (".pdf" or "pdf"; six characters or more count as the name of
// an existing file instead). Empty when no program is known.
std::string GetAssociatedProgram(std::string_view extension);

// Copies every file and sub-folder of `source` into `destination` (created when missing) while a
// progress window shows `progressTitle` (none when empty), parented to `owner` (may be null).
// Files that already exist in `destination` are kept, never replaced. True when everything was
// copied. Raises EAssertionFailed for an empty folder argument.
bool CopyFolder(const std::string& source, const std::string& destination,
                std::string_view progressTitle, QWidget* owner);

// The user's desktop folder, ending with '/'.
std::string GetDesktopFolder();

}  // namespace tuvaro::core
