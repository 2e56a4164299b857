#include "platform/gtk/gtk_host.h"

#include <gdk/gdkx.h>
// Xlib names a type Status by macro; ours is vantly::Status.
#undef Status
#include <glib-unix.h>
#include <gtk-layer-shell/gtk-layer-shell.h>
#include <gtk/gtk.h>
#include <malloc.h>
#include <wayland-client.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <map>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/gtk/accent_color.h"
#include "platform/gtk/automation_probe.h"
#include "platform/gtk/page_menu.h"
#include "platform/gtk/page_script.h"
#include "platform/gtk/status_notifier.h"
#include "platform/gtk/webdriver_session.h"
#include "platform/worker_pool.h"

namespace vantly::platform {

namespace {

constexpr const char* app_scheme = "vantly";
constexpr const char* embedded_origin = "vantly://localhost";
// Page fetches block a worker each: a refresh of fifty startups wants fifty at once.
constexpr unsigned worker_threads = 64;
// How often the web and network processes check their own memory use, where
// the user has turned WebKit's memory monitor back on (see engine_switches).
// Each check reads the whole of /proc/self/smaps; WebKit's default of 30 s
// makes that a steady wake-up of an app that sits hidden all day, whose pages
// grow only when a refresh brings new data.
constexpr double memory_check_interval_s = 120;
// How long after a window's destruction the memory it freed is handed back,
// so that the view's own deferred clean-up has run by then.
constexpr std::chrono::milliseconds give_back_delay{2000};
// The longest a new visible window waits for its page before it is shown.
constexpr std::chrono::milliseconds new_window_show_bound{1500};
// The C allocator's threshold for giving a block its own mapping, pinned at
// the allocator's own starting value. Left alone, the allocator raises it
// each time such a block is freed, up to 32 MB, and with it the free space it
// keeps at the top of its heap before handing it back.
constexpr int mapping_threshold = 128 * 1024;
// Switches of WebKit's processes, read from the environment they start with.
struct EngineSwitch {
  const char* name;
  std::string value;
};
const EngineSwitch engine_switches[] = {
    // WebKit's monitor of the whole system's memory reads /proc every few
    // seconds for as long as the app runs, hidden or not: most of the app's
    // wake-ups while it sits in the tray. The switch also stops the web and
    // network processes' checks of their own use, so they shed no caches on
    // their own: measured, a web process still held, 200 s later, the 6 MB of
    // heap that Preferences' page left behind, where with the monitor on and
    // a low memory limit it gave them back at its next check. With the monitor
    // on, a hidden app wakes about 0.2 times a second, and each check of a
    // process's own use reads its smaps for about 10 ms.
    {"WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1"},
    // The pages run little script, once a refresh; the script engine's
    // compilers cost each web process about 9 MB of resident code and data.
    {"JSC_useJIT", "0"},
    // With the allocator's mapping threshold left to move, a web process
    // kept several MB it no longer used after a few large blocks (decoded
    // pictures, a page's script): measured over a soak that made a
    // Preferences page every 70 s, its private memory sat at about 43 MB with
    // the threshold left to move and about 35 MB with it pinned.
    {"GLIBC_TUNABLES", "glibc.malloc.mmap_threshold=" + std::to_string(mapping_threshold)},
};
// The switches the app set itself (a value the user set is kept): the
// programs it opens for the user start without them.
std::vector<const char*> switches_set_here;

std::string error_text(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// "http://localhost:1420/x" -> "http://localhost:1420"
std::string origin_of(const std::string& url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return url;
  auto path = url.find('/', scheme_end + 3);
  return path == std::string::npos ? url : url.substr(0, path);
}

// The page answers of one reply, kept alive until it is used exactly once.
struct ReplyHandle {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  ReplyHandle(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~ReplyHandle() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  void send(const Result<nlohmann::json>& result) {
    if (!result) {
      webkit_script_message_reply_return_error_message(reply, result.error().c_str());
      return;
    }
    const std::string text = result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }
};

}  // namespace

class GtkHost final : public Host {
 public:
  GtkHost(HostSettings settings, GtkHostOptions options);
  ~GtkHost() override;

  int run(std::function<void()> ready) override;
  void quit(int code) override;
  void post(std::function<void()> work) override;
  void spawn(std::function<void()> work) override { pool_.spawn(std::move(work)); }
  void post_after(std::chrono::milliseconds delay, std::function<void()> work) override;
  void use_accessory_mode() override;
  Status create_window(const WindowSpec& spec) override;
  bool has_window(std::string_view label) const override { return find(label) != nullptr; }
  Result<bool> is_visible(std::string_view label) const override;
  Result<bool> is_focused(std::string_view label) const override;
  Result<Size> outer_size(std::string_view label) const override;
  Result<Size> inner_size(std::string_view label) const override;
  Result<double> scale_factor(std::string_view label) const override;
  Status set_position(std::string_view label, Point position) override;
  Status show(std::string_view label) override;
  Status hide(std::string_view label) override;
  Status focus(std::string_view label) override;
  Status close(std::string_view label) override;
  Status start_dragging(std::string_view label) override;
  Status evaluate_script(std::string_view label, std::string script) override;
  std::vector<std::string> window_labels() const override;
  std::optional<PhysicalRect> work_area_at(Point point) const override;
  std::optional<PhysicalRect> primary_work_area() const override;
  Placement placement() const override { return placement_; }
  PanelLook panel_look() const override;
  void notify(const Notice& notice) override;
  void apply_backdrop(std::string_view) override {}  // no system backdrop to put behind a GTK window
  Status create_status_item(const StatusItemSpec& spec) override;
  Status set_status_figure(const StatusFigure& figure) override;
  std::optional<std::array<double, 3>> accent_color() const override { return gtk::read_accent_color(); }
  Status open_external(std::string_view url) override;
  void save_dialog(const SaveDialogOptions& options, std::function<void(std::optional<std::string>)> done) override;

 private:
  struct PageWindow {
    GtkHost* host;
    std::string label;
    GtkWidget* window;
    WebKitWebView* view;
    bool loaded = false;
    std::vector<std::string> waiting_scripts;  // asked for before the page had loaded
    bool layer_surface = false;  // a Wayland layer surface, placed by anchors and margins
    bool show_when_loaded = false;  // a new visible window, shown once its page has loaded
    // The first load's end on the monotonic clock, which the bench compares
    // with a bare view's load.
    std::optional<std::int64_t> first_loaded_us = std::nullopt;
  };

  PageWindow* find(std::string_view label) const;
  Result<PageWindow*> window_for(std::string_view label) const;
  bool is_app_page(const char* uri) const;
  std::string page_url(const std::string& page) const;
  void build_web_context();
  void on_page_message(PageWindow& page, JSCValue* value, WebKitScriptMessageReply* reply);
  bool decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  std::optional<std::string> stored_notification_permission() const;
  void store_notification_permission(std::string_view state) const;
  void show_notification(WebKitNotification* notification);
  void forget(GtkWidget* window);
  void show_new_window(PageWindow& page);
  // Raises the window and gives it the keyboard.
  void present(GtkWidget* window);
  void dismiss(const PageWindow& page, Dismissal why);
  void place_layer_surface(PageWindow& page, Point position);
  void tear_down();

  HostSettings settings_;
  GtkHostOptions options_;
  std::thread::id main_thread_ = std::this_thread::get_id();
  WorkerPool pool_{worker_threads};
  std::string app_origin_;
  std::string data_dir_;
  WebKitWebContext* context_ = nullptr;
  std::vector<std::unique_ptr<PageWindow>> windows_;
  std::unique_ptr<gtk::StatusNotifier> status_item_;
  std::optional<StatusFigure> pending_figure_;
  Placement placement_ = Placement::x11;
  // Notifications sent with actions, by their id, and the subscription that hears the choice.
  std::map<guint32, std::function<void(std::string_view)>> notice_actions_;
  GDBusConnection* notice_bus_ = nullptr;
  guint notice_signal_ = 0;
  bool accessory_ = false;
  bool running_ = false;
  bool quitting_ = false;
  // Cleared when the host tears down: delayed work still queued is dropped then.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  int exit_code_ = 0;
};

// --- construction and the event loop ---------------------------------------------

GtkHost::GtkHost(HostSettings settings, GtkHostOptions options)
    : settings_(std::move(settings)), options_(options) {
  app_origin_ = settings_.dev_server_url.empty() ? embedded_origin : origin_of(settings_.dev_server_url);
  GdkDisplay* display = gdk_display_get_default();
  if (display && !GDK_IS_X11_DISPLAY(display) && gtk_layer_is_supported()) placement_ = Placement::layer_shell;
  data_dir_ = std::string(g_get_user_data_dir()) + "/" + settings_.app_id;
  build_web_context();
  if (options_.automation) {
    gtk::export_automation_probe(
        settings_.app_id,
        {.view = [this](std::string_view label) -> WebKitWebView* {
           PageWindow* page = find(label);
           return page ? page->view : nullptr;
         },
         .loaded_at = [this](std::string_view label) -> std::optional<std::int64_t> {
           PageWindow* page = find(label);
           return page ? page->first_loaded_us : std::nullopt;
         }});
  }
  if (options_.webdriver) {
    gtk::accept_webdriver_sessions(context_, {settings_.product_name, options_.version, [this] {
                                                return windows_.empty() ? nullptr : windows_.front()->view;
                                              }});
  }
  auto on_signal = +[](gpointer self) -> gboolean {
    static_cast<GtkHost*>(self)->quit(0);
    return G_SOURCE_CONTINUE;
  };
  g_unix_signal_add(SIGTERM, on_signal, this);
  g_unix_signal_add(SIGINT, on_signal, this);
  g_unix_signal_add(SIGHUP, on_signal, this);
}

GtkHost::~GtkHost() {
  tear_down();
  // A restart into the updated app starts from the user's own environment.
  for (const char* name : switches_set_here) g_unsetenv(name);
  switches_set_here.clear();
}

void GtkHost::build_web_context() {
  const std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + settings_.app_id;
  // Persistent storage under the user's data folder: both windows share one
  // local storage, and it outlives the process.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir_.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(memory, memory_check_interval_s);
  webkit_website_data_manager_set_memory_pressure_settings(memory);  // the network process
  context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                             "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  g_object_unref(data);
  // A memory cache, so every page shares the style sheet's web fonts: with
  // none, each new page decoded them anew into new typefaces, which the
  // engine's font caches kept, and the web process grew by about 2 MB with
  // every Preferences page made, for as long as the app ran.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  // Before the first view: the web process reads pages built from network
  // answers, and the sandbox keeps it from the user's files and the session bus.
  if (options_.web_sandbox) webkit_web_context_set_sandbox_enabled(context_, TRUE);

  webkit_web_context_register_uri_scheme(
      context_, app_scheme,
      [](WebKitURISchemeRequest* request, gpointer self) {
        auto* host = static_cast<GtkHost*>(self);
        PageResource resource = host->settings_.serve(webkit_uri_scheme_request_get_path(request));
        GBytes* bytes = g_bytes_new(resource.body.data(), resource.body.size());
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* response =
            webkit_uri_scheme_response_new(stream, static_cast<gint64>(resource.body.size()));
        webkit_uri_scheme_response_set_status(response, resource.status, nullptr);
        webkit_uri_scheme_response_set_content_type(response, resource.media_type.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Type", resource.media_type.c_str());
        for (const auto& [name, value] : resource.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(bytes);
      },
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, app_scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app_scheme);

  g_signal_connect(context_, "initialize-notification-permissions",
                   G_CALLBACK(+[](WebKitWebContext* context, gpointer self) {
                     auto* host = static_cast<GtkHost*>(self);
                     auto state = host->stored_notification_permission();
                     if (!state) return;
                     WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri((host->app_origin_ + "/").c_str());
                     GList* origins = g_list_append(nullptr, origin);
                     if (*state == "granted") webkit_web_context_initialize_notification_permissions(context, origins, nullptr);
                     else webkit_web_context_initialize_notification_permissions(context, nullptr, origins);
                     g_list_free(origins);
                     webkit_security_origin_unref(origin);
                   }),
                   this);
}

int GtkHost::run(std::function<void()> ready) {
  running_ = true;
  auto* first = new std::function<void()>(std::move(ready));
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) -> gboolean {
        auto* work = static_cast<std::function<void()>*>(data);
        if (*work) (*work)();
        return G_SOURCE_REMOVE;
      },
      first, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  if (!quitting_) gtk_main();
  running_ = false;
  tear_down();
  return exit_code_;
}

void GtkHost::quit(int code) {
  if (quitting_) return;
  quitting_ = true;
  exit_code_ = code;
  if (running_ && gtk_main_level() > 0) gtk_main_quit();
}

void GtkHost::post(std::function<void()> work) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GtkHost::post_after(std::chrono::milliseconds delay, std::function<void()> work) {
  // The work is dropped, not run, once the host is tearing down: what it would
  // call into may be gone.
  struct Delayed {
    std::function<void()> work;
    std::weak_ptr<bool> alive;
  };
  auto* delayed = new Delayed{std::move(work), alive_};
  auto run = +[](gpointer data) -> gboolean {
    auto* self = static_cast<Delayed*>(data);
    if (auto alive = self->alive.lock(); alive && *alive) self->work();
    return G_SOURCE_REMOVE;
  };
  auto drop = +[](gpointer data) { delete static_cast<Delayed*>(data); };
  if (delay.count() % 1000 == 0) {
    // Whole seconds go through the timer that lets GLib wake the process once for several.
    g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count() / 1000), run, delayed, drop);
  } else {
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run, delayed, drop);
  }
}

void GtkHost::tear_down() {
  // Windows first, so that their web processes are told to end while the
  // context that owns them still exists; then the context and its network process.
  quitting_ = true;
  *alive_ = false;
  while (!windows_.empty()) {
    PageWindow& page = *windows_.back();
    webkit_web_view_terminate_web_process(page.view);
    const std::size_t before = windows_.size();
    gtk_widget_destroy(page.window);  // its destroy handler forgets it
    if (windows_.size() == before) windows_.pop_back();
  }
  status_item_.reset();
  if (notice_bus_) {
    if (notice_signal_) g_dbus_connection_signal_unsubscribe(notice_bus_, notice_signal_);
    g_object_unref(notice_bus_);
    notice_bus_ = nullptr;
    notice_signal_ = 0;
  }
  notice_actions_.clear();
  if (context_) {
    g_object_unref(context_);
    context_ = nullptr;
  }
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// --- windows -------------------------------------------------------------------------

GtkHost::PageWindow* GtkHost::find(std::string_view label) const {
  auto it = std::find_if(windows_.begin(), windows_.end(), [&](const auto& w) { return w->label == label; });
  return it == windows_.end() ? nullptr : it->get();
}

Result<GtkHost::PageWindow*> GtkHost::window_for(std::string_view label) const {
  if (PageWindow* page = find(label)) return page;
  return fail("window not found: " + std::string(label));
}

std::string GtkHost::page_url(const std::string& page) const { return app_origin_ + "/" + page; }

bool GtkHost::is_app_page(const char* uri) const {
  return uri && std::string_view(uri).starts_with(app_origin_ + "/");
}

void GtkHost::use_accessory_mode() {
  accessory_ = true;
  for (auto& page : windows_) {
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(page->window), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(page->window), TRUE);
  }
}

Status GtkHost::create_window(const WindowSpec& spec) {
  if (find(spec.label)) return fail("a window labelled " + spec.label + " already exists");
  auto page = std::make_unique<PageWindow>(PageWindow{this, spec.label, nullptr, nullptr, false, {}});
  PageWindow* self = page.get();

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* bridge_script = webkit_user_script_new(
      gtk::page_bridge_script(spec.label, app_origin_).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge_script);
  webkit_user_script_unref(bridge_script);
  const std::string signal = "script-message-with-reply-received::" + std::string(gtk::bridge_handler_name);
  g_signal_connect(content, signal.c_str(),
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer data) -> gboolean {
                     auto* page = static_cast<PageWindow*>(data);
                     page->host->on_page_message(*page, value, reply);
                     return TRUE;
                   }),
                   self);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content, std::string(gtk::bridge_handler_name).c_str(), nullptr);

  // Every view after the first shares the first one's web process (and its automation control).
  WebKitWebView* related = windows_.empty() ? nullptr : windows_.front()->view;
  GObject* view_object =
      related ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", content,
                                      nullptr))
              : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                                      "is-controlled-by-automation", options_.webdriver, nullptr));
  g_object_unref(content);
  self->view = WEBKIT_WEB_VIEW(view_object);

  WebKitSettings* view_settings = webkit_web_view_get_settings(self->view);
  webkit_settings_set_javascript_can_open_windows_automatically(view_settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(view_settings, FALSE);
  webkit_settings_set_enable_developer_extras(view_settings, !settings_.dev_server_url.empty());
  if (spec.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(self->view, &clear);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  self->window = window;
  GtkWindow* gtk_window = GTK_WINDOW(window);
  gtk_window_set_title(gtk_window, spec.title.c_str());
  gtk_window_set_decorated(gtk_window, spec.decorations);
  gtk_window_set_resizable(gtk_window, spec.resizable);
  gtk_window_set_default_size(gtk_window, spec.size.width, spec.size.height);
  gtk_window_set_keep_above(gtk_window, spec.always_on_top);
  const bool hidden_from_taskbar = spec.skip_taskbar || accessory_;
  gtk_window_set_skip_taskbar_hint(gtk_window, hidden_from_taskbar);
  gtk_window_set_skip_pager_hint(gtk_window, hidden_from_taskbar);
  if (spec.utility) gtk_window_set_type_hint(gtk_window, GDK_WINDOW_TYPE_HINT_UTILITY);
  // A window that cannot be resized takes its size from its content's request.
  const Size floor = spec.resizable ? spec.min_size.value_or(Size{1, 1}) : spec.size;
  gtk_widget_set_size_request(GTK_WIDGET(self->view), floor.width, floor.height);
  if (spec.min_size) {
    GdkGeometry hints{};
    hints.min_width = spec.min_size->width;
    hints.min_height = spec.min_size->height;
    gtk_window_set_geometry_hints(gtk_window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (spec.transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
  }
  if (!spec.maximizable) {
    g_signal_connect(window, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
                       // GDK_FUNC_ALL plus a flag means "all but" that flag.
                       gdk_window_set_functions(gtk_widget_get_window(widget),
                                                static_cast<GdkWMFunction>(GDK_FUNC_ALL | GDK_FUNC_MAXIMIZE));
                     }),
                     nullptr);
  }
  if (spec.popup && placement_ == Placement::layer_shell) {
    // Above ordinary windows, below full-screen overlays; it takes the
    // keyboard when the user clicks into it or the app focuses it, and gives
    // it back on a click elsewhere, like a menu.
    gtk_layer_init_for_window(gtk_window);
    gtk_layer_set_namespace(gtk_window, (settings_.app_id + "." + spec.label).c_str());
    gtk_layer_set_layer(gtk_window, GTK_LAYER_SHELL_LAYER_TOP);
    gtk_layer_set_keyboard_mode(gtk_window, GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
    gtk_layer_set_anchor(gtk_window, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
    gtk_layer_set_anchor(gtk_window, GTK_LAYER_SHELL_EDGE_LEFT, TRUE);
    self->layer_surface = true;
  }
  // The app's windows live as long as the app: a close from outside hides them.
  g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* page = static_cast<PageWindow*>(data);
                     page->host->dismiss(*page, Dismissal::close_request);
                     return TRUE;
                   }),
                   self);
  if (spec.popup) {
    // Escape puts a popup away, as it does a menu; the page never sees it.
    g_signal_connect(window, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer data) -> gboolean {
                       if (event->keyval != GDK_KEY_Escape) return FALSE;
                       auto* page = static_cast<PageWindow*>(data);
                       page->host->dismiss(*page, Dismissal::escape);
                       return TRUE;
                     }),
                     self);
  }
  // No browser menu in the pages; text fields keep their edit actions.
  // Development builds keep the whole menu for the inspector.
  if (settings_.dev_server_url.empty()) {
    g_signal_connect(self->view, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                                    gpointer) -> gboolean { return !gtk::keep_only_edit_actions(menu, hit); }),
                     nullptr);
  }
  if (options_.webdriver) gtk::close_window_when_driver_asks(self->view, window);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(self->view));
  gtk_widget_show(GTK_WIDGET(self->view));

  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                     static_cast<GtkHost*>(data)->forget(widget);
                   }),
                   this);
  auto on_focus = +[](GtkWidget*, GdkEventFocus* event, gpointer data) -> gboolean {
    auto* page = static_cast<PageWindow*>(data);
    if (page->host->settings_.on_focus_change) page->host->settings_.on_focus_change(page->label, event->in);
    return FALSE;
  };
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus), self);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus), self);
  auto on_map = +[](GtkWidget* widget, gpointer data) {
    auto* page = static_cast<PageWindow*>(data);
    if (page->host->settings_.on_visibility_change && !page->host->quitting_) {
      page->host->settings_.on_visibility_change(page->label, gtk_widget_get_mapped(widget));
    }
  };
  g_signal_connect_after(window, "map", G_CALLBACK(on_map), self);
  g_signal_connect_after(window, "unmap", G_CALLBACK(on_map), self);

  g_signal_connect(self->view, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                     auto* page = static_cast<PageWindow*>(data);
                     if (event == WEBKIT_LOAD_STARTED) page->loaded = false;
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     page->loaded = true;
                     if (!page->first_loaded_us) page->first_loaded_us = g_get_monotonic_time();
                     if (page->show_when_loaded) page->host->show_new_window(*page);
                     for (const auto& script : page->waiting_scripts) {
                       webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                           nullptr);
                     }
                     page->waiting_scripts.clear();
                   }),
                   self);
  g_signal_connect(self->view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer data) -> gboolean {
                     return static_cast<GtkHost*>(data)->decide_policy(decision, type);
                   }),
                   this);
  g_signal_connect(self->view, "permission-request",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer data) -> gboolean {
                     if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
                       webkit_permission_request_deny(request);
                       return TRUE;
                     }
                     auto* host = static_cast<GtkHost*>(data);
                     auto stored = host->stored_notification_permission();
                     if (stored == "denied") {
                       webkit_permission_request_deny(request);
                     } else {
                       // The desktop has no per-app prompt of its own; the first request is granted and kept.
                       host->store_notification_permission("granted");
                       webkit_permission_request_allow(request);
                     }
                     return TRUE;
                   }),
                   this);
  g_signal_connect(self->view, "show-notification",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNotification* notification, gpointer data) -> gboolean {
                     static_cast<GtkHost*>(data)->show_notification(notification);
                     return TRUE;
                   }),
                   this);
  g_signal_connect(self->view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
                     // A crashed page comes back rather than leaving an empty window.
                     auto* page = static_cast<PageWindow*>(data);
                     if (!page->host->quitting_) webkit_web_view_reload(view);
                   }),
                   self);

  windows_.push_back(std::move(page));
  webkit_web_view_load_uri(self->view, page_url(spec.page).c_str());
  if (spec.visible) {
    // Shown before its page has loaded, the view's first draw waits up to half
    // a second for the web process, which itself waits for this thread to
    // serve the page: the window comes once the page is in, or after a bound.
    self->show_when_loaded = true;
    post_after(new_window_show_bound, [this, window] {
      for (const auto& open : windows_) {
        if (open->window == window && open->show_when_loaded) show_new_window(*open);
      }
    });
  }
  return ok();
}

