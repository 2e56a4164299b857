#include "services/commands.h"

#include <memory>
#include <mutex>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "services/command_line_tool.h"
#include "services/key_store.h"
#include "services/log_export.h"
#include "services/log_service.h"
#include "services/system_queries.h"

namespace vantly {

using nlohmann::json;

// --- the key store the commands use ------------------------------------------------

namespace {

std::mutex key_store_mutex;
std::unique_ptr<KeyStore> current_key_store;

KeyStore& key_store() {
  std::lock_guard lock(key_store_mutex);
  if (!current_key_store) current_key_store = make_platform_key_store(embedded_config());
  return *current_key_store;
}

}  // namespace

void use_key_store(std::unique_ptr<KeyStore> store) {
  std::lock_guard lock(key_store_mutex);
  current_key_store = std::move(store);
}

// --- the commands, as plain functions ------------------------------------------------

namespace commands {

Result<std::optional<std::string>> load_secure_api_key(std::optional<std::string> scope) {
  return load_api_key(key_store(), scope);
}

Status store_secure_api_key(std::string api_key, std::optional<std::string> scope) {
  return store_api_key(key_store(), api_key, scope);
}

Status clear_secure_api_key(std::optional<std::string> scope) {
  return clear_api_key(key_store(), scope);
}

Result<std::string> get_log_dir() {
  auto folder = log_folder(embedded_config());
  if (!folder) return Error{folder.error()};
  return decode_utf8_lossy(folder->string());
}

Result<std::string> export_logs(const CommandHost& host) { return vantly::export_logs(embedded_config(), host.save_dialog); }

void open_preferences(const CommandHost& host) {
  if (host.open_preferences) host.open_preferences();
}

void quit_app(const CommandHost& host) {
  if (host.exit) host.exit(0);
}

}  // namespace commands

// --- decoding arguments ----------------------------------------------------------------

namespace {

// The argument's JSON type, worded as the page's callers know it from other
// command bridges.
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

Error invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
              std::string(reason));
}

const json* argument(const json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto found = args.find(key);
  return found == args.end() ? nullptr : &*found;
}

// Decoders: one per kind of argument. Each yields its value or the rejection.
struct RequiredString {
  std::string_view key;
  Result<std::string> decode(std::string_view command, const json& args) const {
    const json* value = argument(args, key);
    if (!value) {
      return invalid_args(key, command, "command " + std::string(command) + " missing required key " + std::string(key));
    }
    if (!value->is_string()) return invalid_args(key, command, "invalid type: " + json_kind(*value) + ", expected a string");
    return value->get<std::string>();
  }
};

struct OptionalString {
  std::string_view key;
  Result<std::optional<std::string>> decode(std::string_view command, const json& args) const {
    const json* value = argument(args, key);
    if (!value || value->is_null()) return std::optional<std::string>();
    if (!value->is_string()) return invalid_args(key, command, "invalid type: " + json_kind(*value) + ", expected a string");
    return std::optional<std::string>(value->get<std::string>());
  }
};

// Any JSON value, required (null counts as given).
struct RequiredJson {
  std::string_view key;
  Result<json> decode(std::string_view command, const json& args) const {
    const json* value = argument(args, key);
    if (!value) {
      return invalid_args(key, command, "command " + std::string(command) + " missing required key " + std::string(key));
    }
    return *value;
  }
};

// --- encoding results -------------------------------------------------------------

// Every kind of result a row may yield, including those only later rows use.
[[maybe_unused]] json encode_value(const std::string& value) { return value; }
[[maybe_unused]] json encode_value(const std::optional<std::string>& value) { return value ? json(*value) : json(nullptr); }
[[maybe_unused]] json encode_value(const json& value) { return value; }
[[maybe_unused]] json encode_value(bool value) { return value; }
[[maybe_unused]] json encode_value(Done) { return nullptr; }

template <typename T>
Result<json> encode(Result<T> result) {
  if (!result) return Error{result.error()};
  return encode_value(*result);
}
template <typename T>
Result<json> encode(T value) {
  return encode_value(value);
}

// Calls `fn` with the shell's handle first when it takes one.
template <typename Fn, typename... Values>
Result<json> call_and_encode(const Fn& fn, const CommandHost& host, Values&&... values) {
  if constexpr (std::is_invocable_v<Fn, const CommandHost&, Values...>) {
    using R = std::invoke_result_t<Fn, const CommandHost&, Values...>;
    if constexpr (std::is_void_v<R>) {
      fn(host, std::forward<Values>(values)...);
      return json(nullptr);
    } else {
      return encode(fn(host, std::forward<Values>(values)...));
    }
  } else {
    using R = std::invoke_result_t<Fn, Values...>;
    if constexpr (std::is_void_v<R>) {
      fn(std::forward<Values>(values)...);
      return json(nullptr);
    } else {
      return encode(fn(std::forward<Values>(values)...));
    }
  }
}

using CommandCall = std::function<Result<json>(const CommandHost&, std::string_view, const json&)>;

// Binds a plain function to its argument decoders, listed in decoding order;
// the first argument that fails to decode decides the rejection.
template <typename Fn, typename... Decoders>
CommandCall command(Fn fn, Decoders... decoders) {
  return [fn, decoders...](const CommandHost& host, [[maybe_unused]] std::string_view name,
                           [[maybe_unused]] const json& args) -> Result<json> {
    std::optional<Error> failure;
    [[maybe_unused]] auto take = [&](auto result) {
      if (!result && !failure) failure = Error{result.error()};
      using Value = std::decay_t<decltype(*result)>;
      return result ? std::move(*result) : Value{};
    };
    // A braced list evaluates left to right: decoding follows the listed order.
    auto values = std::tuple{take(decoders.decode(name, args))...};
    if (failure) return *failure;
    return std::apply([&](auto&&... v) { return call_and_encode(fn, host, std::move(v)...); }, std::move(values));
  };
}

enum class Runs { on_caller, on_worker };

struct CommandRow {
  std::string_view name;
  Runs runs;
  CommandCall call;
};

const std::vector<CommandRow>& command_table() {
  using namespace commands;
  static const std::vector<CommandRow> rows = {
      {"load_secure_api_key", Runs::on_caller, command(load_secure_api_key, OptionalString{"scope"})},
      {"store_secure_api_key", Runs::on_caller,
       command(store_secure_api_key, RequiredString{"apiKey"}, OptionalString{"scope"})},
      {"clear_secure_api_key", Runs::on_caller, command(clear_secure_api_key, OptionalString{"scope"})},
      {"get_log_dir", Runs::on_caller, command(get_log_dir)},
      {"export_logs", Runs::on_worker, command(commands::export_logs)},
      {"get_macos_version", Runs::on_caller, command(vantly::get_macos_version)},
      {"play_system_sound", Runs::on_caller, command(vantly::play_system_sound)},
      {"open_preferences", Runs::on_caller, command(open_preferences)},
      {"quit_app", Runs::on_caller, command(quit_app)},
  };
  return rows;
}

}  // namespace

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (const auto& row : command_table()) names.push_back(row.name);
  return names;
}

bool dispatch_command(const CommandHost& host, std::string_view name, const json& args, Reply reply) {
  for (const auto& row : command_table()) {
    if (row.name != name) continue;
    if (row.runs == Runs::on_worker && host.spawn) {
      // The task owns copies of everything: the call returns at once.
      host.spawn([call = row.call, host, name = row.name, args, reply = std::move(reply)] {
        reply(call(host, name, args));
      });
    } else {
      reply(row.call(host, name, args));
    }
    return true;
  }
  return false;
}

}  // namespace vantly
