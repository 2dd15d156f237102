// The AT-SPI adapter's D-Bus side: one private connection to the accessibility bus, served by a
// thread of its own that answers every client's calls from the last tree, embeds the application
// in the registry and sends the events each new tree brings. The event loop only hands over trees
// (update_if_active) and takes the action requests the thread queued (take_events).
#include <dbus/dbus.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "ulvo_host/atspi.hpp"

namespace ulvo_host::atspi {

namespace {

using accessibility::AdapterEvent;
using accessibility::PlatformRequest;

// Objects live below this path under their decimal id, and the constructor registers a fallback
// handler for it, so no object needs registering by itself.
constexpr const char* PREFIX = "/org/a11y/atspi/accessible";
constexpr const char* ROOT_PATH = "/org/a11y/atspi/accessible/root";
constexpr const char* NULL_PATH = "/org/a11y/atspi/null";
constexpr const char* CACHE_PATH = "/org/a11y/atspi/cache";
constexpr const char* ACCESSIBLE = "org.a11y.atspi.Accessible";
constexpr const char* PROPERTIES = "org.freedesktop.DBus.Properties";

// Owns one reference to a message and drops it at the end of the scope. Null is allowed, which
// lets a failed call's result be wrapped directly. Copying is off because two owners would release
// the same reference twice.
struct Message {
  DBusMessage* m;
  explicit Message(DBusMessage* message) : m(message) {}
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;
  ~Message() {
    if (m != nullptr) dbus_message_unref(m);
  }
};

// The address of the accessibility bus: AT_SPI_BUS_ADDRESS, else what the session bus's
// accessibility service answers (within two seconds). Without a session bus address nothing is
// asked, so no bus gets started on the user's behalf.
std::optional<std::string> bus_address() {
  // An address set in the environment is taken as it stands, without asking the session bus; an
  // empty variable counts as unset.
  if (const char* direct = std::getenv("AT_SPI_BUS_ADDRESS"); direct != nullptr && *direct != '\0') return direct;
  const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (session == nullptr || *session == '\0') return std::nullopt;
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* bus = dbus_connection_open_private(session, &error);
  if (bus == nullptr) {
    dbus_error_free(&error);
    return std::nullopt;
  }
  // Keeps libdbus from ending the whole process if the session bus goes away while we ask.
  dbus_connection_set_exit_on_disconnect(bus, FALSE);
  std::optional<std::string> out;
  if (dbus_bus_register(bus, &error)) {
    Message call(dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"));
    // Blocks the caller for up to 2000 ms. On a timeout or an error the reply is null and the
    // function returns none.
    Message reply(dbus_connection_send_with_reply_and_block(bus, call.m, 2000, &error));
    const char* address = nullptr;
    if (reply.m != nullptr &&
        dbus_message_get_args(reply.m, &error, DBUS_TYPE_STRING, &address, DBUS_TYPE_INVALID) && address != nullptr &&
        *address != '\0') {
      // Copies the text, since `address` points into the reply, which is released at the end of
      // this block.
      out = address;
    }
  }
  dbus_error_free(&error);
  // A private connection must be closed before its last reference is dropped; libdbus does not do
  // it by itself.
  dbus_connection_close(bus);
  dbus_connection_unref(bus);
  return out;
}

// The reverse of id_of: the application is ".../root", the window is ".../0" and node 12 is
// ".../12".
std::string path_of(std::uint64_t id) {
  return id == APPLICATION ? std::string(ROOT_PATH) : fmt::format("{}/{}", PREFIX, id);
}

// The id a path names: "root" is the application; none for anything else.
std::optional<std::uint64_t> id_of(std::string_view path) {
  const std::string_view prefix = PREFIX;
  // Needs the prefix, a slash and at least one more character. The size is tested before the slash
  // is read, which keeps the index within the view.
  if (path.substr(0, prefix.size()) != prefix || path.size() < prefix.size() + 2 || path[prefix.size()] != '/')
    return std::nullopt;
  path.remove_prefix(prefix.size() + 1);
  if (path == "root") return APPLICATION;
  std::uint64_t id = 0;
  const auto [end, ec] = std::from_chars(path.data(), path.data() + path.size(), id);
  // The whole rest must be a number that fits, so "12x" and an overflowing number are refused. The
  // application's own number is refused too: it is reached by "root" alone, which gives each
  // object one path.
  if (ec != std::errc{} || end != path.data() + path.size() || id == APPLICATION) return std::nullopt;
  return id;
}

// Writers of D-Bus values.
struct Out {
  // The place where the next value goes. Once a container is open, writing must go through the
  // inner writer until it is closed again.
  DBusMessageIter it;
  void str(std::string_view s) {
    // The view may not end in a zero byte, which libdbus needs. The library copies the text while
    // appending, so the local copy may go afterwards.
    std::string copy(s);
    const char* p = copy.c_str();
    dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &p);
  }
  void path(const std::string& p) {
    const char* c = p.c_str();
    dbus_message_iter_append_basic(&it, DBUS_TYPE_OBJECT_PATH, &c);
  }
  void i32(std::int32_t v) { dbus_message_iter_append_basic(&it, DBUS_TYPE_INT32, &v); }
  void u32(std::uint32_t v) { dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT32, &v); }
  void i16(std::int16_t v) { dbus_message_iter_append_basic(&it, DBUS_TYPE_INT16, &v); }
  void f64(double v) { dbus_message_iter_append_basic(&it, DBUS_TYPE_DOUBLE, &v); }
  void boolean(bool v) {
    // libdbus reads a dbus_bool_t through the pointer, which is wider than a C++ bool, so the
    // address of `v` itself would not do.
    dbus_bool_t b = v ? TRUE : FALSE;
    dbus_message_iter_append_basic(&it, DBUS_TYPE_BOOLEAN, &b);
  }
  template <class F>
  void open(int type, const char* signature, F&& body) {
    // Opens a container, lets `body` fill it through a writer of its own and closes it, so open
    // and close stay paired. The signature describes the contents for arrays and variants and is
    // null for structs and dict entries.
    Out inner;
    dbus_message_iter_open_container(&it, type, signature, &inner.it);
    body(inner);
    dbus_message_iter_close_container(&it, &inner.it);
  }
  // (so): a bus name and an object path.
  void ref(const std::string& bus, const std::string& object) {
    open(DBUS_TYPE_STRUCT, nullptr, [&](Out& s) {
      s.str(bus);
      s.path(object);
    });
  }
};

Out writer(DBusMessage* m) {
  Out o;
  dbus_message_iter_init_append(m, &o.it);
  return o;
}

class Adapter;

DBusHandlerResult on_message(DBusConnection*, DBusMessage* message, void* data);
void on_embedded(DBusPendingCall* pending, void* data);

// Shared between two threads. The host calls window_event, update_if_active and take_events;
// serve, handle, embedded and send_events run on `thread_`. The connection, the names and the wake
// descriptor are set before the thread starts and stay as they are; the fields declared after
// `mutex_` need the lock.
class Adapter final : public accessibility::AccessibilityAdapter {
 public:
  Adapter(DBusConnection* bus, native::Window& window, std::shared_ptr<native::Proxy> proxy)
      : bus_(bus), window_(&window), window_id_(window.id()), proxy_(std::move(proxy)) {
    unique_ = dbus_bus_get_unique_name(bus_);
    // If this fails and gives -1, poke does nothing and poll skips the negative descriptor; the
    // loop then relies on its one-second timeout.
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    static const DBusObjectPathVTable table = {nullptr, on_message, nullptr, nullptr, nullptr, nullptr};
    // The fallback catches every path below the prefix, while the cache has one fixed path. Both
    // end up in handle by way of on_message, with `this` as their data.
    dbus_connection_register_fallback(bus_, PREFIX, &table, this);
    dbus_connection_register_object_path(bus_, CACHE_PATH, &table, this);
    const char* argv0 = program_invocation_short_name;
    app_name_ = argv0 != nullptr ? argv0 : "";
    // Started last, in the body: the fields declared after `thread_`, the mutex among them, must
    // exist before serve uses them, and the handlers must be registered before a message is
    // dispatched.
    thread_ = std::thread([this] { serve(); });
  }

