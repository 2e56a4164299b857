/*
 * Plays the desktop's part in memory: window operations change records in a map, and what was done
 * is appended to a call log that tests can compare. Operations that can be made to fail look up
 * their own name first, so a simulated failure changes no state and logs nothing. Posted work
 * waits for run() or run_posted() and delayed work for run_delayed(), while spawned work runs at
 * once on the caller's thread. Desktop events are played by calling the callbacks kept in the
 * stored status item.
 */
#include "platform/fake/fake_host.h"

#include <algorithm>
#include <cmath>

namespace vantly::platform {

namespace {
std::string no_window(std::string_view label) { return "window not found: " + std::string(label); }
}  // namespace

// Gives nullopt when the operation may go ahead; otherwise the caller returns the error as its own
// result.
std::optional<Error> FakeHost::failure(std::string_view operation) const {
  auto it = failures.find(operation);
  if (it == failures.end()) return std::nullopt;
  return Error{it->second};
}

// The pointer leads into the map and holds until that window is closed; std::map does not move its
// entries when others are added.
Result<FakeHost::Window*> FakeHost::find(std::string_view label) {
  auto it = windows.find(label);
  if (it == windows.end()) return fail(no_window(label));
  return &it->second;
}

Result<const FakeHost::Window*> FakeHost::find(std::string_view label) const {
  auto it = windows.find(label);
  if (it == windows.end()) return fail(no_window(label));
  return &it->second;
}

// Each item leaves the queue before it runs, so work may post more work, which this same loop then
// runs. Once a quit code is set, the rest stays queued.
void FakeHost::run_posted() {
  while (!posted.empty() && !quit_code) {
    auto work = std::move(posted.front());
    posted.pop_front();
    work();
  }
}

void FakeHost::click_status_item(const TrayEvent& event) {
  if (status_item && status_item->on_event) status_item->on_event(event);
}

// Only the first row with the label is chosen. With no figure set yet the mark counts as off, so
// toggle receives true; with figures hidden it receives false.
bool FakeHost::choose_menu_row(std::string_view label) {
  if (!status_item) return false;
  for (const auto& row : status_item->menu) {
    if (row.label != label) continue;
    if (row.choose) row.choose();
    // A check item asks for the state opposite to its mark, as a real menu does.
    if (row.toggle) row.toggle(!(status_figure && status_figure->figures_hidden));
    return true;
  }
  return false;
}

void FakeHost::report_tray_path(TrayPath path) {
  if (status_item && status_item->on_tray_path) status_item->on_tray_path(path);
}

// What ready posts is run in the same call. Unlike a real event loop this one returns when the
// queue is empty, with 0 if nothing called quit().
int FakeHost::run(std::function<void()> ready) {
  record("run");
  if (ready) ready();
  run_posted();
  return quit_code.value_or(0);
}

void FakeHost::quit(int code) {
  record("quit " + std::to_string(code));
  // The first code wins: quit(0) and then quit(3) logs both calls but keeps 0.
  if (!quit_code) quit_code = code;
}

void FakeHost::post(std::function<void()> work) { posted.push_back(std::move(work)); }

// Tests want determinism more than threads.
void FakeHost::spawn(std::function<void()> work) { work(); }

void FakeHost::post_after(std::chrono::milliseconds delay, std::function<void()> work) {
  delayed.emplace_back(delay, std::move(work));
}

// With delays of 100 and 500 ms, run_delayed(200) runs the first and leaves the second with 300,
// so a following run_delayed(300) runs that one.
void FakeHost::run_delayed(std::chrono::milliseconds elapsed) {
  std::vector<std::function<void()>> due;
  for (auto entry = delayed.begin(); entry != delayed.end();) {
    if (entry->first <= elapsed) {
      due.push_back(std::move(entry->second));
      entry = delayed.erase(entry);
    } else {
      entry->first -= elapsed;
      ++entry;
    }
  }
  // Run only after the walk, because work that calls post_after() grows the vector and would
  // invalidate the iterator. Such new work waits for the next call, even with no delay. Due work
  // runs in the order asked, not by delay.
  for (auto& work : due) work();
}

void FakeHost::use_accessory_mode() {
  record("accessory");
  accessory = true;
}

Status FakeHost::create_window(const WindowSpec& spec) {
  if (auto error = failure("create_window")) return *error;
  if (windows.contains(spec.label)) return fail("a window labelled " + spec.label + " already exists");
  record("create " + spec.label);
  // A window created visible also starts out focused; its position stays empty until
  // set_position().
  Window window{spec, spec.visible, spec.visible, std::nullopt, {}};
  windows.emplace(spec.label, std::move(window));
  // The map sorts by label, so the order of creation is kept separately for window_labels().
  creation_order.push_back(spec.label);
  return ok();
}

bool FakeHost::has_window(std::string_view label) const { return windows.contains(label); }

Result<bool> FakeHost::is_visible(std::string_view label) const {
  if (auto error = failure("is_visible")) return *error;
  auto window = find(label);
  if (!window) return window.failure();
  return (*window)->visible;
}

Result<bool> FakeHost::is_focused(std::string_view label) const {
  auto window = find(label);
  if (!window) return window.failure();
  return (*window)->focused;
}

Result<Size> FakeHost::outer_size(std::string_view label) const {
  if (auto error = failure("outer_size")) return *error;
  auto window = find(label);
  if (!window) return window.failure();
  const Size& logical = (*window)->spec.size;
  // The spec's size is logical and the answer is in physical pixels, rounded to the nearest: a
  // width of 333 at scale 1.5 is 499.5 and gives 500.
  return Size{static_cast<int>(std::lround(logical.width * scale)), static_cast<int>(std::lround(logical.height * scale))};
}

// Fake windows have no frame, so both sizes agree. A failure set for "outer_size" therefore shows
// up here too.
Result<Size> FakeHost::inner_size(std::string_view label) const { return outer_size(label); }

Result<double> FakeHost::scale_factor(std::string_view label) const {
  if (!has_window(label)) return fail(no_window(label));
  return scale;
}

Status FakeHost::set_position(std::string_view label, Point position) {
  if (auto error = failure("set_position")) return *error;
  auto window = find(label);
  if (!window) return window.failure();
  (*window)->position = position;
  record("move " + std::string(label) + " " + std::to_string(position.x) + "," + std::to_string(position.y));
  return ok();
}

Status FakeHost::show(std::string_view label) {
  if (auto error = failure("show")) return *error;
  auto window = find(label);
  if (!window) return window.failure();
  (*window)->visible = true;
  record("show " + std::string(label));
  return ok();
}

Status FakeHost::hide(std::string_view label) {
  if (auto error = failure("hide")) return *error;
  auto window = find(label);
  if (!window) return window.failure();
  (*window)->visible = false;
  (*window)->focused = false;
  record("hide " + std::string(label));
  return ok();
}

Status FakeHost::focus(std::string_view label) {
  if (auto error = failure("focus")) return *error;
  auto window = find(label);
  if (!window) return window.failure();
  // Clearing every window first leaves exactly one focused. Visibility is not touched, so a hidden
  // window can hold the focus.
  for (auto& [name, other] : windows) other.focused = false;
  (*window)->focused = true;
  record("focus " + std::string(label));
  return ok();
}

Status FakeHost::close(std::string_view label) {
  if (!windows.contains(label)) return fail(no_window(label));
  windows.erase(windows.find(label));
  // Must go together with the map entry, or window_labels() would still list the closed window.
  std::erase(creation_order, std::string(label));
  record("close " + std::string(label));
  return ok();
}

Status FakeHost::start_dragging(std::string_view label) {
  if (!has_window(label)) return fail(no_window(label));
  record("drag " + std::string(label));
  return ok();
}

Status FakeHost::evaluate_script(std::string_view label, std::string script) {
  if (auto error = failure("evaluate_script")) return *error;
  auto window = find(label);
  if (!window) return window.failure();
  // Logged before the script is moved into the window's list, which may leave the string empty.
  record("script " + std::string(label) + " " + script);
  (*window)->scripts.push_back(std::move(script));
  return ok();
}

std::vector<std::string> FakeHost::window_labels() const { return creation_order; }

// The point is ignored: whatever the test put in work_area is the answer, nullopt included.
std::optional<PhysicalRect> FakeHost::work_area_at(Point) const { return work_area; }

std::optional<PhysicalRect> FakeHost::primary_work_area() const { return primary_area; }

void FakeHost::notify(const Notice& notice) {
  record("notify " + notice.title);
  notices.push_back(notice);
}

void FakeHost::apply_backdrop(std::string_view label) { record("backdrop " + std::string(label)); }

Status FakeHost::create_status_item(const StatusItemSpec& spec) {
  if (auto error = failure("create_status_item")) return *error;
  record("status item " + spec.id);
  // The callbacks are kept with the spec, which is where click_status_item() and the other
  // simulated events find them. A second call replaces the first item.
  status_item = spec;
  return ok();
}

Status FakeHost::set_status_figure(const StatusFigure& figure) {
  if (auto error = failure("set_status_figure")) return *error;
  // Title "A" with lines "b" and "c" is logged as "A | b | c".
  std::string tooltip = figure.tooltip_title;
  for (const auto& line : figure.tooltip_lines) tooltip += " | " + line;
  record("status figure label=\"" + figure.label + "\" guide=\"" + figure.guide + "\" tooltip=\"" + tooltip +
         "\" hidden=" + (figure.figures_hidden ? "true" : "false"));
  status_figure = figure;
  return ok();
}

Status FakeHost::open_external(std::string_view url) {
  if (auto error = failure("open_external")) return *error;
  record("open " + std::string(url));
  return ok();
}

void FakeHost::save_dialog(const SaveDialogOptions& options, std::function<void(std::optional<std::string>)> done) {
  record("save dialog " + options.default_path);
  // Answers before returning, while a real dialog answers later. The initial nullopt plays a
  // cancelled dialog.
  done(next_save_path);
}

}  // namespace vantly::platform
