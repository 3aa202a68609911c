#include "ui/main_window/pages/page_widgets.h"

#include <QAction>
#include <QGridLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <functional>
#include <utility>

#include "core/web/url_rules.h"
#include "ui/support/event_relay.h"

namespace tuvaro::ui {
namespace {

bool OwnEnabled(const QObject* object) {
  if (const auto* widget = qobject_cast<const QWidget*>(object)) {
    return !widget->testAttribute(Qt::WA_Disabled);
  }
  if (const auto* action = qobject_cast<const QAction*>(object)) return action->isEnabled();
  return true;
}

}  // namespace

void LayOutRows(QWidget* page, std::initializer_list<std::initializer_list<QWidget*>> rows) {
  auto* grid = new QGridLayout(page);
  int row = 0;
  for (const auto& controls : rows) {
    int column = 0;
    for (QWidget* control : controls) {
      const bool last = column + 1 == static_cast<int>(controls.size());
      grid->addWidget(control, row, column, 1, last ? 8 - column : 1);
      ++column;
    }
    ++row;
  }
  grid->setRowStretch(row, 1);
}

namespace {

// The room the style leaves between a button's edges and the rectangle its caption is drawn in.
int ContentsPadding(const QPushButton& button) {
  QStyleOptionButton option;
  option.initFrom(&button);
  option.text = button.text();
  if (button.autoDefault() || button.isDefault())
    option.features |= QStyleOptionButton::AutoDefaultButton;
  option.rect = QRect(0, 0, 1000, button.height());
  const QRect contents =
      button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
  return option.rect.width() - contents.width();
}

// The narrowest the button can be with its caption still whole: the caption and the style's
// frame, without the margin the style adds when there is room.
int LeastWidthForCaption(const QPushButton& button) {
  return button.fontMetrics().size(Qt::TextShowMnemonic, button.text()).width() +
         ContentsPadding(button);
}

// Runs `fit` now and whenever the button's font or style changes (the desktop's font set larger
// while the program runs), so that its width never stays that of the old caption.
void FitNowAndOnFontChange(QPushButton& button, std::function<void()> fit) {
  fit();
  new TEventRelay(&button, [fit = std::move(fit)](QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fit();
    return false;
  });
}

}  // namespace

void LetShrinkToItsCaption(QPushButton& button) {
  FitNowAndOnFontChange(button,
                        [&button] { button.setMinimumWidth(LeastWidthForCaption(button)); });
}

void FitToItsCaption(QPushButton& button) {
  FitNowAndOnFontChange(button, [&button] {
    const int width = LeastWidthForCaption(button) +
                      button.style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &button);
    button.setMinimumWidth(width);
    button.setMaximumWidth(width);
  });
}

void ShareCopyPasteMenu(QMenu* menu, std::initializer_list<QWidget*> editors) {
  for (QWidget* editor : editors) {
    editor->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(editor, &QWidget::customContextMenuRequested, menu, [editor, menu](QPoint at) {
      editor->setFocus();
      menu->popup(editor->mapToGlobal(at));
    });
  }
}

void TagPageControls(QWidget* page) {
  for (QObject* child : page->children()) child->setProperty("tag", 0);
}

void SetEnabledIfChanged(QObject* object, bool enabled) {
  if (auto* menu = qobject_cast<QMenu*>(object)) object = menu->menuAction();
  if (object == nullptr || OwnEnabled(object) == enabled) return;
  if (auto* widget = qobject_cast<QWidget*>(object)) widget->setEnabled(enabled);
  if (auto* action = qobject_cast<QAction*>(object)) action->setEnabled(enabled);
}

void SetEnabledIfChanged(std::initializer_list<QObject*> objects, bool enabled) {
  for (QObject* object : objects) SetEnabledIfChanged(object, enabled);
}

void SetPageControlsEnabled(QWidget* page, bool enabled, bool tagZeroOnly) {
  for (QObject* child : page->children()) {
    // The windows a page opens (progress, options) are its children too, but no controls of it.
    if (!child->isWidgetType() || static_cast<QWidget*>(child)->isWindow()) continue;
    if (tagZeroOnly && child->property("tag").toInt() != 0) continue;
    SetEnabledIfChanged(child, enabled);
  }
}

bool IsEnabledEditWithURL(const QLineEdit* edit) {
  return edit != nullptr && !edit->testAttribute(Qt::WA_Disabled) &&
         core::IsValidURL(edit->text().toStdString());
}

}  // namespace tuvaro::ui