void GtkHost::show_new_window(PageWindow& page) {
  page.show_when_loaded = false;
  gtk_widget_show(page.window);
  present(page.window);
}

void GtkHost::forget(GtkWidget* window) {
  auto it = std::find_if(windows_.begin(), windows_.end(), [&](const auto& w) { return w->window == window; });
  if (it == windows_.end()) return;
  // No window is no reason to end: a tray app lets its hidden pages go and
  // ends only when asked to.
  windows_.erase(it);
  // A page's window frees a few MB in many small blocks across the C
  // allocator's heaps, which keeps the free pages for reuse: measured over a
  // soak that made a Preferences page every 70 s, the app's private memory
  // after each release was some 70 KB more than after the one before. Handing
  // the free pages back (about 1 MB the first time, a few hundred KB later)
  // kept it flat over the following minutes.
  if (!quitting_) post_after(give_back_delay, [] { malloc_trim(0); });
}

void GtkHost::dismiss(const PageWindow& page, Dismissal why) {
  if (settings_.on_dismiss) {
    settings_.on_dismiss(page.label, why);
    return;
  }
  gtk_widget_hide(page.window);
}

Result<bool> GtkHost::is_visible(std::string_view label) const {
  auto page = window_for(label);
  if (!page) return page.failure();
  return static_cast<bool>(gtk_widget_get_visible((*page)->window));
}

