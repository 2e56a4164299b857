#pragma once
// An in-memory host for unit tests: windows are records, every operation is
// appended to `calls` ("show main", "move main 712,604", "script main <text>"),
// and each failure can be switched on.
#include <deque>
#include <map>
#include <set>

#include "platform/host.h"

namespace vantly::platform {

class FakeHost : public Host {
 public:
  struct Window {
    WindowSpec spec;
    bool visible = false;
    bool focused = false;
    std::optional<Point> position;
    std::vector<std::string> scripts;
  };

  // What happened, in order.
  std::vector<std::string> calls;
  std::map<std::string, Window, std::less<>> windows;
  std::vector<std::string> creation_order;

  // Failures to simulate: operation name ("is_visible", "outer_size", "show",
  // "create_window", ...) -> error text.
  std::map<std::string, std::string, std::less<>> failures;
  double scale = 1.0;
  std::optional<PhysicalRect> work_area;
  std::optional<PhysicalRect> primary_area;
  Placement placement_kind = Placement::x11;
  PanelLook look;
  std::vector<Notice> notices;
  std::optional<StatusItemSpec> status_item;
  std::optional<StatusFigure> status_figure;  // the last one set
  std::optional<std::string> next_save_path;
  std::optional<std::array<double, 3>> accent;
  bool accessory = false;
  std::optional<int> quit_code;
  std::deque<std::function<void()>> posted;
  // Work asked for later, with its delay, in the order asked.
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> delayed;

  // Runs posted work until none is left.
  void run_posted();
  // Runs the delayed work whose delay is at most `elapsed`, as if that much time
  // had passed since it was asked for; the rest stays queued.
  void run_delayed(std::chrono::milliseconds elapsed);
  // Delivers a status-item event as the desktop would.
  void click_status_item(const TrayEvent& event);
  // Chooses the status item's menu row with this label; false when there is none.
  bool choose_menu_row(std::string_view label);
  // Reports how the status item reached the screen, as the desktop would.
  void report_tray_path(TrayPath path);

  int run(std::function<void()> ready) override;
  void quit(int code) override;
  void post(std::function<void()> work) override;
  void spawn(std::function<void()> work) override;
  void post_after(std::chrono::milliseconds delay, std::function<void()> work) override;
  void use_accessory_mode() override;
  Status create_window(const WindowSpec& spec) override;
  bool has_window(std::string_view label) const override;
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
  Placement placement() const override { return placement_kind; }
  PanelLook panel_look() const override { return look; }
  void notify(const Notice& notice) override;
  void apply_backdrop(std::string_view label) override;
  Status create_status_item(const StatusItemSpec& spec) override;
  Status set_status_figure(const StatusFigure& figure) override;
  std::optional<std::array<double, 3>> accent_color() const override { return accent; }
  Status open_external(std::string_view url) override;
  void save_dialog(const SaveDialogOptions& options,
                   std::function<void(std::optional<std::string>)> done) override;

 private:
  std::optional<Error> failure(std::string_view operation) const;
  Result<Window*> find(std::string_view label);
  Result<const Window*> find(std::string_view label) const;
  void record(std::string text) { calls.push_back(std::move(text)); }
};

}  // namespace vantly::platform
