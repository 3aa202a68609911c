#pragma once

#include <QEvent>
#include <QObject>
#include <functional>
#include <utility>

namespace tuvaro::ui {

// Passes the events of one object to a handler, for windows that react to events of controls
// they do not subclass; true from the handler eats the event. Owned by the watched object.
class TEventRelay : public QObject {
 public:
  TEventRelay(QObject* watched, std::function<bool(QEvent*)> handler)
      : QObject(watched), handler_(std::move(handler)) {
    watched->installEventFilter(this);
  }
  bool eventFilter(QObject* /*watched*/, QEvent* event) override { return handler_(event); }

 private:
  std::function<bool(QEvent*)> handler_;
};

}  // namespace tuvaro::ui