Result<bool> GtkHost::is_focused(std::string_view label) const {
  auto page = window_for(label);
  if (!page) return page.failure();
  return static_cast<bool>(gtk_window_is_active(GTK_WINDOW((*page)->window)));
}

Result<Size> GtkHost::outer_size(std::string_view label) const {
  auto page = window_for(label);
  if (!page) return page.failure();
  GtkWidget* window = (*page)->window;
  const int scale = gtk_widget_get_scale_factor(window);
  GdkWindow* gdk = gtk_widget_get_window(window);
  if (gdk && gtk_widget_get_mapped(window)) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    return Size{frame.width * scale, frame.height * scale};
  }
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(window), &width, &height);
  return Size{width * scale, height * scale};
}

Result<Size> GtkHost::inner_size(std::string_view label) const {
  auto page = window_for(label);
  if (!page) return page.failure();
  const int scale = gtk_widget_get_scale_factor((*page)->window);
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW((*page)->window), &width, &height);
  return Size{width * scale, height * scale};
}

Result<double> GtkHost::scale_factor(std::string_view label) const {
  auto page = window_for(label);
  if (!page) return page.failure();
  return static_cast<double>(gtk_widget_get_scale_factor((*page)->window));
}

Status GtkHost::set_position(std::string_view label, Point position) {
  auto page = window_for(label);
  if (!page) return page.failure();
  if ((*page)->layer_surface) {
    place_layer_surface(**page, position);
    return ok();
  }
  const int scale = gtk_widget_get_scale_factor((*page)->window);
  gtk_window_move(GTK_WINDOW((*page)->window), position.x / scale, position.y / scale);
  return ok();
}