  ~Adapter() override {
    // The order matters: set the flag, wake the thread out of poll, and join it before the
    // connection and the descriptor it uses are closed.
    stop_ = true;
    poke();
    thread_.join();
    dbus_connection_close(bus_);
    dbus_connection_unref(bus_);
    if (wake_ >= 0) close(wake_);
  }

  void window_event(const native::WindowEvent& event) override {
    if (const auto* f = std::get_if<native::event::Focused>(&event)) {
      std::lock_guard lock(mutex_);
      // Only remembered here; clients see the window's Active state change with the next tree,
      // when update_if_active compares it.
      focused_window_ = f->focused;
    }
  }

  // Takes a new tree from the host, builds the model, and queues the events that lead to it from
  // the old one. The window is asked for its position and size before the lock is taken, so those
  // calls do not hold up the bus thread.
  void update_if_active(TreeUpdate update) override {
    Placement at;
    if (auto p = window_->outer_position()) std::tie(at.x, at.y) = *p;
    const auto size = window_->inner_size();
    at.width = size.width;
    at.height = size.height;
    std::lock_guard lock(mutex_);
    if (!embedded_) return;  // nobody can be reading yet: discarded
    at.active = focused_window_;
    Model next = build(update, at);
    // Must come before the assignment below, which overwrites the model the comparison starts
    // from. Model and events change under one lock, so a client's call is answered from the old
    // tree or the new one, never a mix.
    auto events = changes(model_, next);
    model_ = std::move(next);
    for (auto& e : events) outgoing_.push_back(std::move(e));
    // The events were moved out one by one, but the vector keeps its length, so this still tells
    // whether there were any.
    if (!events.empty()) poke();
  }

  std::vector<AdapterEvent> take_events() override {
    std::lock_guard lock(mutex_);
    std::vector<AdapterEvent> out(std::make_move_iterator(events_.begin()), std::make_move_iterator(events_.end()));
    // The moved-from elements are still in the queue and have to be removed.
    events_.clear();
    return out;
  }

  DBusHandlerResult handle(DBusMessage* message);
  void embedded(DBusMessage* reply);

 private:
  // Wakes the bus thread from poll. The descriptor does not block and adds up its writes, so
  // several pokes before a wake-up merge into one.
  void poke() {
    if (wake_ < 0) return;
    const std::uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
  }

  // Queues an event for the host and then wakes its loop. It takes the mutex itself, which is not
  // recursive, so callers must not hold it; handle unlocks first for this reason.
  void post(AdapterEvent event) {
    {
      std::lock_guard lock(mutex_);
      event.window = window_id_;
      events_.push_back(std::move(event));
    }
    (void)proxy_->send(HostEvent::Accessibility);
  }

