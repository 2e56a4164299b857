#pragma once
// The desktop host: everything the app needs from the platform's application
// shell, as one small interface. Backends: gtk/ (Linux) and fake/ (tests).
// Windows are addressed by their label; every operation that can fail returns
// a value saying so.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace vantly::platform {

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

// A screen rectangle in physical pixels, origin top left, y downward.
struct PhysicalRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PhysicalRect&) const = default;
};

// The same in logical points, as some platforms report it.
struct LogicalRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const LogicalRect&) const = default;
};

using ItemRect = std::variant<PhysicalRect, LogicalRect>;

struct WindowSpec {
  std::string label;
  std::string page = "index.html";  // path within the app's origin
  std::string title;
  Size size;
  std::optional<Size> min_size;
  bool decorations = true;
  bool transparent = false;  // window and page background see-through
  bool resizable = true;
  bool maximizable = true;
  bool always_on_top = false;
  bool visible = true;  // shown (and focused) on creation
  bool skip_taskbar = false;  // no taskbar or pager entry
  bool utility = false;  // a helper window (no switcher entry where the desktop honours it)
  // Drops from the status item like a menu: where the compositor offers
  // layer surfaces it becomes one, anchored at the panel's edge.
  bool popup = false;
};

// Why a window is asked to go away by something other than the app.
enum class Dismissal {
  close_request,  // the window manager's close (Alt+F4, a taskbar's close)
  escape,         // the Escape key
};

// One event on the status item, as the click handler receives it.
enum class TrayEventKind { click, double_click, enter, move, leave };
enum class MouseButton { left, right, middle };
enum class ButtonState { down, up };

struct TrayEvent {
  TrayEventKind kind = TrayEventKind::click;
  MouseButton button = MouseButton::left;
  ButtonState state = ButtonState::up;
  Point cursor;
  ItemRect rect;
};

// A straight (not premultiplied) RGBA image, rows top to bottom.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4
};

// One row of the status item's menu; a row without a label is a separator.
// A row with `toggle` is a check item: its mark shows the "Hide Figures"
// state of the last status figure, and a click asks for the other state
// (the mark moves only when a figure with that state comes back).
struct MenuRow {
  std::string label;
  std::function<void()> choose;
  std::function<void(bool checked)> toggle;
};

// How the status item reached the screen.
enum class TrayPath {
  status_notifier,  // registered with a StatusNotifierWatcher
  xembed,           // an icon in a legacy (XEmbed) system tray
  none,             // neither exists: nothing shows the item
};

struct StatusItemSpec {
  std::string id;
  std::string tooltip;
  RgbaImage icon;
  bool icon_is_template = true;  // drawn in the panel's own colour where supported
  // The icon theme name panels look up first (used only where it resolves),
  // and pixmaps at several sizes, coloured for the panel, for the rest.
  std::string icon_name;
  std::vector<RgbaImage> pixmaps;
  std::vector<MenuRow> menu;
  std::function<void(const TrayEvent&)> on_event;
  // Told how the item reached the screen, at start and whenever that changes.
  std::function<void(TrayPath)> on_tray_path;
};

// A desktop notification with buttons.
struct Notice {
  std::string title;
  std::string body;
  std::vector<std::pair<std::string, std::string>> actions;  // key, label
  std::function<void(std::string_view key)> on_action;
};

// What tells a dark panel from a light one.
struct PanelLook {
  bool prefers_dark = false;  // the desktop's dark-style preference
  std::string theme_name;     // the GTK theme, e.g. "Adwaita-dark"
  std::string desktop;        // XDG_CURRENT_DESKTOP, e.g. "GNOME", "KDE", "XFCE"
};

// How the popover is put under the status item.
enum class Placement {
  x11,          // an X11 window moved to a point (XWayland included)
  layer_shell,  // a Wayland layer surface anchored at the panel's edge
};

// What the status item shows besides its icon: a short label beside it, on
// panels that show one, and a tooltip of a title over plain-text lines.
struct StatusFigure {
  std::string label;  // empty: the icon alone
  std::string guide;  // the widest text the label is expected to take, so the panel keeps its width
  std::string tooltip_title;
  std::vector<std::string> tooltip_lines;
  bool figures_hidden = false;  // the "Hide Figures" state, for the item's menu
};

// A call from a page through the bridge.
struct PageCall {
  std::string label;  // the calling window
  bool from_embedded_assets = false;  // its page came from the app's own origin
  std::string command;
  nlohmann::json args;  // an object, or null when none were sent
};

// Answers a page call: a JSON value resolves it, an error rejects it with the
// bare text. A reply may be sent from any thread: the host answers the page on
// its main thread.
using PageReply = std::function<void(Result<nlohmann::json>)>;

