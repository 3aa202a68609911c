#pragma once

#include <QString>

class QApplication;

// Labels show the text they are given as it stands. Much of what they show comes from outside:
// titles and paths from web pages, file names, an update server's texts. Read as rich text, a
// stranger's "<img width=30000>" would lay out a dialog past the screen. GUI thread only.
namespace tuvaro::ui {

// From now on every label of the program that has not chosen a text format shows plain text; a
// label that sets Qt::RichText itself keeps it. Installed once by the program entry.
void InstallPlainTextLabels(QApplication& application);

// A tool tip that shows `text` as it stands: tool tips read markup, so it is escaped.
QString PlainToolTip(const QString& text);

}  // namespace tuvaro::ui