  void request(PlatformAction action, std::uint64_t target, std::optional<accessibility::ActionData> data = {}) {
    AdapterEvent e;
    e.kind = AdapterEvent::Kind::ActionRequested;
    e.request = PlatformRequest{action, target, std::move(data)};
    post(std::move(e));
  }

  // The body of the bus thread. It asks the registry to embed the application, then loops: send
  // queued events, flush, wait for the bus or a poke, read, and dispatch what came in. It ends
  // when the adapter is destroyed or the connection is lost.
  void serve() {
    // Embedding: the registry sets our application's id while the call is under way, so the
    // reply comes through the same dispatch as every other message.
    {
      Message call(dbus_message_new_method_call("org.a11y.atspi.Registry", ROOT_PATH, "org.a11y.atspi.Socket", "Embed"));
      writer(call.m).ref(unique_, ROOT_PATH);
      DBusPendingCall* pending = nullptr;
      // No time limit, because the registry may take its time to answer. The reply is dispatched
      // by this same thread, so it cannot arrive before the notify function is set on the next
      // line.
      if (dbus_connection_send_with_reply(bus_, call.m, &pending, DBUS_TIMEOUT_INFINITE) && pending != nullptr) {
        dbus_pending_call_set_notify(pending, on_embedded, this, nullptr);
        // Gives up our reference only; the connection holds its own until the reply has been
        // delivered.
        dbus_pending_call_unref(pending);
      }
    }
    int fd = -1;
    dbus_connection_get_unix_fd(bus_, &fd);
    while (!stop_) {
      // Sending comes before waiting, so events queued while the last messages were dispatched go
      // out without another wake-up.
      send_events();
      dbus_connection_flush(bus_);
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake_, POLLIN, 0}};
      (void)poll(fds, 2, 1000);
      if ((fds[1].revents & POLLIN) != 0) {
        // Reading resets the counter to zero; otherwise poll would return at once on every round.
        std::uint64_t count = 0;
        (void)!read(wake_, &count, sizeof count);
      }
      // Reads and writes without waiting, as poll has already done so. False means the connection
      // is gone.
      if (!dbus_connection_read_write(bus_, 0)) break;
      // One read can bring several messages, so dispatching goes on until none is left; poll would
      // not report those already read into memory.
      while (dbus_connection_dispatch(bus_) == DBUS_DISPATCH_DATA_REMAINS) {
      }
      if (!dbus_connection_get_is_connected(bus_)) break;
    }
    // Reached without a stop request only when the bus was lost, and the host is told that nobody
    // reads any more. During destruction no such event is posted.
    if (!stop_) {
      AdapterEvent gone;
      gone.kind = AdapterEvent::Kind::Deactivated;
      post(std::move(gone));
    }
  }

  void send_events();
  void item(Out& out, std::uint64_t id, const Object& o) const;
  bool property(Out& out, std::uint64_t id, const Object* o, std::string_view iface, std::string_view name) const;
  Object application() const;

  DBusConnection* bus_;
  native::Window* window_;
  std::uint64_t window_id_;
  std::shared_ptr<native::Proxy> proxy_;
  // Our own name on the bus, the first half of each object reference we hand out.
  std::string unique_;
  std::string app_name_;
  int wake_ = -1;
  // Atomic because the destructor sets it without taking the mutex.
  std::atomic<bool> stop_{false};
  std::thread thread_;

  std::mutex mutex_;  // guards what follows
  Model model_;
  bool embedded_ = false;
  bool focused_window_ = false;
  // Used as the application's parent until the reply to Embed names another one.
  std::string registry_bus_ = "org.a11y.atspi.Registry", registry_path_ = ROOT_PATH;
  std::int32_t app_id_ = 0;
  std::deque<Event> outgoing_;
  std::deque<AdapterEvent> events_;
};

DBusHandlerResult on_message(DBusConnection*, DBusMessage* message, void* data) {
  return static_cast<Adapter*>(data)->handle(message);
}

void on_embedded(DBusPendingCall* pending, void* data) {
  // Stealing hands us the reference, which the wrapper then releases.
  Message reply(dbus_pending_call_steal_reply(pending));
  static_cast<Adapter*>(data)->embedded(reply.m);
}