void GtkHost::place_layer_surface(PageWindow& page, Point position) {
  // A layer surface is placed against its monitor's edges, and the compositor
  // keeps it clear of the panels' exclusive zones: the margin from the panel
  // edge is what the point's distance from the monitor edge is here, since
  // Wayland reports no work area smaller than the monitor.
  GtkWindow* window = GTK_WINDOW(page.window);
  const int scale = gtk_widget_get_scale_factor(page.window);
  const int x = position.x / scale, y = position.y / scale;
  GdkDisplay* display = gtk_widget_get_display(page.window);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  if (!monitor) return;
  GdkRectangle screen;
  gdk_monitor_get_geometry(monitor, &screen);
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  const bool from_top = y < screen.y + screen.height / 2;
  gtk_layer_set_monitor(window, monitor);
  gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_LEFT, TRUE);
  gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_TOP, from_top);
  gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_BOTTOM, !from_top);
  gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_LEFT, std::max(0, x - screen.x));
  if (from_top) gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_TOP, std::max(0, y - screen.y));
  else gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_BOTTOM, std::max(0, screen.y + screen.height - (y + height)));
}

Status GtkHost::show(std::string_view label) {
  auto page = window_for(label);
  if (!page) return page.failure();
  if ((*page)->show_when_loaded) return ok();  // it comes with its page
  gtk_widget_show((*page)->window);
  return ok();
}