// What the app's origin answers for one request path.
struct PageResource {
  int status = 200;
  std::string media_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct SaveDialogOptions {
  std::string title;
  std::string default_path;  // a file name, or a path whose folder the dialog opens in
  std::vector<FileFilter> filters;
};

struct HostSettings {
  std::string app_id;  // reverse-DNS identifier: names the data folders
  std::string product_name;
  // Where pages load from: empty for the embedded assets; a development server
  // URL ("http://localhost:1420") in development builds only.
  std::string dev_server_url;
  std::function<PageResource(std::string_view path)> serve;
  std::function<void(const PageCall&, PageReply)> on_page_call;
  // A window gained (true) or lost (false) the keyboard focus.
  std::function<void(std::string_view label, bool focused)> on_focus_change;
  // A window was mapped (true) or unmapped (false): shown or hidden, by the app or the desktop.
  std::function<void(std::string_view label, bool visible)> on_visibility_change;
  // Whether an outside URL a page tries to open may go to the desktop's default handler.
  std::function<bool(std::string_view url)> may_open_externally;
  // A window was asked to go away from outside the app; without a handler it is hidden.
  std::function<void(std::string_view label, Dismissal why)> on_dismiss;
};

class Host {
 public:
  virtual ~Host() = default;

  // Runs the event loop; `ready` runs once on the loop before any user event.
  // Returns the code given to quit().
  virtual int run(std::function<void()> ready) = 0;
  // Ends the event loop (and with it every window and web process).
  virtual void quit(int code) = 0;
  // Runs `work` on the main thread; callable from any thread.
  virtual void post(std::function<void()> work) = 0;
  // Runs `work` on a worker thread.
  virtual void spawn(std::function<void()> work) = 0;
  // Runs `work` on the main thread once `delay` has passed, unless the loop has
  // ended by then. Main thread. Whole seconds may be rounded to let the system
  // wake the process once for several timers.
  virtual void post_after(std::chrono::milliseconds delay, std::function<void()> work) = 0;

  // Hides the app from the taskbar, pager and switcher for good.
  virtual void use_accessory_mode() = 0;

  virtual Status create_window(const WindowSpec& spec) = 0;
  virtual bool has_window(std::string_view label) const = 0;
  virtual Result<bool> is_visible(std::string_view label) const = 0;
  virtual Result<bool> is_focused(std::string_view label) const = 0;
  virtual Result<Size> outer_size(std::string_view label) const = 0;
  virtual Result<Size> inner_size(std::string_view label) const = 0;
  virtual Result<double> scale_factor(std::string_view label) const = 0;
  // Moves the window's top-left corner, in physical pixels.
  virtual Status set_position(std::string_view label, Point position) = 0;
  virtual Status show(std::string_view label) = 0;
  // Unmaps the window, so its page stops drawing.
  virtual Status hide(std::string_view label) = 0;
  virtual Status focus(std::string_view label) = 0;
  virtual Status close(std::string_view label) = 0;
  // Lets the user move the window with the pointer button that is down now.
  virtual Status start_dragging(std::string_view label) = 0;
  // Hands a script to the window's page without waiting; scripts run in request order.
  virtual Status evaluate_script(std::string_view label, std::string script) = 0;
  // The labels of the windows that exist, oldest first.
  virtual std::vector<std::string> window_labels() const = 0;

  // The usable area (screen less panels) of the monitor at a point; none when unknown.
  virtual std::optional<PhysicalRect> work_area_at(Point point) const = 0;
  // The same for the primary monitor.
  virtual std::optional<PhysicalRect> primary_work_area() const = 0;
  // How popup windows are placed on this display.
  virtual Placement placement() const = 0;
  // What the panel's colour can be told from.
  virtual PanelLook panel_look() const = 0;

  // Puts the system's translucent backdrop behind a transparent window, where
  // the platform has one; elsewhere it does nothing.
  virtual void apply_backdrop(std::string_view label) = 0;

  virtual Status create_status_item(const StatusItemSpec& spec) = 0;

  // Sets the status item's label, tooltip and "Hide Figures" state. A host
  // whose status item has none of these keeps its icon alone.
  virtual Status set_status_figure(const StatusFigure& figure) {
    (void)figure;
    return ok();
  }

  // Sends a desktop notification; a chosen action is reported on the main thread.
  virtual void notify(const Notice& notice) = 0;

  // The desktop's accent colour as red, green and blue, each nominally 0..1;
  // none when the desktop has none. Main thread.
  virtual std::optional<std::array<double, 3>> accent_color() const = 0;

  // Opens a URL or path with the desktop's default handler.
  virtual Status open_external(std::string_view url) = 0;

  // Shows a save dialog (call on the main thread); `done` receives the chosen
  // path, or none when the user cancelled.
  virtual void save_dialog(const SaveDialogOptions& options,
                           std::function<void(std::optional<std::string>)> done) = 0;
};

}  // namespace vantly::platform
