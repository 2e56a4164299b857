#pragma once
// The machinery of the command table: argument decoders, the binding of a
// plain function to its decoders, and the row type. One set of decoders and
// one "invalid args" text serve every command a page can call.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace vantly {

struct CommandHost;

// Answers a page's call: a JSON value, or the bare error text it rejects with.
// May be called from any thread; the host hands it to the main thread.
using Reply = std::function<void(Result<nlohmann::json>)>;

// Who is calling: what the commands may use, and the calling window.
struct Caller {
  const CommandHost& host;
  std::string_view label;
};

namespace command_args {

using nlohmann::json;

// The argument's JSON type, worded as the page's callers know it from other
// command bridges.
std::string json_kind(const json& value);

// The one rejection text for an argument a command cannot use.
Error invalid_args(std::string_view key, std::string_view command, std::string_view reason);
Error missing_key(std::string_view key, std::string_view command);

// The value under `key`, or none when absent (or when the arguments are no object).
const json* argument(const json& args, std::string_view key);

// Readers: how one kind of argument value is read from its JSON, or why it
// cannot be (the reason goes into the "invalid args" text).
struct TextValue {
  using Value = std::string;
  static Result<Value> read(const json& value);
};

// A non-negative integer, such as a resource handle.
struct UnsignedValue {
  using Value = std::uint64_t;
  static Result<Value> read(const json& value);
};

struct IntegerValue {
  using Value = std::int64_t;
  static Result<Value> read(const json& value);
};

// Bytes sent as standard Base64 text.
struct BytesValue {
  using Value = std::string;
  static Result<Value> read(const json& value);
};

// Decoders: an argument that must be given, or one whose absence (or null)
// reads as none, of any kind a reader reads.
template <typename Reader>
struct RequiredArg {
  std::string_view key;
  Result<typename Reader::Value> decode(std::string_view command, const json& args) const {
    const json* value = argument(args, key);
    if (!value) return missing_key(key, command);
    auto read = Reader::read(*value);
    if (!read) return invalid_args(key, command, read.error());
    return std::move(*read);
  }
};

template <typename Reader>
struct OptionalArg {
  std::string_view key;
  Result<std::optional<typename Reader::Value>> decode(std::string_view command, const json& args) const {
    using Value = typename Reader::Value;
    const json* value = argument(args, key);
    if (!value || value->is_null()) return std::optional<Value>();
    auto read = Reader::read(*value);
    if (!read) return invalid_args(key, command, read.error());
    return std::optional<Value>(std::move(*read));
  }
};

using RequiredString = RequiredArg<TextValue>;
using OptionalString = OptionalArg<TextValue>;
using RequiredUnsigned = RequiredArg<UnsignedValue>;
using OptionalInteger = OptionalArg<IntegerValue>;
using RequiredBytes = RequiredArg<BytesValue>;
using OptionalBytes = OptionalArg<BytesValue>;

// Any JSON value, required (null counts as given).
struct RequiredJson {
  std::string_view key;
  Result<json> decode(std::string_view command, const json& args) const;
};

// Any JSON value; absent reads as null.
struct OptionalJson {
  std::string_view key;
  Result<json> decode(std::string_view command, const json& args) const;
};

// --- encoding results -------------------------------------------------------------

inline json encode_value(const std::string& value) { return value; }
inline json encode_value(const std::optional<std::string>& value) { return value ? json(*value) : json(nullptr); }
inline json encode_value(const json& value) { return value; }
inline json encode_value(bool value) { return value; }
inline json encode_value(double value) { return value; }
inline json encode_value(Done) { return nullptr; }

template <typename T>
Result<json> encode(Result<T> result) {
  if (!result) return result.failure();
  return encode_value(*result);
}
template <typename T>
Result<json> encode(T value) {
  return encode_value(std::move(value));
}

// Calls `fn` with what it takes: the caller first when it asks for it, then a
// reply when it answers on its own (later, from a callback), then the values.
template <typename Fn, typename... Values>
void call_and_reply(const Fn& fn, const Caller& caller, Reply& reply, Values&&... values) {
  if constexpr (std::is_invocable_v<Fn, const Caller&, Reply, Values...>) {
    fn(caller, std::move(reply), std::forward<Values>(values)...);
  } else if constexpr (std::is_invocable_v<Fn, const Caller&, Values...>) {
    using R = std::invoke_result_t<Fn, const Caller&, Values...>;
    if constexpr (std::is_void_v<R>) {
      fn(caller, std::forward<Values>(values)...);
      reply(json(nullptr));
    } else {
      reply(encode(fn(caller, std::forward<Values>(values)...)));
    }
  } else {
    using R = std::invoke_result_t<Fn, Values...>;
    if constexpr (std::is_void_v<R>) {
      fn(std::forward<Values>(values)...);
      reply(json(nullptr));
    } else {
      reply(encode(fn(std::forward<Values>(values)...)));
    }
  }
}

}  // namespace command_args

// A call whose arguments are decoded: runs the function and answers.
using BoundCommand = std::function<void(const Caller&, Reply)>;
// Decodes a call's arguments, or rejects them.
using CommandBinder = std::function<Result<BoundCommand>(std::string_view name, const nlohmann::json& args)>;

// Binds a plain function to its argument decoders, listed in decoding order;
// the first argument that fails to decode decides the rejection.
template <typename Fn, typename... Decoders>
CommandBinder command(Fn fn, Decoders... decoders) {
  return [fn, decoders...]([[maybe_unused]] std::string_view name,
                           [[maybe_unused]] const nlohmann::json& args) -> Result<BoundCommand> {
    std::optional<Error> failure;
    [[maybe_unused]] auto take = [&](auto result) {
      if (!result && !failure) failure = result.failure();
      using Value = std::decay_t<decltype(*result)>;
      return result ? std::move(*result) : Value{};
    };
    // A braced list evaluates left to right: decoding follows the listed order.
    auto values = std::tuple{take(decoders.decode(name, args))...};
    if (failure) return *failure;
    return BoundCommand([fn, values = std::move(values)](const Caller& caller, Reply reply) mutable {
      std::apply([&](auto&... v) { command_args::call_and_reply(fn, caller, reply, std::move(v)...); }, values);
    });
  };
}

enum class Runs { on_caller, on_worker };

struct CommandRow {
  std::string_view name;  // a program command, or "plugin:<service>|<operation>"
  Runs runs;
  CommandBinder bind;
};

}  // namespace vantly