// Handles the registry's answer. Anything but a normal return leaves `embedded_` false, so
// update_if_active goes on discarding trees. A return whose body is not the expected struct still
// counts, and the default registry reference is kept.
void Adapter::embedded(DBusMessage* reply) {
  if (reply == nullptr || dbus_message_get_type(reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN) return;
  DBusMessageIter it, s;
  if (dbus_message_iter_init(reply, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_STRUCT) {
    dbus_message_iter_recurse(&it, &s);
    const char* bus = nullptr;
    const char* path = nullptr;
    if (dbus_message_iter_get_arg_type(&s) == DBUS_TYPE_STRING) dbus_message_iter_get_basic(&s, &bus);
    dbus_message_iter_next(&s);
    if (dbus_message_iter_get_arg_type(&s) == DBUS_TYPE_OBJECT_PATH) dbus_message_iter_get_basic(&s, &path);
    std::lock_guard lock(mutex_);
    // Copied into strings here because both pointers lead into the reply, which on_embedded
    // releases.
    if (bus != nullptr) registry_bus_ = bus;
    if (path != nullptr) registry_path_ = path;
  }
  {
    std::lock_guard lock(mutex_);
    // Set before the event below is posted: the host may answer at once with a tree, which would
    // be discarded while the flag is still false.
    embedded_ = true;
  }
  AdapterEvent hello;
  hello.kind = AdapterEvent::Kind::InitialTreeRequested;
  post(std::move(hello));
}

// The application is not part of the model, so it is made up on each call. Its one child is the
// window, id 0.
Object Adapter::application() const {
  Object app;
  app.role = role::APPLICATION;
  app.name = app_name_;
  app.children = {0};
  return app;
}

// One entry of the cache's list: self, application, parent, index, child count, interfaces,
// name, role, description, states.
void Adapter::item(Out& out, std::uint64_t id, const Object& o) const {
  // The order of the writes has to match the element signature in GetItems,
  // "((so)(so)(so)iiassusau)"; a change to one needs the same change to the other. The mutex must
  // be held, as it reads the model and the registry reference.
  out.open(DBUS_TYPE_STRUCT, nullptr, [&](Out& s) {
    s.ref(unique_, path_of(id));
    s.ref(unique_, ROOT_PATH);
    // The application's parent is the registry's object, on another bus name; each other object
    // has its parent on our connection.
    if (id == APPLICATION) s.ref(registry_bus_, registry_path_);
    else s.ref(unique_, path_of(o.parent));
    s.i32(static_cast<std::int32_t>(model_.index_in_parent(id)));
    s.i32(static_cast<std::int32_t>(o.children.size()));
    s.open(DBUS_TYPE_ARRAY, "s", [&](Out& a) {
      for (const auto& name : o.interfaces()) a.str(name);
      if (id == APPLICATION) a.str("org.a11y.atspi.Application");
    });
    s.str(o.name);
    s.u32(o.role);
    s.str(o.description);
    s.open(DBUS_TYPE_ARRAY, "u", [&](Out& a) {
      // The 64 state bits travel as two 32-bit words, the lower one first.
      a.u32(static_cast<std::uint32_t>(o.states & 0xFFFFFFFFu));
      a.u32(static_cast<std::uint32_t>(o.states >> 32));
    });
  });
}

// Sends what update_if_active queued. The swap takes the whole queue under the lock, and the
// signals are then built without it, so the host is not held up; what is used from there on does
// not change once the thread runs.
void Adapter::send_events() {
  std::deque<Event> events;
  {
    std::lock_guard lock(mutex_);
    events.swap(outgoing_);
  }
  for (const Event& e : events) {
    if (e.kind == Event::Kind::RemoveAccessible) {
      // Goes out from the cache's path and carries just the reference, unlike the object events
      // below, which share one layout.
      Message m(dbus_message_new_signal(CACHE_PATH, "org.a11y.atspi.Cache", "RemoveAccessible"));
      writer(m.m).ref(unique_, path_of(e.source));
      dbus_connection_send(bus_, m.m, nullptr);
      continue;
    }
    const char* iface = "org.a11y.atspi.Event.Object";
    const char* member = "StateChanged";
    switch (e.kind) {
      case Event::Kind::StateChanged: break;
      case Event::Kind::ChildrenChanged: member = "ChildrenChanged"; break;
      case Event::Kind::PropertyChange: member = "PropertyChange"; break;
      case Event::Kind::TextChanged: member = "TextChanged"; break;
      case Event::Kind::Focus:
        iface = "org.a11y.atspi.Event.Focus";
        member = "Focus";
        break;
      case Event::Kind::RemoveAccessible: break;
    }
    Message m(dbus_message_new_signal(path_of(e.source).c_str(), iface, member));
    Out o = writer(m.m);
    o.str(e.detail);
    o.i32(e.detail1);
    o.i32(e.detail2);
    // The type held by the event's data picks the variant: a text for names and contents, an
    // object for children, a plain integer otherwise.
    if (const auto* text = std::get_if<std::string>(&e.data)) {
      o.open(DBUS_TYPE_VARIANT, "s", [&](Out& v) { v.str(*text); });
    } else if (const auto* object = std::get_if<std::uint64_t>(&e.data)) {
      o.open(DBUS_TYPE_VARIANT, "(so)", [&](Out& v) { v.ref(unique_, path_of(*object)); });
    } else {
      o.open(DBUS_TYPE_VARIANT, "i", [&](Out& v) { v.i32(std::get<std::int32_t>(e.data)); });
    }
    // The empty dictionary closes the event's fixed layout; it is sent even with nothing to say,
    // because receivers check the full signature.
    o.open(DBUS_TYPE_ARRAY, "{sv}", [](Out&) {});
    dbus_connection_send(bus_, m.m, nullptr);
  }
}

// Writes one property as a variant and returns true, or returns false with nothing written if the
// object lacks it. The returns use the comma operator to write first and then yield true. `o` must
// not be null and the mutex must be held.
bool Adapter::property(Out& out, std::uint64_t id, const Object* o, std::string_view iface,
                       std::string_view name) const {
  const auto variant = [&](const char* signature, auto&& body) { out.open(DBUS_TYPE_VARIANT, signature, body); };
  if (iface == ACCESSIBLE) {
    if (name == "Name") return variant("s", [&](Out& v) { v.str(o->name); }), true;
    if (name == "Description") return variant("s", [&](Out& v) { v.str(o->description); }), true;
    if (name == "Locale") return variant("s", [&](Out& v) { v.str(""); }), true;
    // The platform id as text, which stays the same for a node across updates.
    if (name == "AccessibleId") return variant("s", [&](Out& v) { v.str(id == APPLICATION ? "" : fmt::format("{}", id)); }), true;
    if (name == "ChildCount")
      return variant("i", [&](Out& v) { v.i32(static_cast<std::int32_t>(o->children.size())); }), true;
    if (name == "Parent") {
      return variant("(so)", [&](Out& v) {
        if (id == APPLICATION) v.ref(registry_bus_, registry_path_);
        else v.ref(unique_, path_of(o->parent));
      }), true;
    }
    return false;
  }
  // These belong to the application alone; asking another object for them falls through to false.
  if (iface == "org.a11y.atspi.Application" && id == APPLICATION) {
    if (name == "ToolkitName" || name == "Version") return variant("s", [&](Out& v) { v.str(""); }), true;
    if (name == "AtspiVersion") return variant("s", [&](Out& v) { v.str("2.1"); }), true;
    if (name == "Id") return variant("i", [&](Out& v) { v.i32(app_id_); }), true;
    return false;
  }
  if (iface == "org.a11y.atspi.Action" && name == "NActions")
    return variant("i", [&](Out& v) { v.i32(static_cast<std::int32_t>(o->actions.size())); }), true;
  if (iface == "org.a11y.atspi.Text" && o->text) {
    if (name == "CharacterCount") {
      // Characters, not bytes: continuation bytes are left out, matching the lengths in text
      // events and the offsets of `characters`.
      const auto n = std::count_if(o->text->begin(), o->text->end(), [](char c) { return (c & 0xC0) != 0x80; });
      return variant("i", [&](Out& v) { v.i32(static_cast<std::int32_t>(n)); }), true;
    }
    // The tree carries no caret, and -1 says so.
    if (name == "CaretOffset") return variant("i", [&](Out& v) { v.i32(-1); }), true;
    return false;
  }
  if (iface == "org.a11y.atspi.Value" && o->value) {
    // The tree gives the current value only; it stands for the range's ends too.
    if (name == "CurrentValue" || name == "MinimumValue" || name == "MaximumValue")
      return variant("d", [&](Out& v) { v.f64(*o->value); }), true;
    if (name == "MinimumIncrement") return variant("d", [&](Out& v) { v.f64(0); }), true;
    if (name == "Text") return variant("s", [&](Out& v) { v.str(""); }), true;
    return false;
  }
  return false;
}

// The characters from `start` to `end` (-1: the end) of a UTF-8 text.
std::string characters(const std::string& text, std::int32_t start, std::int32_t end) {
  std::string out;
  std::int32_t at = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    if (at >= start && (end < 0 || at < end)) out.append(text, i, n);
    i += n;
    ++at;
  }
  return out;
}

// Answers one method call, on the bus thread during dispatch. The path picks the object, the
// interface and member pick the answer. A call left unhandled gets an unknown-method error from
// libdbus.
DBusHandlerResult Adapter::handle(DBusMessage* message) {
  if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  // These views point into the message, which outlives this call. The header fields may be
  // missing, hence the tests for null.
  const std::string_view path = dbus_message_get_path(message) ? dbus_message_get_path(message) : "";
  const std::string_view iface = dbus_message_get_interface(message) ? dbus_message_get_interface(message) : "";
  const std::string_view member = dbus_message_get_member(message) ? dbus_message_get_member(message) : "";
  const auto reply_with = [&](auto&& body) {
    Message reply(dbus_message_new_method_return(message));
    Out out = writer(reply.m);
    body(out);
    dbus_connection_send(bus_, reply.m, nullptr);
    return DBUS_HANDLER_RESULT_HANDLED;
  };
  const auto fail = [&](const char* name, const char* text) {
    Message reply(dbus_message_new_error(message, name, text));
    dbus_connection_send(bus_, reply.m, nullptr);
    return DBUS_HANDLER_RESULT_HANDLED;
  };
  DBusError error;
  dbus_error_init(&error);

  // Held while the answer is written, because `o` below points into the model, which
  // update_if_active can replace. Branches that request an action unlock first, as post takes the
  // same mutex, and must not use `o` from then on.
  std::unique_lock lock(mutex_);
  if (path == CACHE_PATH) {
    if (iface == "org.a11y.atspi.Cache" && member == "GetItems") {
      return reply_with([&](Out& out) {
        out.open(DBUS_TYPE_ARRAY, "((so)(so)(so)iiassusau)", [&](Out& a) {
          item(a, APPLICATION, application());
          for (const auto& [id, o] : model_.objects) item(a, id, o);
        });
      });
    }
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  }
  const auto id = id_of(path);
  // Kept in a local so that `o` can point at it for the rest of the call.
  const Object app = application();
  const Object* o = !id ? nullptr : *id == APPLICATION ? &app : model_.find(*id);
  if (o == nullptr) return fail(DBUS_ERROR_UNKNOWN_OBJECT, "no such accessible object");

  if (iface == PROPERTIES) {
    const char* want_iface = nullptr;
    const char* want = nullptr;
    if (member == "Get" &&
        dbus_message_get_args(message, &error, DBUS_TYPE_STRING, &want_iface, DBUS_TYPE_STRING, &want, DBUS_TYPE_INVALID)) {
      Message reply(dbus_message_new_method_return(message));
      Out out = writer(reply.m);
      // On failure this prepared reply is dropped unsent and an error goes out in its place.
      if (!property(out, *id, o, want_iface, want)) {
        dbus_error_free(&error);
        return fail(DBUS_ERROR_UNKNOWN_PROPERTY, "no such property");
      }
      dbus_connection_send(bus_, reply.m, nullptr);
      return DBUS_HANDLER_RESULT_HANDLED;
    }
    // Also covers a Get with wrong arguments, which goes on to the end of this block and is left
    // unhandled.
    dbus_error_free(&error);
    if (member == "GetAll") {
      DBusMessageIter in;
      const char* which = "";
      if (dbus_message_iter_init(message, &in) && dbus_message_iter_get_arg_type(&in) == DBUS_TYPE_STRING)
        dbus_message_iter_get_basic(&in, &which);
      static constexpr std::pair<const char*, const char*> all[] = {
          {ACCESSIBLE, "Name"}, {ACCESSIBLE, "Description"}, {ACCESSIBLE, "Parent"}, {ACCESSIBLE, "ChildCount"},
          {ACCESSIBLE, "Locale"}, {ACCESSIBLE, "AccessibleId"}, {"org.a11y.atspi.Application", "ToolkitName"},
          {"org.a11y.atspi.Application", "Version"}, {"org.a11y.atspi.Application", "AtspiVersion"},
          {"org.a11y.atspi.Application", "Id"}, {"org.a11y.atspi.Action", "NActions"},
          {"org.a11y.atspi.Text", "CharacterCount"}, {"org.a11y.atspi.Text", "CaretOffset"},
          {"org.a11y.atspi.Value", "CurrentValue"}, {"org.a11y.atspi.Value", "MinimumValue"},
          {"org.a11y.atspi.Value", "MaximumValue"}, {"org.a11y.atspi.Value", "MinimumIncrement"},
          {"org.a11y.atspi.Value", "Text"}};
      return reply_with([&](Out& out) {
        out.open(DBUS_TYPE_ARRAY, "{sv}", [&](Out& dict) {
          for (const auto& one : all) {
            // Only the requested interface's properties are listed, so an unknown or empty
            // interface name gives an empty dictionary, not an error.
            if (std::strcmp(one.first, which) != 0) continue;
            // Only the properties the object has: each tried on a scratch message first.
            Message scratch(dbus_message_new_method_return(message));
            Out probe = writer(scratch.m);
            // Has to be known before the entry is opened, as an entry once begun cannot be taken
            // back out of the reply.
            if (!property(probe, *id, o, one.first, one.second)) continue;
            dict.open(DBUS_TYPE_DICT_ENTRY, nullptr, [&](Out& entry) {
              entry.str(one.second);
              (void)property(entry, *id, o, one.first, one.second);
            });
          }
        });
      });
    }
    if (member == "Set") {
      // The registry hands the application its id; nothing else is writable.
      DBusMessageIter in, v;
      const char* i = nullptr;
      const char* name = nullptr;
      if (*id == APPLICATION && dbus_message_iter_init(message, &in) &&
          dbus_message_iter_get_arg_type(&in) == DBUS_TYPE_STRING) {
        dbus_message_iter_get_basic(&in, &i);
        dbus_message_iter_next(&in);
        if (dbus_message_iter_get_arg_type(&in) == DBUS_TYPE_STRING) dbus_message_iter_get_basic(&in, &name);
        dbus_message_iter_next(&in);
        // Every step has to fit: the application object, two strings of which the second is "Id",
        // and a variant holding an int32. Anything else ends in the read-only error below.
        if (name != nullptr && std::strcmp(name, "Id") == 0 && dbus_message_iter_get_arg_type(&in) == DBUS_TYPE_VARIANT) {
          dbus_message_iter_recurse(&in, &v);
          if (dbus_message_iter_get_arg_type(&v) == DBUS_TYPE_INT32) {
            dbus_message_iter_get_basic(&v, &app_id_);
            return reply_with([](Out&) {});
          }
        }
      }
      return fail(DBUS_ERROR_PROPERTY_READ_ONLY, "read-only property");
    }
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  }

  // Reads a first int32 argument. On failure `v` is left as it was, so callers set a default
  // first: -1 for an index, which their range tests then refuse.
  const auto arg_i32 = [&](std::int32_t& v) {
    DBusMessageIter in;
    if (!dbus_message_iter_init(message, &in) || dbus_message_iter_get_arg_type(&in) != DBUS_TYPE_INT32) return false;
    dbus_message_iter_get_basic(&in, &v);
    return true;
  };

  if (iface == ACCESSIBLE) {
    if (member == "GetRole") return reply_with([&](Out& out) { out.u32(o->role); });
    if (member == "GetRoleName" || member == "GetLocalizedRoleName")
      return reply_with([&](Out& out) { out.str(""); });
    if (member == "GetState") {
      return reply_with([&](Out& out) {
        out.open(DBUS_TYPE_ARRAY, "u", [&](Out& a) {
          a.u32(static_cast<std::uint32_t>(o->states & 0xFFFFFFFFu));
          a.u32(static_cast<std::uint32_t>(o->states >> 32));
        });
      });
    }
    if (member == "GetChildren") {
      return reply_with([&](Out& out) {
        out.open(DBUS_TYPE_ARRAY, "(so)", [&](Out& a) {
          for (const std::uint64_t c : o->children) a.ref(unique_, path_of(c));
        });
      });
    }
    if (member == "GetChildAtIndex") {
      std::int32_t at = -1;
      (void)arg_i32(at);
      return reply_with([&](Out& out) {
        // The sign is tested before the cast, since a negative index would become a huge unsigned
        // one. An index out of range gets the null object, not an error.
        if (at >= 0 && static_cast<std::size_t>(at) < o->children.size()) out.ref(unique_, path_of(o->children[at]));
        else out.ref(unique_, NULL_PATH);
      });
    }
    if (member == "GetIndexInParent")
      return reply_with([&](Out& out) { out.i32(*id == APPLICATION ? -1 : static_cast<std::int32_t>(model_.index_in_parent(*id))); });
    if (member == "GetApplication") return reply_with([&](Out& out) { out.ref(unique_, ROOT_PATH); });
    if (member == "GetAttributes") {
      return reply_with([&](Out& out) {
        out.open(DBUS_TYPE_ARRAY, "{ss}", [&](Out& a) {
          for (const auto& attribute : o->attributes) {
            a.open(DBUS_TYPE_DICT_ENTRY, nullptr, [&](Out& e) {
              e.str(attribute.first);
              e.str(attribute.second);
            });
          }
        });
      });
    }
    if (member == "GetInterfaces") {
      return reply_with([&](Out& out) {
        out.open(DBUS_TYPE_ARRAY, "s", [&](Out& a) {
          for (const auto& name : o->interfaces()) a.str(name);
          if (*id == APPLICATION) a.str("org.a11y.atspi.Application");
        });
      });
    }
    if (member == "GetRelationSet") {
      return reply_with([&](Out& out) {
        out.open(DBUS_TYPE_ARRAY, "(ua(so))", [&](Out& a) {
          for (const auto& relation : o->relations) {
            a.open(DBUS_TYPE_STRUCT, nullptr, [&](Out& r) {
              r.u32(relation.first);
              r.open(DBUS_TYPE_ARRAY, "(so)", [&](Out& t) {
                for (const std::uint64_t target : relation.second) t.ref(unique_, path_of(target));
              });
            });
          }
        });
      });
    }
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  }
  if (iface == "org.a11y.atspi.Application") {
    if (member == "GetLocale") return reply_with([&](Out& out) { out.str(""); });
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  }
  if (iface == "org.a11y.atspi.Component") {
    const Extents e = o->extents;
    std::uint32_t coords = 0;
    DBusMessageIter in;
    if (dbus_message_iter_init(message, &in) && dbus_message_iter_get_arg_type(&in) == DBUS_TYPE_UINT32)
      dbus_message_iter_get_basic(&in, &coords);
    // Screen coordinates, or relative to the window (1) or the parent (2).
    const Object* frame = model_.find(0);
    // The offset taken off screen positions. With the window at (100, 50), an object at (130, 70)
    // is reported at (30, 20) relative to the window and unchanged in screen coordinates. Sizes
    // are not affected.
    std::int32_t dx = 0, dy = 0;
    if (coords == 1 && frame != nullptr) dx = frame->extents.x, dy = frame->extents.y;
    if (coords == 2 && *id != APPLICATION) {
      if (const Object* parent = model_.find(o->parent)) dx = parent->extents.x, dy = parent->extents.y;
    }
    if (member == "GetExtents") {
      return reply_with([&](Out& out) {
        out.open(DBUS_TYPE_STRUCT, nullptr, [&](Out& s) {
          s.i32(e.x - dx);
          s.i32(e.y - dy);
          s.i32(e.width);
          s.i32(e.height);
        });
      });
    }
    if (member == "GetPosition") return reply_with([&](Out& out) { out.i32(e.x - dx), out.i32(e.y - dy); });
    if (member == "GetSize") return reply_with([&](Out& out) { out.i32(e.width), out.i32(e.height); });
    if (member == "GetLayer") return reply_with([&](Out& out) { out.u32(*id == 0 ? 7 : 3); });
    if (member == "GetMDIZOrder") return reply_with([&](Out& out) { out.i16(0); });
    if (member == "GetAlpha") return reply_with([&](Out& out) { out.f64(1); });
    if (member == "GrabFocus") {
      lock.unlock();
      request(PlatformAction::Focus, *id);
      // True means that the request was queued for the host, not that the focus has moved.
      return reply_with([](Out& out) { out.boolean(true); });
    }
    if (member == "ScrollTo" || member == "ScrollToPoint") {
      lock.unlock();
      request(PlatformAction::ScrollIntoView, *id);
      return reply_with([](Out& out) { out.boolean(true); });
    }
    if (member == "Contains" || member == "GetAccessibleAtPoint") {
      std::int32_t x = 0, y = 0;
      dbus_message_get_args(message, &error, DBUS_TYPE_INT32, &x, DBUS_TYPE_INT32, &y, DBUS_TYPE_UINT32, &coords,
                            DBUS_TYPE_INVALID);
      dbus_error_free(&error);
      const auto inside = [&](const Object& at) {
        // Left and top edges belong to the box, right and bottom edges do not, so neighbouring
        // boxes do not both claim a point. With x = 10 and width 5, the columns 10 to 14 are
        // inside.
        return x + dx >= at.extents.x && y + dy >= at.extents.y && x + dx < at.extents.x + at.extents.width &&
               y + dy < at.extents.y + at.extents.height;
      };
      if (member == "Contains") return reply_with([&](Out& out) { out.boolean(inside(*o)); });
      // The deepest object under the point, going down from this one.
      std::optional<std::uint64_t> hit;
      const Object* at = o;
      for (bool deeper = true; deeper;) {
        deeper = false;
        // Goes from the last child to the first, so of two overlapping children the later one is
        // taken. The search does not turn back: once a child is chosen, its siblings are not
        // tried.
        for (auto c = at->children.rbegin(); c != at->children.rend(); ++c) {
          const Object* child = model_.find(*c);
          if (child != nullptr && inside(*child)) {
            hit = *c;
            at = child;
            deeper = true;
            break;
          }
        }
      }
      // With no child under the point the answer is the null object, even if the point is inside
      // the object that was asked.
      return reply_with([&](Out& out) { out.ref(unique_, hit ? path_of(*hit) : std::string(NULL_PATH)); });
    }
    return reply_with([](Out& out) { out.boolean(false); });  // moving or sizing: not ours to do
  }
  if (iface == "org.a11y.atspi.Action") {
    std::int32_t at = -1;
    const auto names = o->action_names();
    // Reads the index for all members of this interface; those without one, such as GetActions,
    // just leave it invalid and do not look at it.
    const bool valid = arg_i32(at) && at >= 0 && static_cast<std::size_t>(at) < names.size();
    if (member == "GetActions") {
      return reply_with([&](Out& out) {
        out.open(DBUS_TYPE_ARRAY, "(sss)", [&](Out& a) {
          for (const auto& name : names) {
            a.open(DBUS_TYPE_STRUCT, nullptr, [&](Out& s) {
              s.str(name);
              s.str("");
              s.str("");
            });
          }
        });
      });
    }
    if (member == "GetName" || member == "GetLocalizedName")
      return reply_with([&](Out& out) { out.str(valid ? names[at] : ""); });
    if (member == "GetDescription" || member == "GetKeyBinding") return reply_with([&](Out& out) { out.str(""); });
    if (member == "DoAction") {
      // Copied while the lock is held, because `o` may be gone once it is released. An invalid
      // index requests nothing and is answered with false.
      const std::optional<PlatformAction> action = valid ? std::optional(o->actions[at]) : std::nullopt;
      lock.unlock();
      if (action) request(*action, *id);
      return reply_with([&](Out& out) { out.boolean(action.has_value()); });
    }
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  }
  if (iface == "org.a11y.atspi.Text" && o->text) {
    if (member == "GetText") {
      // A call without arguments keeps these defaults, which stand for the whole text.
      std::int32_t start = 0, end = -1;
      dbus_message_get_args(message, &error, DBUS_TYPE_INT32, &start, DBUS_TYPE_INT32, &end, DBUS_TYPE_INVALID);
      dbus_error_free(&error);
      return reply_with([&](Out& out) { out.str(characters(*o->text, start, end)); });
    }
    if (member == "GetCharacterAtOffset") {
      std::int32_t at = 0;
      (void)arg_i32(at);
      const std::string c = characters(*o->text, at, at + 1);
      char32_t code = 0;
      for (const char ch : c) {
        const auto b = static_cast<unsigned char>(ch);
        // Folds the UTF-8 bytes into one code point: a lead byte gives its low bits, and each
        // continuation byte shifts in six more. For "é", C3 gives 3 and A9 gives (3 << 6) | 0x29 =
        // 0xE9. An offset past the end has no bytes and yields 0.
        code = (b & 0xC0) == 0x80 ? (code << 6) | (b & 0x3F) : b >= 0xF0 ? b & 0x07 : b >= 0xE0 ? b & 0x0F : b >= 0xC0 ? b & 0x1F : b;
      }
      return reply_with([&](Out& out) { out.i32(static_cast<std::int32_t>(code)); });
    }
    if (member == "GetNSelections") return reply_with([](Out& out) { out.i32(0); });
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  }
  if (iface == "org.a11y.atspi.EditableText" && o->editable && member == "SetTextContents") {
    const char* text = nullptr;
    if (!dbus_message_get_args(message, &error, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID) || text == nullptr) {
      dbus_error_free(&error);
      return fail(DBUS_ERROR_INVALID_ARGS, "a text is needed");
    }
    lock.unlock();
    // `text` points into the message, not the model, so it may be read after unlocking. The copy
    // for the host is a WipingString, the type Bridge::request expects for SetValue.
    request(PlatformAction::SetValue, *id, accessibility::ActionData(platform::WipingString(text)));
    return reply_with([](Out& out) { out.boolean(true); });
  }
  return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

}  // namespace

// Connects to the accessibility bus, or returns null if a step fails, so the caller can fall back.
// It can block for about as long as bus_address waits for its answer.
std::unique_ptr<accessibility::AccessibilityAdapter> connect(native::Window& window,
                                                             std::shared_ptr<native::Proxy> proxy) {
  // Runs once, before any other libdbus call here, because connections are opened on this thread
  // and then used by the adapter's own.
  static const bool threads = dbus_threads_init_default() != FALSE;
  if (!threads || proxy == nullptr) return nullptr;
  const auto address = bus_address();
  if (!address) return nullptr;
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* bus = dbus_connection_open_private(address->c_str(), &error);
  if (bus == nullptr) {
    dbus_error_free(&error);
    return nullptr;
  }
  // The accessibility bus may go away while the application runs; that must end the adapter's loop
  // and not the process.
  dbus_connection_set_exit_on_disconnect(bus, FALSE);
  if (!dbus_bus_register(bus, &error)) {
    dbus_error_free(&error);
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return nullptr;
  }
  // From here the adapter owns the connection, and its destructor closes and releases it; the
  // failure paths above have to do so themselves.
  return std::make_unique<Adapter>(bus, window, std::move(proxy));
}

accessibility::AdapterFactory platform_factory() {
  return [](native::Window& window, std::shared_ptr<native::Proxy> proxy)
             -> std::unique_ptr<accessibility::AccessibilityAdapter> {
    // `proxy` is copied, not moved. Without a bus the window still gets an adapter, so the host
    // has no null to deal with.
    if (auto adapter = connect(window, proxy)) return adapter;
    return std::make_unique<accessibility::RecordingAdapter>(std::make_shared<accessibility::RecordingAdapter::Record>());
  };
}

}  // namespace ulvo_host::atspi
