#pragma once

// An X server of the test's own (Xvfb), and what a user does to a window on it, for the tests that
// run the program on a real display.

#include <poll.h>
#include <xcb/xcb.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <cstdlib>
#include <initializer_list>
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
  // has taken it in. False when it does not answer before `deadline`.
  bool Resize(xcb_window_t window, uint32_t width, uint32_t height, QDeadlineTimer deadline) {
    const uint32_t size[] = {width, height};
    xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         size);
    return Answers(window, deadline);
  }

  // Waits until the program of `window` has handled every event sent to it so far: it answers a
  // ping sent after them only once it has. False when it does not answer before `deadline`.
  bool Answers(xcb_window_t window, QDeadlineTimer deadline) {
    // A program answers the ping to the root window, for those watching the root (where Qt sends
    // it) or the root's children (where the window-manager conventions have it).
    const uint32_t rootEvents =
        XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, Root(), XCB_CW_EVENT_MASK, &rootEvents);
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

  // A double click of the left button at (x, y) in `window`, as the window receives it: events
  // sent to it (the window system's own input is out of a test's reach without extensions), the
  // pointer moved there first.
  void DoubleClick(xcb_window_t window, int16_t x, int16_t y) {
    xcb_warp_pointer(connection_, XCB_NONE, window, 0, 0, 0, 0, x, y);
    for (int click = 0; click < 2; ++click) {
      for (const uint8_t type : {XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE}) {
        xcb_button_press_event_t event{};
        event.response_type = type;
        event.detail = 1;
        event.root = Root();
        event.event = window;
        event.event_x = x;
        event.event_y = y;
        event.same_screen = 1;
        event.state = type == XCB_BUTTON_RELEASE ? XCB_BUTTON_MASK_1 : 0;
        Send(window, &event, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE);
      }
    }
    xcb_flush(connection_);
  }

  // Presses and releases the keys of `keysyms` in turn, sent to `window`, whose program gives
  // them to its focused control. False when a key is not on the keyboard.
  bool Type(xcb_window_t window, std::initializer_list<uint32_t> keysyms) {
    for (const uint32_t keysym : keysyms) {
      const xcb_keycode_t keycode = KeycodeOf(keysym);
      if (keycode == 0) return false;
      for (const uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
        xcb_key_press_event_t event{};
        event.response_type = type;
        event.detail = keycode;
        event.root = Root();
        event.event = window;
        event.same_screen = 1;
        Send(window, &event, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE);
      }
    }
    xcb_flush(connection_);
    return true;
  }

 private:
  template <class Event>
  void Send(xcb_window_t window, const Event* event, uint32_t mask) {
    static_assert(sizeof(Event) == 32);
    xcb_send_event(connection_, 0, window, mask, reinterpret_cast<const char*>(event));
  }

  // The key that gives `keysym` without a modifier; 0 when none does.
  xcb_keycode_t KeycodeOf(uint32_t keysym) const {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const uint8_t count = setup->max_keycode - setup->min_keycode + 1;
    const std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> mapping(
        xcb_get_keyboard_mapping_reply(
            connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, count), nullptr),
        &std::free);
    if (mapping == nullptr) return 0;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    for (int key = 0; key < count; ++key) {
      if (keysyms[key * mapping->keysyms_per_keycode] == keysym)
        return static_cast<xcb_keycode_t>(setup->min_keycode + key);
    }
    return 0;
  }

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
