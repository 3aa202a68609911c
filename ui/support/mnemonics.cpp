#include "ui/support/mnemonics.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTextEdit>
#include <QWidget>
#include <algorithm>
#include <utility>
#include <vector>

namespace tuvaro::ui {
namespace {

// Combo boxes are among them: an editable one hands the key to its edit itself (past any filter
// on the edit), and a list one selects the item that begins with the letter.
bool TakesTypedText(const QObject* widget) {
  return qobject_cast<const QLineEdit*>(widget) != nullptr ||
         qobject_cast<const QComboBox*>(widget) != nullptr ||
         qobject_cast<const QPlainTextEdit*>(widget) != nullptr ||
         qobject_cast<const QTextEdit*>(widget) != nullptr ||
         qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
}

// A key press reaches its control only when no shortcut (an Alt letter or a menu title) took it.
// AltGr, which types characters on many keyboards, does not arrive as Alt.
class TUnansweredAltLetterGuard : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || !TakesTypedText(watched)) return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    const Qt::KeyboardModifiers chord =
        key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    return chord == Qt::AltModifier && !key->text().isEmpty() && key->text().at(0).isPrint();
  }
};

// A control with an Alt letter, and the pages (of stacked or tab widgets) it sits on.
struct TMnemonicOwner {
  QWidget* Control;
  std::vector<std::pair<const QStackedWidget*, const QWidget*>> Pages;
  QChar Letter;
};

QString CaptionOf(const QWidget* control) {
  if (const auto* button = qobject_cast<const QAbstractButton*>(control)) return button->text();
  if (const auto* group = qobject_cast<const QGroupBox*>(control)) return group->title();
  if (const auto* label = qobject_cast<const QLabel*>(control))
    return label->buddy() != nullptr ? label->text() : QString();
  return {};
}

void SetCaption(QWidget* control, const QString& caption) {
  if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    button->setText(caption);
  } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
    group->setTitle(caption);
  } else if (auto* label = qobject_cast<QLabel*>(control)) {
    label->setText(caption);
  }
}

// The position of the underlined character ("&x"), -1 for none; "&&" is a plain "&".
qsizetype MnemonicPosition(const QString& caption) {
  for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] == '&') {
      ++i;
    } else if (caption[i + 1] != ' ') {
      return i + 1;
    }
  }
  return -1;
}

QChar LetterAt(const QString& caption, qsizetype position) {
  return position < 0 ? QChar() : caption[position].toLower();
}

// Whether two controls can be shown at once: on the same page of every page widget both are on.
bool ShownTogether(const TMnemonicOwner& a, const TMnemonicOwner& b) {
  for (const auto& [pages, page] : a.Pages) {
    for (const auto& [otherPages, otherPage] : b.Pages) {
      if (pages == otherPages && page != otherPage) return false;
    }
  }
  return true;
}

std::vector<std::pair<const QStackedWidget*, const QWidget*>> PagesOf(const QWidget* control,
                                                                      const QWidget* window) {
  std::vector<std::pair<const QStackedWidget*, const QWidget*>> pages;
  for (const QWidget* child = control; child != nullptr && child != window;
       child = child->parentWidget()) {
    if (const auto* stack = qobject_cast<const QStackedWidget*>(child->parentWidget()))
      pages.emplace_back(stack, child);
  }
  return pages;
}

QString WithoutMnemonic(const QString& caption) {
  const qsizetype position = MnemonicPosition(caption);
  return position < 0 ? caption : QString(caption).remove(position - 1, 1);
}

// Whether the character at `position` belongs to a word of letters and digits both, the name of
// a key such as "F10".
bool InKeyName(const QString& caption, qsizetype position) {
  qsizetype start = position;
  while (start > 0 && caption[start - 1].isLetterOrNumber()) --start;
  qsizetype end = position;
  while (end < caption.size() && caption[end].isLetterOrNumber()) ++end;
  const QStringView word = QStringView(caption).sliced(start, end - start);
  return std::ranges::any_of(word, [](QChar c) { return c.isDigit(); }) &&
         std::ranges::any_of(word, [](QChar c) { return c.isLetter(); });
}

// Moves the underline of `owner`'s caption to a letter of it not in `taken`: the one fewest of
// the controls still to come (`later`) have in their captions, so that they keep room. A digit or
// a letter of a key's name ("Send Message (F10)") is no Alt letter a user would look for.
// Without a free letter the caption loses its underline: no Alt letter beats one that two share.
void MoveToFreeLetter(TMnemonicOwner& owner, const std::vector<QChar>& taken,
                      const std::vector<QString>& later) {
  const QString plain = WithoutMnemonic(CaptionOf(owner.Control));
  qsizetype best = -1;
  qsizetype bestScore = 0;
  for (qsizetype i = 0; i < plain.size(); ++i) {
    const QChar letter = plain[i].toLower();
    if (!letter.isLetter() || InKeyName(plain, i) ||
        std::ranges::find(taken, letter) != taken.end())
      continue;
    if (i > 0 && plain[i - 1] == '&') continue;
    const qsizetype score = std::ranges::count_if(
        later, [letter](const QString& caption) { return caption.contains(letter); });
    if (best < 0 || score < bestScore) {
      best = i;
      bestScore = score;
    }
  }
  if (best < 0) {
    SetCaption(owner.Control, QString(plain).replace('&', "&&"));
    owner.Letter = QChar();
    return;
  }
  SetCaption(owner.Control, QString(plain).insert(best, '&'));
  owner.Letter = plain[best].toLower();
}

}  // namespace

void SpreadMnemonics(QWidget* window) {
  std::vector<QChar> menuLetters;
  for (const QMenuBar* bar : window->findChildren<QMenuBar*>()) {
    for (const QAction* menu : bar->actions())
      menuLetters.push_back(LetterAt(menu->text(), MnemonicPosition(menu->text())));
  }
  std::vector<TMnemonicOwner> candidates;
  for (QWidget* control : window->findChildren<QWidget*>()) {
    if (control->window() != window) continue;
    const QString caption = CaptionOf(control);
    const qsizetype position = MnemonicPosition(caption);
    if (position >= 0)
      candidates.push_back({control, PagesOf(control, window), LetterAt(caption, position)});
  }
  // A control shown with every page competes with all of them: it keeps or chooses its letter
  // first, and the controls of each page make room for it.
  std::ranges::stable_sort(candidates, {},
                           [](const TMnemonicOwner& owner) { return owner.Pages.size(); });
  std::vector<TMnemonicOwner> owners;
  for (size_t next = 0; next < candidates.size(); ++next) {
    TMnemonicOwner& owner = candidates[next];
    std::vector<QChar> taken = menuLetters;
    for (const TMnemonicOwner& earlier : owners) {
      if (ShownTogether(owner, earlier)) taken.push_back(earlier.Letter);
    }
    if (std::ranges::find(taken, owner.Letter) != taken.end()) {
      std::vector<QString> later;
      for (size_t other = next + 1; other < candidates.size(); ++other) {
        if (ShownTogether(owner, candidates[other]))
          later.push_back(WithoutMnemonic(CaptionOf(candidates[other].Control)).toLower());
      }
      MoveToFreeLetter(owner, taken, later);
    }
    owners.push_back(std::move(owner));
  }
}

void InstallUnansweredAltLetterGuard() {
  qApp->installEventFilter(new TUnansweredAltLetterGuard(qApp));
}

}  // namespace tuvaro::ui
