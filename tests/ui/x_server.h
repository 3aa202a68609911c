#pragma once

// An X server of the test's own (Xvfb), and what a user does to a window on it, for the tests that
// run the program on a real display.

#include <poll.h>
#include <xcb/xcb.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace tuvaro::ui {

// Xvfb on a display number it finds free itself (-displayfd); null when it cannot start here.
// `display` becomes its name (":<number>").
inline std::unique_ptr<QProcess> StartXvfb(QString& display, QDeadlineTimer deadline) {
  auto xvfb = std::make_unique<QProcess>();
  xvfb->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  xvfb->start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
  if (!xvfb->waitForStarted(static_cast<int>(deadline.remainingTime()))) return nullptr;
  // The number comes on a line of its own once the server listens.
  while (!xvfb->canReadLine() && xvfb->state() == QProcess::Running &&
         xvfb->waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
  }
  if (xvfb->canReadLine()) {
    display = ":" + QString::fromLatin1(xvfb->readLine()).trimmed();
    return xvfb;
  }
  xvfb->kill();
  xvfb->waitForFinished();
  return nullptr;
}

// A client connection to an X server, closed when it goes.
class XConnection {
 public:
  explicit XConnection(const QString& display)
      : connection_(xcb_connect(display.toLatin1().constData(), nullptr)) {}
  ~XConnection() { xcb_disconnect(connection_); }
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;

  bool Connected() const { return xcb_connection_has_error(connection_) == 0; }

  // The shown top-level window whose title begins with `titleStart`; XCB_NONE when none.
  xcb_window_t FindShownWindow(std::string_view titleStart) const {
    const xcb_atom_t name = Atom("_NET_WM_NAME");
    const std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, Root()), nullptr),
        &std::free);
    if (tree == nullptr) return XCB_NONE;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
      if (Shown(children[i]) && Title(children[i], name).starts_with(titleStart)) {
        return children[i];
      }
    }
    return XCB_NONE;
  }

  // Gives `window` a new size, as a user dragging its border would, and waits until its program
  // has taken it in: the program answers a ping sent after the change only once it has handled
  // the events before it. False when it does not answer before `deadline`.
  bool Resize(xcb_window_t window, uint32_t width, uint32_t height, QDeadlineTimer deadline) {
    // A program answers the ping to the root window, for those watching the root (where Qt sends
    // it) or the root's children (where the window-manager conventions have it).
    const uint32_t rootEvents =
        XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, Root(), XCB_CW_EVENT_MASK, &rootEvents);
    const uint32_t size[] = {width, height};
    xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         size);
    const xcb_atom_t ping = Atom("_NET_WM_PING");
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = Atom("WM_PROTOCOLS");
    message.data.data32[0] = ping;
    message.data.data32[1] = XCB_CURRENT_TIME;
    message.data.data32[2] = window;
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection_);
    while (!deadline.hasExpired()) {
      pollfd events{.fd = xcb_get_file_descriptor(connection_), .events = POLLIN, .revents = 0};
      poll(&events, 1, static_cast<int>(deadline.remainingTime()));
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        const auto* answer = reinterpret_cast<const xcb_client_message_event_t*>(event);
        const bool pong = (event->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
                          answer->data.data32[0] == ping && answer->data.data32[2] == window;
        std::free(event);
        if (pong) return true;
      }
      if (!Connected()) return false;
    }
    return false;
  }

 private:
  xcb_window_t Root() const {
    return xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  }

  xcb_atom_t Atom(std::string_view name) const {
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(
            connection_,
            xcb_intern_atom(connection_, 0, static_cast<uint16_t>(name.size()), name.data()),
            nullptr),
        &std::free);
    return reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  bool Shown(xcb_window_t window) const {
    const std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window),
                                        nullptr),
        &std::free);
    return attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  }

  std::string Title(xcb_window_t window, xcb_atom_t name) const {
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
        xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            nullptr),
        &std::free);
    if (property == nullptr) return {};
    return {static_cast<const char*>(xcb_get_property_value(property.get())),
            static_cast<std::size_t>(xcb_get_property_value_length(property.get()))};
  }

  xcb_connection_t* connection_;
};

}  // namespace tuvaro::ui