Status GtkHost::hide(std::string_view label) {
  auto page = window_for(label);
  if (!page) return page.failure();
  (*page)->show_when_loaded = false;
  gtk_widget_hide((*page)->window);
  return ok();
}

Status GtkHost::focus(std::string_view label) {
  auto page = window_for(label);
  if (!page) return page.failure();
  if ((*page)->show_when_loaded) return ok();  // presented with its page
  present((*page)->window);
  return ok();
}

void GtkHost::present(GtkWidget* window) {
  guint32 time = GDK_CURRENT_TIME;
  GdkWindow* gdk = gtk_widget_get_window(window);
  // A Wayland compositor lets a window take the focus with the activation
  // token the item host handed over with the click.
  if (status_item_ && !GDK_IS_X11_DISPLAY(gtk_widget_get_display(window))) {
    const std::string token = status_item_->take_activation_token();
    if (!token.empty()) gtk_window_set_startup_id(GTK_WINDOW(window), token.c_str());
  }
  // Window managers that prevent focus stealing want a real timestamp, and so
  // does the X server: left to GTK, the time is that of the last input event
  // the app saw. When the window is asked for from the tray or its menu, that
  // can be older than the focus the app last gave, and the server ignores it.
  if (gdk && GDK_IS_X11_WINDOW(gdk)) time = gdk_x11_get_server_time(gdk);
  gtk_window_present_with_time(GTK_WINDOW(window), time);
}

