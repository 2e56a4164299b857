/*
 * Turns a page's call into a C++ function call and its result into a reply. dispatch_command finds
 * the row by name, lets its binder decode the arguments, then runs the bound function on the
 * calling thread or through the host's spawn hook. The functions reach their services through the
 * host in Caller; a service that is not set up mostly becomes an error text, while several absent
 * hooks are passed over in silence. The save dialog and write_file are tied together by
 * ChosenPaths: a window can write a path after choosing it there, once per choice.
 */
#include "services/commands.h"

#include <utility>
#include <vector>

#include "services/base64.h"
#include "services/http_client.h"
#include "services/key_store.h"
#include "services/launch_at_login.h"
#include "services/local_backend.h"
#include "services/log_export.h"
#include "services/log_service.h"
#include "services/system_io.h"
#include "services/system_queries.h"
#include "services/text.h"
#include "services/updater/updater_service.h"

namespace vantly {

using nlohmann::json;

// --- decoding arguments ----------------------------------------------------------------

namespace command_args {

// Scalars carry their value, so 5 reads as "integer `5`" and the text a as "string" followed by
// the quoted a. Arrays and objects give just their kind, which keeps a large argument out of the
// error text.
std::string json_kind(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean `" + value.dump() + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case json::value_t::string: return "string " + value.dump();
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "unknown";
  }
}

// A count of -1 sent to a command named x would read: invalid args `count` for command `x`:
// followed by the reason.
Error invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
              std::string(reason));
}

// Goes through invalid_args, so the finished text names both the key and the command twice, once
// in the frame and once in the reason.
Error missing_key(std::string_view key, std::string_view command) {
  return invalid_args(key, command, "command " + std::string(command) + " missing required key " + std::string(key));
}

namespace {

std::string wrong_type(const json& value, std::string_view expected) {
  return "invalid type: " + json_kind(value) + ", expected " + std::string(expected);
}

}  // namespace

// The result points into `args` and is valid no longer than it. A key that holds null is found and
// gives a pointer to that null, which is how callers tell null from absent.
const json* argument(const json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto found = args.find(key);
  return found == args.end() ? nullptr : &*found;
}

Result<std::string> TextValue::read(const json& value) {
  if (!value.is_string()) return fail(wrong_type(value, "a string"));
  return value.get<std::string>();
}

Result<std::uint64_t> UnsignedValue::read(const json& value) {
  if (!value.is_number_unsigned()) return fail(wrong_type(value, "a non-negative integer"));
  return value.get<std::uint64_t>();
}

// The library counts signed and unsigned storage as integers, so both -1 and 3 pass. 3.0 is stored
// as floating point and is refused.
Result<std::int64_t> IntegerValue::read(const json& value) {
  if (!value.is_number_integer()) return fail(wrong_type(value, "an integer"));
  return value.get<std::int64_t>();
}

// The type check is TextValue's, so a number is refused with the usual "expected a string" reason
// before any decoding is tried.
Result<std::string> BytesValue::read(const json& value) {
  auto text = TextValue::read(value);
  if (!text) return text;
  auto bytes = decode_base64(*text);
  if (!bytes) return fail("not Base64");
  return std::move(*bytes);
}

Result<json> RequiredJson::decode(std::string_view command, const json& args) const {
  const json* value = argument(args, key);
  if (!value) return missing_key(key, command);
  // The value is copied out, so the bound call can outlive the arguments it was decoded from.
  return *value;
}

// Has no failing path: a value of any type is passed on, and the command that takes it must cope
// with its shape.
Result<json> OptionalJson::decode(std::string_view, const json& args) const {
  const json* value = argument(args, key);
  return value ? *value : json(nullptr);
}

}  // namespace command_args

// --- the commands, as plain functions ------------------------------------------------

namespace commands {
namespace {

// Gives a borrowed pointer; the host keeps the store. Callers pass the failure on, so the page
// sees this text.
Result<KeyStore*> key_store(const Caller& caller) {
  if (!caller.host.key_store) return fail("the key store is not set up");
  return caller.host.key_store.get();
}

Result<const AppConfig*> config(const Caller& caller) {
  if (!caller.host.config) return fail("the configuration is not set up");
  return caller.host.config;
}

// Runs without windows are a normal case, for which each window command answers with this error
// instead of reaching a null host.
Result<platform::Host*> windows(const Caller& caller) {
  if (!caller.host.windows) return fail("no windows in this run");
  return caller.host.windows;
}

// The window a window operation is about: the one named, else the caller's own.
std::string window_of(const Caller& caller, const std::optional<std::string>& label) {
  // An empty label still counts as named and is passed on; the caller's own window stands in just
  // when the label was absent or null.
  return label.value_or(std::string(caller.label));
}

}  // namespace

// The API key.

Result<std::optional<std::string>> load_secure_api_key(const Caller& caller, std::optional<std::string> scope) {
  auto store = key_store(caller);
  if (!store) return store.failure();
  // The scope goes on as it came, with none kept distinct from an empty text. Store and clear do
  // the same.
  return load_api_key(**store, scope);
}

Status store_secure_api_key(const Caller& caller, std::string api_key, std::optional<std::string> scope) {
  auto store = key_store(caller);
  if (!store) return store.failure();
  return store_api_key(**store, api_key, scope);
}

Status clear_secure_api_key(const Caller& caller, std::optional<std::string> scope) {
  auto store = key_store(caller);
  if (!store) return store.failure();
  return clear_api_key(**store, scope);
}

// Logs.

Result<std::string> get_log_dir(const Caller& caller) {
  auto settings = config(caller);
  if (!settings) return settings.failure();
  auto folder = log_folder(**settings, caller.host.desktop);
  if (!folder) return folder.failure();
  // A path may hold bytes that are not UTF-8, which the JSON library refuses to serialise, so
  // those are replaced and the text may then differ from the real folder name.
  return decode_utf8_lossy(folder->string());
}

Result<std::string> export_logs(const Caller& caller) {
  auto settings = config(caller);
  if (!settings) return settings.failure();
  // The qualification is needed: inside this namespace the plain name finds the one-argument
  // command itself, which hides the function that does the export.
  return vantly::export_logs(**settings, caller.host.desktop, caller.host.save_dialog);
}

// `plugin:log|log` {level: 1 trace .. 5 error, message, location?}: hands the
// record to the log service under "webview" or "webview:<location>".
struct PageLogLevel {
  std::string_view key;
  Result<LogLevel> decode(std::string_view command, const json& args) const {
    const json* value = command_args::argument(args, key);
    if (!value) return command_args::missing_key(key, command);
    // Both a value that is no integer, such as "3" or 2.5, and an integer that maps to no level
    // end as none, so they share one rejection below.
    auto level = value->is_number_integer() ? page_log_level(value->get<int>()) : std::nullopt;
    if (!level) return command_args::invalid_args(key, command, "expected a level from 1 (trace) to 5 (error)");
    return *level;
  }
};

// Returns nothing, so the binding answers null and the page learns no outcome of the logging.
void log_from_page(LogLevel level, std::string message, std::optional<std::string> location) {
  log_page_record(level, message, location);
}

// The shell.

void open_preferences(const Caller& caller) {
  // A host without this hook leaves the call without effect, and the page still gets its null
  // answer. Quit, exit, restart and the emit commands treat their hooks the same way.
  if (caller.host.open_preferences) caller.host.open_preferences();
}

void quit_app(const Caller& caller) {
  if (caller.host.exit) caller.host.exit(0);
}

// The popover page's hand-over. Only the popover's own page may give or take
// it. Its cards come to a few KiB each; anything far larger is not the page's doing.
constexpr std::size_t kMaxPopoverStateBytes = 8 << 20;

// Judges by the label in Caller, which dispatch_command received beside the arguments; nothing in
// the page's arguments can change it.
Status popover_page_only(const Caller& caller, std::string_view command) {
  if (caller.label == "main") return ok();
  return fail(std::string(command) + " is for the popover's page only");
}

Status keep_popover_state(const Caller& caller, json state, std::optional<std::int64_t> wake_at_ms) {
  // Comes before the size check, so a refused window does not cost a serialisation of its state.
  if (auto allowed = popover_page_only(caller, "keep_popover_state"); !allowed) return allowed;
  // Measures the serialised text, since a JSON value has no byte size of its own. The limit is 8 x
  // 1,048,576 = 8,388,608 bytes; a state of exactly that size is still kept.
  if (state.dump().size() > kMaxPopoverStateBytes)
    return fail("The popover's state is larger than " + std::to_string(kMaxPopoverStateBytes) + " bytes");
  if (caller.host.keep_popover_state) caller.host.keep_popover_state(std::move(state), wake_at_ms);
  return ok();
}

Result<json> take_popover_state(const Caller& caller) {
  if (auto allowed = popover_page_only(caller, "take_popover_state"); !allowed) return allowed.failure();
  // Without a hook the page gets the hand-over's shape with nothing in it, a null state and an
  // empty event list, so it needs no special case.
  if (!caller.host.take_popover_state) return json{{"state", nullptr}, {"events", json::array()}};
  return caller.host.take_popover_state();
}

// The popover page's own hide once its window lost the focus; the number is
// the show the focus was lost in, from the focus event.
Status hide_popover_after_focus_loss(const Caller& caller, std::uint64_t shown) {
  if (auto allowed = popover_page_only(caller, "hide_popover_after_focus_loss"); !allowed) return allowed;
  // The show number is passed on unchecked; comparing it with the current show is left to the
  // hook.
  if (caller.host.hide_popover_after_focus_loss) caller.host.hide_popover_after_focus_loss(shown);
  return ok();
}

// The panel figure. A label is a few characters beside the icon and the
// tooltip one line per startup; anything far larger is not the page's doing.
constexpr std::size_t kMaxLabelBytes = 64;
// Together with the line limit this bounds a tooltip at 500 x 400 = 200,000 bytes of text.
constexpr std::size_t kMaxTooltipLines = 500;
// Counted in UTF-8 bytes, not characters: a line of 200 two-byte letters is just at the limit.
constexpr std::size_t kMaxTooltipLineBytes = 400;

// A list of texts, such as the tooltip's lines.
struct RequiredTextList {
  std::string_view key;
  // Checks the count before copying a line, and one bad line rejects the whole list, so a command
  // never receives part of a tooltip. An empty list is accepted.
  Result<std::vector<std::string>> decode(std::string_view command, const json& args) const {
    const json* value = command_args::argument(args, key);
    if (!value) return command_args::missing_key(key, command);
    if (!value->is_array()) return command_args::invalid_args(key, command, "expected a list of strings");
    if (value->size() > kMaxTooltipLines)
      return command_args::invalid_args(key, command, "expected at most " + std::to_string(kMaxTooltipLines) + " lines");
    std::vector<std::string> lines;
    for (const auto& line : *value) {
      if (!line.is_string()) return command_args::invalid_args(key, command, "expected a list of strings");
      // Reads the length through a reference, so an oversized line is refused without being
      // copied.
      if (line.get_ref<const std::string&>().size() > kMaxTooltipLineBytes)
        return command_args::invalid_args(key, command, "a line is longer than " + std::to_string(kMaxTooltipLineBytes) + " bytes");
      lines.push_back(line.get<std::string>());
    }
    return lines;
  }
};

// true or false; absent and null read as false.
struct OptionalFlag {
  std::string_view key;
  // Does not convert: 1 and "true" are refused rather than read as true.
  Result<bool> decode(std::string_view command, const json& args) const {
    const json* value = command_args::argument(args, key);
    if (!value || value->is_null()) return false;
    if (!value->is_boolean()) return command_args::invalid_args(key, command, "expected a boolean, found " + command_args::json_kind(*value));
    return value->get<bool>();
  }
};

// Puts the popover's figure on the status item: the label beside the icon
// (with the widest text it may take), the tooltip's lines under the
// product's name, and the "Hide Figures" state for the item's menu.
Status set_panel_figure(const Caller& caller, std::string label, std::optional<std::string> guide,
                        std::vector<std::string> tooltip, bool figures_hidden) {
  // Both texts are checked before anything is moved or shown, so a refused call leaves the
  // previous figure in place. 64 bytes pass and 65 do not; a missing guide has nothing to check.
  if (label.size() > kMaxLabelBytes || (guide && guide->size() > kMaxLabelBytes))
    return fail("The panel label is longer than " + std::to_string(kMaxLabelBytes) + " bytes");
  // Unlike the window commands, a run without windows counts as success here: the figure has
  // nowhere to go, and the page need not treat that as an error.
  if (!caller.host.windows) return ok();
  platform::StatusFigure figure;
  figure.label = std::move(label);
  // Must read figure.label, not label, whose text was moved away on the line before. Without a
  // guide, the label serves as its own widest text.
  figure.guide = guide.value_or(figure.label);
  // The fixed name stands in when the host has no configuration, so this command works without
  // one.
  figure.tooltip_title = caller.host.config ? caller.host.config->product_name : std::string("Vantly");
  figure.tooltip_lines = std::move(tooltip);
  figure.figures_hidden = figures_hidden;
  return caller.host.windows->set_status_figure(figure);
}

// An absent or null code exits with 0, the same as quit_app.
void process_exit(const Caller& caller, std::optional<std::int64_t> code) {
  if (caller.host.exit) caller.host.exit(static_cast<int>(code.value_or(0)));
}

void process_restart(const Caller& caller) {
  if (caller.host.restart) caller.host.restart();
}

// The app's own names.

Result<std::string> app_name(const Caller& caller) {
  // Name, version and identifier all answer with a copy from the configuration, and with the same
  // error when there is none.
  auto settings = config(caller);
  if (!settings) return settings.failure();
  return (*settings)->product_name;
}

Result<std::string> app_version(const Caller& caller) {
  auto settings = config(caller);
  if (!settings) return settings.failure();
  return (*settings)->version;
}

Result<std::string> app_identifier(const Caller& caller) {
  auto settings = config(caller);
  if (!settings) return settings.failure();
  return (*settings)->identifier;
}

// Events. Pages keep their own listener maps; listening needs nothing on this side.

void listen() {}

// No target is passed on as none, where emit_to names one. The caller's label goes along as the
// last argument in both, so the receiver can tell which window sent the event.
void emit(const Caller& caller, std::string event, json payload) {
  if (caller.host.emit) caller.host.emit(std::nullopt, std::move(event), std::move(payload), std::string(caller.label));
}

void emit_to(const Caller& caller, std::string target, std::string event, json payload) {
  if (caller.host.emit) caller.host.emit(std::move(target), std::move(event), std::move(payload), std::string(caller.label));
}

// Windows.

template <Status (platform::Host::*action)(std::string_view)>
Status window_action(const Caller& caller, std::optional<std::string> label) {
  // Each member function given as template argument makes its own command, so one body serves
  // show, hide, focus, dragging and close. For example, hide called by "main" without a label acts
  // on "main", while the label "preferences" acts on that window instead.
  auto host = windows(caller);
  if (!host) return host.failure();
  return ((*host)->*action)(window_of(caller, label));
}

// The counterpart for const queries that return a value. T has to be given first, because the type
// of the second template argument depends on it.
template <typename T, Result<T> (platform::Host::*query)(std::string_view) const>
Result<T> window_query(const Caller& caller, std::optional<std::string> label) {
  auto host = windows(caller);
  if (!host) return host.failure();
  return ((*host)->*query)(window_of(caller, label));
}

// Needed because encode_value has no overload for Size; here the pair becomes an object with width
// and height, and a failed query passes its error on.
template <Result<platform::Size> (platform::Host::*query)(std::string_view) const>
Result<json> window_size(const Caller& caller, std::optional<std::string> label) {
  auto size = window_query<platform::Size, query>(caller, std::move(label));
  if (!size) return size.failure();
  return json{{"width", size->width}, {"height", size->height}};
}

Status open_url(const Caller& caller, std::string url) {
  auto host = windows(caller);
  if (!host) return host.failure();
  return (*host)->open_external(url);
}

// Dialogs.

std::vector<platform::FileFilter> filters_of(const json& list) {
  // Lenient, since filters are a convenience: anything but an array gives no filters, and entries
  // that are no objects are skipped. Within an entry, extensions that are no texts are dropped,
  // and an entry without an extension list is kept with an empty one.
  std::vector<platform::FileFilter> filters;
  if (!list.is_array()) return filters;
  for (const auto& entry : list) {
    if (!entry.is_object()) continue;
    platform::FileFilter filter{entry.value("name", std::string()), {}};
    if (entry.contains("extensions") && entry["extensions"].is_array()) {
      for (const auto& ext : entry["extensions"]) {
        if (ext.is_string()) filter.extensions.push_back(ext.get<std::string>());
      }
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

// Answers with the chosen path, or null when the user cancelled.
void save_dialog(const Caller& caller, Reply reply, std::optional<std::string> title,
                 std::optional<std::string> default_path, json filters) {
  auto host = windows(caller);
  // A function that takes a Reply must answer on each of its paths, because the binding sends
  // nothing for it; returning without this would leave the page waiting.
  if (!host) return reply(host.failure());
  platform::SaveDialogOptions options{title.value_or(""), default_path.value_or(""), filters_of(filters)};
  (*host)->save_dialog(options, [chosen = caller.host.chosen_paths, label = std::string(caller.label),
                                 reply = std::move(reply)](std::optional<std::string> path) {
    // Recorded before the reply, since the page may call write_file as soon as it has the path. A
    // cancelled dialog passes none, which also withdraws the window's earlier choice.
    if (chosen) chosen->remember(label, path);
    reply(path ? json(*path) : json(nullptr));
  });
}

// HTTP.

// Header bytes reach the page one character per byte (U+0000 to U+00FF), as
// a browser's fetch gives them: read as UTF-8, a stray byte would become
// U+FFFD, which the page's Headers refuses, failing the whole answer.
std::string bytes_as_latin1(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  // The unsigned type matters: where char is signed, a byte such as 0xE9 would be negative, pass
  // the test below as ASCII and go out unconverted.
  for (unsigned char byte : bytes) {
    if (byte < 0x80) {
      text.push_back(static_cast<char>(byte));
    } else {
      // Builds the two-byte UTF-8 form. 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9, which
      // is U+00E9.
      text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return text;
}

// Pairs in a list, not an object, so that a name occurring twice, as Set-Cookie may, keeps both
// values and their order.
json headers_json(const http::Headers& headers) {
  json list = json::array();
  for (const auto& [name, value] : headers) list.push_back({bytes_as_latin1(name), bytes_as_latin1(value)});
  return list;
}

// Request headers: an object of names to values, or [name, value] pairs.
struct RequestHeaders {
  std::string_view key;
  // The two forms differ in strictness: an object's non-text values are skipped, but one malformed
  // pair in an array rejects the call. Absent headers, null and other types give an empty list. A
  // name can be repeated just in the array form, as an object holds each key once.
  Result<http::Headers> decode(std::string_view command, const json& args) const {
    http::Headers headers;
    const json* given = command_args::argument(args, key);
    if (!given) return headers;
    if (given->is_object()) {
      for (const auto& [name, value] : given->items()) {
        if (value.is_string()) headers.emplace_back(name, value.get<std::string>());
      }
    } else if (given->is_array()) {
      for (const auto& pair : *given) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
          return command_args::invalid_args(key, command, "expected [name, value] pairs");
        }
        headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
      }
    }
    return headers;
  }
};

// The request blocks until the whole answer is in, so it runs on a worker;
// pictures wait for one of their few places first. The URL was already
// admitted by the permission check.
void fetch(const Caller& caller, Reply reply, std::string url, std::optional<std::string> method,
           http::Headers headers, std::optional<std::string> body, bool picture) {
  // Everything the request needs is gathered on the calling thread, because Caller holds a
  // reference and a view that may be gone by the time a worker runs the task.
  http::Request request;
  request.url = std::move(url);
  request.timeout = http::kPageFetchTimeout;
  request.method = method.value_or("GET");
  request.headers = std::move(headers);
  // An absent body leaves the request's default in place, while empty Base64 text sets an empty
  // body.
  if (body) request.body = std::move(*body);
  // Runs after the page's URL, method, headers and body are filled in, so the rules are applied to
  // the request as the page wants it sent.
  if (caller.host.config) apply_page_fetch_rules(request, *caller.host.config, picture);
  const http::TlsSettings tls{caller.host.config ? caller.host.config->extra_ca_file : std::string()};
  // Owns the request, the TLS settings and the reply, and touches neither the caller nor the host.
  auto work = [request = std::move(request), tls, reply = std::move(reply)]() mutable {
    auto response = http::fetch(request, tls);
    if (!response) return reply(response.failure());
    // The body travels as Base64 because it may be any bytes, such as a picture, and JSON text has
    // to be UTF-8.
    reply(json{{"status", response->head.status},
               {"statusText", response->head.reason},
               {"url", response->head.url},
               {"headers", headers_json(response->head.headers)},
               {"bodyBase64", encode_base64(response->body)}});
  };
  // Three ways to run, in order: pictures go through their own queue, which gets the spawn hook
  // too; other requests go straight to a worker; with no hook the request runs here and blocks the
  // caller until it is answered.
  if (picture && caller.host.pictures) return caller.host.pictures->run(std::move(work), caller.host.spawn);
  if (caller.host.spawn) return caller.host.spawn(std::move(work));
  work();
}

// Files.

Status write_file(const Caller& caller, std::string path, std::string bytes) {
  // take uses the choice up before the write starts. A second write to the same path is refused
  // until the user picks it again, and so is a retry after a failed write. A host without
  // ChosenPaths refuses every write.
  if (!caller.host.chosen_paths || !caller.host.chosen_paths->take(std::string(caller.label), path)) {
    return fail("plugin:fs|write_file not allowed: \"" + path +
                "\" is not the file this window's last save dialog chose");
  }
  // A return of 0 means written; any other value is a system error number, whose text goes into
  // the page's message.
  if (int error = write_whole_file(path, bytes)) return fail("failed to write " + path + ": " + system_error_message(error));
  return ok();
}

// The system's name.

std::string get_macos_version(const Caller& caller) { return vantly::get_macos_version(caller.host.desktop); }

// Launch at login, on the service the shell set up.

Result<const LaunchAtLogin*> launch_at_login(const Caller& caller) {
  // The service is handed out as const and stays with the host; enable, disable and the state
  // query all come through here.
  if (!caller.host.launch_at_login) return fail("launch at login is not set up");
  return caller.host.launch_at_login.get();
}

Status autostart_enable(const Caller& caller) {
  auto service = launch_at_login(caller);
  if (!service) return service.failure();
  return (*service)->enable();
}

Status autostart_disable(const Caller& caller) {
  auto service = launch_at_login(caller);
  if (!service) return service.failure();
  return (*service)->disable();
}

Result<bool> autostart_is_enabled(const Caller& caller) {
  auto service = launch_at_login(caller);
  if (!service) return service.failure();
  return (*service)->is_enabled();
}

// The local backend.

Result<LocalBackend*> backend(const Caller& caller) {
  // The host holds a plain pointer here, so whoever set it up must keep the backend alive while
  // commands can run.
  if (!caller.host.backend) return fail("the local backend is not set up");
  return caller.host.backend;
}

Result<json> get_identity(const Caller& caller) {
  auto local = backend(caller);
  if (!local) return local.failure();
  return (*local)->get_identity();
}

// The backend function is picked by `name` within one command, so the backend's functions have no
// rows of their own in the table. The arguments go on undecoded, with their checking left to the
// backend.
Result<json> backend_query(const Caller& caller, std::string name, json args) {
  auto local = backend(caller);
  if (!local) return local.failure();
  return (*local)->query(name, args);
}

Result<json> backend_mutation(const Caller& caller, std::string name, json args) {
  auto local = backend(caller);
  if (!local) return local.failure();
  return (*local)->mutation(name, args);
}

// The updater. Work runs on a worker; download events go to the page that
// asked, in order.

constexpr std::string_view kDownloadEvent = "updater-download";

Result<updater::UpdaterService*> updater_of(const Caller& caller) {
  if (!caller.host.updater) return fail("the updater is not set up");
  return caller.host.updater.get();
}

// The sink may be called long after the command's Caller is gone, so it holds its own copies of
// the emit hook and the label. That label serves twice, as the event's target and as its sender,
// which keeps progress from being sent to other windows.
updater::UpdaterService::EventSink events_to(const Caller& caller) {
  return [emit = caller.host.emit, window = std::string(caller.label)](const updater::DownloadEvent& event) {
    if (emit) emit(window, std::string(kDownloadEvent), updater::download_event_json(event), window);
  };
}

Result<json> update_check(const Caller& caller) {
  auto service = updater_of(caller);
  if (!service) return service.failure();
  // The label is passed in every updater call, and the later steps add the rid the page sends, so
  // the service can tell which window a handle is used from.
  return (*service)->check(std::string(caller.label));
}

Status update_download(const Caller& caller, std::uint64_t rid) {
  auto service = updater_of(caller);
  if (!service) return service.failure();
  return (*service)->download(std::string(caller.label), rid, events_to(caller));
}

Status update_install(const Caller& caller, std::uint64_t rid) {
  auto service = updater_of(caller);
  if (!service) return service.failure();
  return (*service)->install(std::string(caller.label), rid);
}

// One call for both steps, with the same event sink as a plain download, so a page can follow its
// progress in the same way.
Status update_download_and_install(const Caller& caller, std::uint64_t rid) {
  auto service = updater_of(caller);
  if (!service) return service.failure();
  return (*service)->download_and_install(std::string(caller.label), rid, events_to(caller));
}

}  // namespace commands

// Holds one path per window, so a newer choice replaces the older: after choosing a.csv and then
// b.csv, a.csv can no longer be written. None erases the entry.
void ChosenPaths::remember(const std::string& label, const std::optional<std::string>& path) {
  std::lock_guard lock(mutex_);
  if (path) paths_[label] = *path;
  else paths_.erase(label);
}

bool ChosenPaths::take(const std::string& label, const std::string& path) {
  // The lock covers lookup and erasure together; otherwise two calls at once could both use the
  // same choice.
  std::lock_guard lock(mutex_);
  auto chosen = paths_.find(label);
  // Compares the texts exactly, so another spelling of the same file is refused. A mismatch keeps
  // the choice, and the right path can still be written afterwards.
  if (chosen == paths_.end() || chosen->second != path) return false;
  paths_.erase(chosen);
  return true;
}

// --- the table ----------------------------------------------------------------------------

namespace {

// Built on the first call and shared from then on; C++ makes that first construction wait-free of
// races between threads. A row's decoders must match the function's parameters after Caller and
// Reply in number, order and type, or the row does not compile. The keys are the names the page
// sends, such as "apiKey", not those of the C++ parameters.
const std::vector<CommandRow>& command_table() {
  using namespace commands;
  using namespace command_args;
  using platform::Host;
  constexpr auto caller = Runs::on_caller;
  // Given to the log export and the updater's calls, which would otherwise hold up the calling
  // thread. fetch is a caller row even so, because it hands its blocking part on by itself.
  constexpr auto worker = Runs::on_worker;
  // Names that exist both here and in the enclosing namespace, such as export_logs, are written
  // with commands:: because the using directive alone would make them ambiguous.
  static const std::vector<CommandRow> rows = {
      // The program's own commands.
      {"load_secure_api_key", caller, command(load_secure_api_key, OptionalString{"scope"})},
      {"store_secure_api_key", caller, command(store_secure_api_key, RequiredString{"apiKey"}, OptionalString{"scope"})},
      {"clear_secure_api_key", caller, command(clear_secure_api_key, OptionalString{"scope"})},
      {"get_log_dir", caller, command(get_log_dir)},
      {"export_logs", worker, command(commands::export_logs)},
      {"get_macos_version", caller, command(commands::get_macos_version)},
      {"play_system_sound", caller, command(vantly::play_system_sound)},
      {"open_preferences", caller, command(open_preferences)},
      {"quit_app", caller, command(quit_app)},
      {"set_panel_figure", caller,
       command(set_panel_figure, RequiredString{"label"}, OptionalString{"guide"}, RequiredTextList{"tooltip"},
               OptionalFlag{"figuresHidden"})},
      {"keep_popover_state", caller,
       command(keep_popover_state, RequiredJson{"state"}, OptionalInteger{"wakeAt"})},
      {"take_popover_state", caller, command(take_popover_state)},
      {"hide_popover_after_focus_loss", caller, command(hide_popover_after_focus_loss, RequiredUnsigned{"shown"})},
      {"get_identity", caller, command(get_identity)},
      {"backend_query", caller, command(backend_query, RequiredString{"name"}, RequiredJson{"args"})},
      {"backend_mutation", caller, command(backend_mutation, RequiredString{"name"}, RequiredJson{"args"})},
      // The host's services.
      {"plugin:app|name", caller, command(app_name)},
      {"plugin:app|version", caller, command(commands::app_version)},
      {"plugin:app|identifier", caller, command(app_identifier)},
      {"plugin:event|listen", caller, command(listen)},
      {"plugin:event|unlisten", caller, command(listen)},
      {"plugin:event|emit", caller, command(emit, RequiredString{"event"}, OptionalJson{"payload"})},
      {"plugin:event|emit_to", caller,
       command(emit_to, RequiredString{"target"}, RequiredString{"event"}, OptionalJson{"payload"})},
      {"plugin:window|show", caller, command(window_action<&Host::show>, OptionalString{"label"})},
      {"plugin:window|hide", caller, command(window_action<&Host::hide>, OptionalString{"label"})},
      {"plugin:window|set_focus", caller, command(window_action<&Host::focus>, OptionalString{"label"})},
      {"plugin:window|start_dragging", caller, command(window_action<&Host::start_dragging>, OptionalString{"label"})},
      {"plugin:window|close", caller, command(window_action<&Host::close>, OptionalString{"label"})},
      {"plugin:window|is_visible", caller, command(window_query<bool, &Host::is_visible>, OptionalString{"label"})},
      {"plugin:window|is_focused", caller, command(window_query<bool, &Host::is_focused>, OptionalString{"label"})},
      {"plugin:window|scale_factor", caller,
       command(window_query<double, &Host::scale_factor>, OptionalString{"label"})},
      {"plugin:window|outer_size", caller, command(window_size<&Host::outer_size>, OptionalString{"label"})},
      {"plugin:window|inner_size", caller, command(window_size<&Host::inner_size>, OptionalString{"label"})},
      {"plugin:opener|open_url", caller, command(open_url, RequiredString{"url"})},
      {"plugin:process|exit", caller, command(process_exit, OptionalInteger{"code"})},
      {"plugin:process|restart", caller, command(process_restart)},
      {"plugin:dialog|save", caller,
       command(save_dialog, OptionalString{"title"}, OptionalString{"defaultPath"}, OptionalJson{"filters"})},
      {"plugin:http|fetch", caller,
       command(fetch, RequiredString{"url"}, OptionalString{"method"}, RequestHeaders{"headers"},
               OptionalBytes{"bodyBase64"}, OptionalFlag{"picture"})},
      {"plugin:fs|write_file", caller, command(write_file, RequiredString{"path"}, RequiredBytes{"dataBase64"})},
      {"plugin:log|log", caller,
       command(log_from_page, PageLogLevel{"level"}, RequiredString{"message"}, OptionalString{"location"})},
      {"plugin:autostart|enable", caller, command(commands::autostart_enable)},
      {"plugin:autostart|disable", caller, command(commands::autostart_disable)},
      {"plugin:autostart|is_enabled", caller, command(commands::autostart_is_enabled)},
      {"plugin:updater|check", worker, command(update_check)},
      {"plugin:updater|download", worker, command(update_download, RequiredUnsigned{"rid"})},
      {"plugin:updater|install", worker, command(update_install, RequiredUnsigned{"rid"})},
      {"plugin:updater|download_and_install", worker, command(update_download_and_install, RequiredUnsigned{"rid"})},
  };
  return rows;
}

constexpr std::string_view kServicePrefix = "plugin:";

}  // namespace

// Lists the program's own commands by leaving out the prefixed rows. The views refer to string
// literals in the table, so they stay valid after the list is gone.
std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (const auto& row : command_table()) {
    if (!row.name.starts_with(kServicePrefix)) names.push_back(row.name);
  }
  return names;
}

std::vector<std::string_view> all_command_names() {
  std::vector<std::string_view> names;
  for (const auto& row : command_table()) names.push_back(row.name);
  return names;
}

// None of these names has a row in the table, so dispatch_command returns false for them and sends
// no reply.
std::vector<std::string_view> services_not_offered() {
  // Admitted for the pages' libraries, which probe them; nothing here uses them.
  return {
      "plugin:app|shell_version", "plugin:app|bundle_type", "plugin:app|register_listener",
      "plugin:app|remove_listener", "plugin:window|minimize", "plugin:window|toggle_maximize",
      "plugin:window|is_decorated", "plugin:window|is_resizable", "plugin:window|is_maximizable",
      "plugin:window|is_minimizable", "plugin:window|is_closable", "plugin:window|is_maximized",
      "plugin:window|is_minimized", "plugin:window|is_fullscreen", "plugin:window|is_enabled",
      "plugin:window|is_always_on_top", "plugin:window|inner_position", "plugin:window|outer_position",
      "plugin:window|theme", "plugin:window|title", "plugin:window|cursor_position",
      "plugin:window|current_monitor", "plugin:window|primary_monitor", "plugin:window|available_monitors",
      "plugin:window|monitor_from_point", "plugin:window|get_all_windows", "plugin:webview|get_all_webviews",
      "plugin:webview|webview_position", "plugin:webview|webview_size", "plugin:webview|toggle_devtools",
      "plugin:path|resolve", "plugin:path|resolve_directory", "plugin:path|join", "plugin:path|normalize",
      "plugin:path|basename", "plugin:path|dirname", "plugin:path|extname", "plugin:path|is_absolute",
      "plugin:image|new", "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|rgba",
      "plugin:image|size", "plugin:resources|close", "plugin:menu|new", "plugin:menu|create_default",
      "plugin:menu|append", "plugin:menu|prepend", "plugin:menu|insert", "plugin:menu|remove",
      "plugin:menu|remove_at", "plugin:menu|items", "plugin:menu|get", "plugin:menu|text",
      "plugin:menu|set_text", "plugin:menu|set_enabled", "plugin:menu|is_enabled", "plugin:menu|set_checked",
      "plugin:menu|is_checked", "plugin:menu|set_accelerator", "plugin:menu|set_icon", "plugin:menu|popup",
      "plugin:menu|set_as_app_menu", "plugin:menu|set_as_window_menu", "plugin:menu|set_as_help_menu",
      "plugin:menu|set_as_windows_menu", "plugin:tray|new", "plugin:tray|get_by_id",
      "plugin:tray|remove_by_id", "plugin:tray|set_icon", "plugin:tray|set_icon_as_template",
      "plugin:tray|set_menu", "plugin:tray|set_show_menu_on_left_click", "plugin:tray|set_temp_dir_path",
      "plugin:tray|set_title", "plugin:tray|set_tooltip", "plugin:tray|set_visible", "plugin:dialog|message",
      "plugin:dialog|confirm", "plugin:dialog|ask", "plugin:dialog|open", "plugin:fs|open", "plugin:fs|write",
      "plugin:http|fetch_send", "plugin:http|fetch_read_body", "plugin:http|fetch_cancel",
      "plugin:http|fetch_cancel_body", "plugin:opener|reveal_item_in_dir", "plugin:positioner|move_window",
      "plugin:positioner|move_window_constrained", "plugin:positioner|set_tray_icon_state",
  };
}

// True means the call was taken and its reply handed over, even when the arguments were rejected.
// False means no row has this name and the reply was never called, so answering the page falls to
// whoever called this.
bool dispatch_command(const CommandHost& host, std::string_view name, const json& args, Reply reply,
                      std::string_view caller) {
  for (const auto& row : command_table()) {
    if (row.name != name) continue;
    // Decoding happens on the calling thread for worker rows as well, so bad arguments are
    // answered at once and no worker is started for them.
    auto bound = row.bind(row.name, args);
    if (!bound) {
      reply(bound.failure());
      return true;
    }
    // Without a spawn hook a worker row runs inline, and this call then returns after the work is
    // done.
    if (row.runs == Runs::on_worker && host.spawn) {
      // The task owns copies of everything: the call returns at once.
      host.spawn([bound = std::move(*bound), host, label = std::string(caller), reply = std::move(reply)]() mutable {
        // Caller is built inside the task from the task's own host and label, because it holds
        // just a reference and a view.
        bound(Caller{host, label}, std::move(reply));
      });
    } else {
      (*bound)(Caller{host, caller}, std::move(reply));
    }
    return true;
  }
  return false;
}

}  // namespace vantly
