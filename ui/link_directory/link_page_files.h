#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/link_directory/link_page_names.h"

// The writing of a run's link pages into the output folder. Users point that folder at their
// site's local copy, so a page never replaces a file there that the program did not write unless
// the user agrees: a list of the pages every run wrote into a folder is kept in the program's data
// folder, and beside it what each page held when the program last wrote it, so that a file the
// user put back under such a name (or any other content) is asked about again. Names are compared
// without regard to case, as the servers the pages are uploaded to may compare them. Main thread
// only.
namespace tuvaro::ui {

// One page of a run: its file name in the output folder and its text.
struct TLinkPageFile {
  std::string Name;
  std::string Text;
};

// A page (or, with an empty Name, the list) that could not be written, and why.
struct TLinkPageWriteFailure {
  std::string Name;
  std::string Reason;
};

// The output folder of the link pages, with the list of the pages earlier runs wrote into it.
class TLinkPageFolder {
 public:
  // `folder` ends with '/'; `listPath` is the file of the list (LinkPageListPath).
  TLinkPageFolder(std::string folder, std::string listPath);

  // The names of the files (or folders, or links) in the folder that `pages` would replace,
  // their names compared without regard to case, unless an earlier run wrote that file as it is
  // now; in the order of `pages`. A name an older version listed without the content it wrote
  // counts as written as it is.
  std::vector<std::string> ForeignFiles(const std::vector<TLinkPageFile>& pages) const;

  // Writes the pages, each whole or not at all; their names and contents are added to the lists
  // before any is written (the former content still counting as the program's until the page is
  // written), so that a run killed half-way never leaves a page of its own that the next run takes
  // for the user's. Returns what could not be written, in order.
  std::vector<TLinkPageWriteFailure> Write(const std::vector<TLinkPageFile>& pages);

 private:
  struct TWrittenPages;
  TWrittenPages WrittenBefore() const;
  // Saves both lists; a failure is added to `failures`.
  void SaveWritten(const TWrittenPages& written,
                   std::vector<TLinkPageWriteFailure>& failures) const;
  bool WroteAsItIs(const TWrittenPages& written, const std::string& name) const;

  std::string folder_;
  std::string listPath_;
  std::string contentsPath_;  // beside the list: what each page held when it was written
};

// The file in `appFolder` (ending with '/') that lists the pages written into `outputFolder`:
// one per output folder, named after a hash of its canonical path, a name a line. The contents
// the pages were written with are kept in a file of the same name with the extension ".contents",
// so that the list reads as it always has.
std::string LinkPageListPath(const std::string& appFolder, const std::string& outputFolder);

// The names of the pages a run wrote into `outputFolder` beside the index page `indexFileName`
// are kept in `appFolder`, so that what names a page elsewhere (a mail to a partner) gives the
// name that run gave it. Writing them raises platform::FileError; reading gives none when no run
// kept them or their file is damaged.
void KeepWrittenLinkPageNames(const std::string& appFolder, const std::string& outputFolder,
                              const std::string& indexFileName, const TLinkPageNames& names);
std::optional<TLinkPageNames> WrittenLinkPageNames(const std::string& appFolder,
                                                   const std::string& outputFolder,
                                                   const std::string& indexFileName);

}  // namespace tuvaro::ui