Status GtkHost::close(std::string_view label) {
  auto page = window_for(label);
  if (!page) return page.failure();
  gtk_widget_destroy((*page)->window);
  return ok();
}

Status GtkHost::start_dragging(std::string_view label) {
  auto page = window_for(label);
  if (!page) return page.failure();
  GtkWidget* window = (*page)->window;
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return fail("no pointer to drag with");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window), GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
  return ok();
}

Status GtkHost::evaluate_script(std::string_view label, std::string script) {
  auto page = window_for(label);
  if (!page) return page.failure();
  // A script sent before the page has loaded would land in the old document.
  if (!(*page)->loaded) {
    (*page)->waiting_scripts.push_back(std::move(script));
    return ok();
  }
  webkit_web_view_evaluate_javascript((*page)->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  return ok();
}

std::vector<std::string> GtkHost::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& page : windows_) labels.push_back(page->label);
  return labels;
}

std::optional<PhysicalRect> GtkHost::work_area_at(Point point) const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, point.x, point.y);
  if (!monitor) return std::nullopt;
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return PhysicalRect{area.x * scale, area.y * scale, area.width * scale, area.height * scale};
}

std::optional<PhysicalRect> GtkHost::primary_work_area() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return PhysicalRect{area.x * scale, area.y * scale, area.width * scale, area.height * scale};
}

PanelLook GtkHost::panel_look() const {
  PanelLook look;
  if (const char* desktop = g_getenv("XDG_CURRENT_DESKTOP")) look.desktop = desktop;
  if (GtkSettings* gtk_settings = gtk_settings_get_default()) {
    gboolean dark = FALSE;
    char* theme = nullptr;
    g_object_get(gtk_settings, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &theme, nullptr);
    look.prefers_dark = dark;
    if (theme) look.theme_name = theme;
    g_free(theme);
  }
  // The desktop portal's style preference (1: dark), where a portal runs.
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
        "ReadOne", g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 300, nullptr, nullptr);
    if (reply) {
      GVariant* value = nullptr;
      g_variant_get(reply, "(v)", &value);
      if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32) && g_variant_get_uint32(value) == 1) look.prefers_dark = true;
      g_variant_unref(value);
      g_variant_unref(reply);
    }
    g_object_unref(bus);
  }
  return look;
}

void GtkHost::notify(const Notice& notice) {
  if (!notice_bus_) {
    notice_bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!notice_bus_) return;
    notice_signal_ = g_dbus_connection_signal_subscribe(
        notice_bus_, nullptr, "org.freedesktop.Notifications", "ActionInvoked", "/org/freedesktop/Notifications",
        nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters, gpointer data) {
          if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
          guint32 id = 0;
          const char* key = nullptr;
          g_variant_get(parameters, "(u&s)", &id, &key);
          auto* host = static_cast<GtkHost*>(data);
          auto it = host->notice_actions_.find(id);
          if (it == host->notice_actions_.end() || !it->second) return;
          it->second(key ? key : "");
        },
        this, nullptr);
  }
  GVariantBuilder actions, hints;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  for (const auto& [key, label] : notice.actions) {
    g_variant_builder_add(&actions, "s", key.c_str());
    g_variant_builder_add(&actions, "s", label.c_str());
  }
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  struct Pending {
    GtkHost* host;
    std::function<void(std::string_view)> on_action;
  };
  g_dbus_connection_call(
      notice_bus_, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "Notify",
      g_variant_new("(susssasa{sv}i)", settings_.product_name.c_str(), 0u, "", notice.title.c_str(),
                    notice.body.c_str(), &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (!reply) return;
        guint32 id = 0;
        g_variant_get(reply, "(u)", &id);
        g_variant_unref(reply);
        if (pending->host->notice_bus_) pending->host->notice_actions_[id] = std::move(pending->on_action);
      },
      new Pending{this, notice.on_action});
}

Status GtkHost::create_status_item(const StatusItemSpec& spec) {
  auto item = std::make_unique<gtk::StatusNotifier>(spec);
  if (pending_figure_) item->set_figure(*pending_figure_);
  if (auto started = item->start(); !started) return started;
  status_item_ = std::move(item);
  return ok();
}

Status GtkHost::set_status_figure(const StatusFigure& figure) {
  // Kept until the item exists, so that a figure sent early is not lost.
  pending_figure_ = figure;
  if (status_item_) status_item_->set_figure(figure);
  return ok();
}

// --- pages ---------------------------------------------------------------------------

void GtkHost::on_page_message(PageWindow& page, JSCValue* value, WebKitScriptMessageReply* reply) {
  auto handle = std::make_shared<ReplyHandle>(reply, jsc_value_get_context(value));
  const char* uri = webkit_web_view_get_uri(page.view);
  char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  auto message = nlohmann::json::parse(text ? text : "", nullptr, false);
  g_free(text);
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    handle->send(fail("the message is not a command call"));
    return;
  }
  PageCall call{page.label, is_app_page(uri), message["cmd"].get<std::string>(),
                message.contains("args") ? message["args"] : nlohmann::json(nullptr)};
  // Replies may come from a worker; the page is answered on the main thread.
  PageReply answer = [this, handle](Result<nlohmann::json> result) {
    if (std::this_thread::get_id() == main_thread_) {
      handle->send(result);
      return;
    }
    post([handle, result = std::move(result)] { handle->send(result); });
  };
  if (!settings_.on_page_call) {
    answer(fail("no handler for page calls"));
    return;
  }
  settings_.on_page_call(call, std::move(answer));
}

bool GtkHost::decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_page(uri)) return FALSE;
  // Other origins never load inside the app; a link the user followed goes to
  // the desktop's default handler when the opener scope admits it.
  webkit_policy_decision_ignore(decision);
  const bool user_asked = webkit_navigation_action_is_user_gesture(action) ||
                          webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  if (uri && user_asked && !is_app_page(uri) && settings_.may_open_externally && settings_.may_open_externally(uri)) {
    (void)open_external(uri);
  }
  return TRUE;
}

std::optional<std::string> GtkHost::stored_notification_permission() const {
  std::ifstream in(data_dir_ + "/notification-permission");
  std::string state;
  if (!(in >> state) || (state != "granted" && state != "denied")) return std::nullopt;
  return state;
}

void GtkHost::store_notification_permission(std::string_view state) const {
  g_mkdir_with_parents(data_dir_.c_str(), 0700);
  std::ofstream(data_dir_ + "/notification-permission") << state << "\n";
}

void GtkHost::show_notification(WebKitNotification* notification) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return;
  GVariantBuilder actions, hints;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // Titles and bodies carry startup names from the network, and notification
  // services read markup in them: escaped, a name shows as written and cannot
  // bring links or images of its own.
  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);
  char* title_text = g_markup_escape_text(title ? title : "", -1);
  char* body_text = g_markup_escape_text(body ? body : "", -1);
  g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.freedesktop.Notifications", "Notify",
                         g_variant_new("(susssasa{sv}i)", settings_.product_name.c_str(), 0u, "", title_text,
                                       body_text, &actions, &hints, -1),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  g_free(title_text);
  g_free(body_text);
  g_object_unref(bus);
}

// --- desktop services ------------------------------------------------------------------

Status GtkHost::open_external(std::string_view target) {
  std::string uri(target);
  if (g_path_is_absolute(uri.c_str())) {
    char* file_uri = g_filename_to_uri(uri.c_str(), nullptr, nullptr);
    if (!file_uri) return fail("not a usable path: " + uri);
    uri = file_uri;
    g_free(file_uri);
  }
  GAppLaunchContext* launch = g_app_launch_context_new();
  for (const char* name : switches_set_here) g_app_launch_context_unsetenv(launch, name);
  GError* error = nullptr;
  const bool launched = g_app_info_launch_default_for_uri(uri.c_str(), launch, &error);
  g_object_unref(launch);
  if (!launched) return fail(error_text(error));
  return ok();
}

void GtkHost::save_dialog(const SaveDialogOptions& options, std::function<void(std::optional<std::string>)> done) {
  GtkWindow* parent = nullptr;
  for (const auto& page : windows_) {
    if (gtk_window_is_active(GTK_WINDOW(page->window))) parent = GTK_WINDOW(page->window);
  }
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      options.title.empty() ? nullptr : options.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
  if (!options.default_path.empty()) {
    char* name = g_path_get_basename(options.default_path.c_str());
    if (g_path_is_absolute(options.default_path.c_str())) {
      char* folder = g_path_get_dirname(options.default_path.c_str());
      gtk_file_chooser_set_current_folder(files, folder);
      g_free(folder);
    }
    gtk_file_chooser_set_current_name(files, name);
    g_free(name);
  }
  for (const auto& filter : options.filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions) gtk_file_filter_add_pattern(gtk_filter, ("*." + extension).c_str());
    gtk_file_chooser_add_filter(files, gtk_filter);
  }
  auto* callback = new std::function<void(std::optional<std::string>)>(std::move(done));
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     auto* finish = static_cast<std::function<void(std::optional<std::string>)>*>(data);
                     std::optional<std::string> path;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       if (char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                         path = chosen;
                         g_free(chosen);
                       }
                     }
                     (*finish)(path);
                     delete finish;
                     g_object_unref(dialog);
                   }),
                   callback);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

namespace {

// Whether the Wayland compositor (if the session has one) offers layer
// surfaces; asked before GTK connects, since that decides its backend.
bool compositor_offers_layer_shell() {
  if (!g_getenv("WAYLAND_DISPLAY")) return false;
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return false;
  bool offered = false;
  static const wl_registry_listener listener = {
      .global = [](void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
        if (std::strcmp(interface, "zwlr_layer_shell_v1") == 0) *static_cast<bool*>(data) = true;
      },
      .global_remove = [](void*, wl_registry*, uint32_t) {},
  };
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &listener, &offered);
  wl_display_roundtrip(display);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return offered;
}

}  // namespace

void settle_allocator() {
  // The app's own threads (up to 64 page fetches at once, GDBus, the
  // engine's) each took a heap of the allocator's, up to sixteen on two
  // cores, and every heap keeps its own free pages: measured over a soak of
  // refreshes every 5 s and a Preferences page every 60 s, the app's private
  // memory rose about 1.8 MB an hour with the heaps left alone and about
  // 0.6 MB with two of them. The fetches spend their time waiting on the
  // network, not in the allocator, so two heaps are enough for them.
  mallopt(M_ARENA_MAX, 2);
  mallopt(M_MMAP_THRESHOLD, mapping_threshold);
}

Result<std::unique_ptr<Host>> make_gtk_host(HostSettings settings, GtkHostOptions options) {
  // Where the compositor offers layer surfaces the popover becomes one, which
  // needs GTK on Wayland. Elsewhere (GNOME on Wayland among them) no Wayland
  // window can be put at a point, so X11 (XWayland there) places it.
  gdk_set_allowed_backends(compositor_offers_layer_shell() ? "wayland,x11" : "x11,*");
  for (const auto& engine_switch : engine_switches) {
    if (g_getenv(engine_switch.name)) continue;
    g_setenv(engine_switch.name, engine_switch.value.c_str(), TRUE);
    switches_set_here.push_back(engine_switch.name);
  }
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
  return std::unique_ptr<Host>(std::make_unique<GtkHost>(std::move(settings), options));
}

}  // namespace vantly::platform
