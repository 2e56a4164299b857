/*
 * Registers the `plugin:` handlers through which pages reach the host: app facts, events, windows,
 * the opener, process control, dialogs, HTTP and file writing. Handlers read their arguments from
 * the call's JSON and answer through the reply with a JSON value or an error. The save dialog and
 * the file write share one record of chosen paths, so a write has to follow a dialog in the same
 * window. Fetches reply from a worker. Handlers capture references into the shell, which must
 * outlive them.
 */
#include "shell/host_services.h"

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

#include "services/http_client.h"
#include "shell/app_shell.h"
#include "shell/page_fetches.h"

namespace vantly {

using nlohmann::json;
using platform::PageCall;
using platform::PageReply;

namespace {

// A missing key, a value of another type and args that are no object all look the same to the
// caller: nothing.
std::optional<std::string> string_arg(const json& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A missing key and an explicit null cannot be told apart here, so callers test the type of what
// they get.
json arg_or_null(const json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? json(nullptr) : *it;
}

Result<std::string> required_string(const PageCall& call, const char* key) {
  // A value of the wrong type is reported as a missing key too, since string_arg makes no
  // difference between them.
  if (auto value = string_arg(call.args, key)) return *value;
  return fail("invalid args `" + std::string(key) + "` for command `" + call.command +
              "`: command " + call.command + " missing required key " + key);
}

// The window a window operation is about: the one named, else the caller's own.
std::string window_of(const PageCall& call) { return string_arg(call.args, "label").value_or(call.label); }

void answer(PageReply& reply, const Status& status) {
  if (status) reply(json(nullptr));
  else reply(Error{status.error()});
}

template <typename T>
void answer(PageReply& reply, const Result<T>& result) {
  if (result) reply(json(*result));
  else reply(Error{result.error()});
}

json size_json(const platform::Size& size) { return {{"width", size.width}, {"height", size.height}}; }

std::optional<std::string> decode_base64(const std::string& text) {
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  // Decoded bytes are never longer than their Base64 text, so the buffer fits. With no end pointer
  // libsodium fails unless the whole text is consumed, and this variant wants the '=' padding:
  // "TQ==" gives one byte, "TQ" is refused.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

std::string encode_base64(std::string_view bytes) {
  // The length macro counts the terminating NUL: one byte needs 4 characters and so 5 places, the
  // last of which is dropped below.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// Header bytes reach the page one character per byte (U+0000 to U+00FF), as
// a browser's fetch gives them: read as UTF-8, a stray byte would become
// U+FFFD, which the page's Headers refuses, failing the whole answer.
std::string bytes_as_latin1(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (unsigned char byte : bytes) {
    if (byte < 0x80) {
      text.push_back(static_cast<char>(byte));
    } else {
      // Two-byte UTF-8 for U+0080 to U+00FF: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
      text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return text;
}

json headers_json(const http::Headers& headers) {
  // A list of [name, value] pairs, not an object, keeps the order and repeated names such as
  // Set-Cookie.
  json list = json::array();
  for (const auto& [name, value] : headers) list.push_back({bytes_as_latin1(name), bytes_as_latin1(value)});
  return list;
}

// Decodes a page's fetch; the URL was already admitted by the permission check.
Result<http::Request> fetch_request(const PageCall& call) {
  auto url = required_string(call, "url");
  if (!url) return Error{url.error()};
  http::Request request;
  request.url = *url;
  request.timeout = http::kPageFetchTimeout;
  request.method = string_arg(call.args, "method").value_or("GET");
  const json headers = arg_or_null(call.args, "headers");
  // Headers come as an object or as a list of pairs. The object form drops values that are not
  // strings, while one malformed pair in a list fails the whole request; any other type means no
  // headers.
  if (headers.is_object()) {
    for (const auto& [name, value] : headers.items()) {
      if (value.is_string()) request.headers.emplace_back(name, value.get<std::string>());
    }
  } else if (headers.is_array()) {
    for (const auto& pair : headers) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
        return fail("invalid args `headers` for command `plugin:http|fetch`: expected [name, value] pairs");
      }
      request.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
  }
  if (auto body = string_arg(call.args, "bodyBase64")) {
    auto bytes = decode_base64(*body);
    if (!bytes) return fail("invalid args `bodyBase64` for command `plugin:http|fetch`: not Base64");
    request.body = std::move(*bytes);
  }
  return request;
}

Status write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushed before the check, since the bytes may only have reached the stream's buffer and an
  // error in the destructor would go unseen.
  if (out) out.flush();
  if (!out) return fail("failed to write " + path + ": " + std::strerror(errno));
  return ok();
}

std::vector<platform::FileFilter> filters_of(const json& args) {
  std::vector<platform::FileFilter> filters;
  const json list = arg_or_null(args, "filters");
  // Filters are optional: a value that is not a list yields none, and entries that are not objects
  // or extensions that are not strings are skipped.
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

// The path each window's last save dialog returned: the one file that
// window's page may write next, once. A page, whatever it was made to run,
// cannot name any other file.
class ChosenPaths {
 public:
  // A cancelled dialog also withdraws the window's earlier choice.
  void remember(const std::string& label, const std::optional<std::string>& path) {
    std::lock_guard lock(mutex_);
    if (path) paths_[label] = *path;
    else paths_.erase(label);
  }

  // Compares the path as exact text, so another spelling of the same file is refused. A mismatch
  // leaves the choice in place; a match removes it under the same lock, so two calls cannot both
  // use it.
  bool take(const std::string& label, const std::string& path) {
    std::lock_guard lock(mutex_);
    auto chosen = paths_.find(label);
    if (chosen == paths_.end() || chosen->second != path) return false;
    paths_.erase(chosen);
    return true;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> paths_;
};

}  // namespace

void add_host_services(AppShell& shell) {
  Bridge& bridge = shell.bridge();
  platform::Host& host = shell.host();
  const AppConfig& config = shell.context().config;

  bridge.add_plugin("plugin:app|name", [&config](const PageCall&, PageReply reply) { reply(json(config.product_name)); });
  bridge.add_plugin("plugin:app|version", [&config](const PageCall&, PageReply reply) { reply(json(config.version)); });
  bridge.add_plugin("plugin:app|identifier",
                    [&config](const PageCall&, PageReply reply) { reply(json(config.identifier)); });

  // Pages keep their own listener maps; listening needs nothing on this side.
  for (const char* name : {"plugin:event|listen", "plugin:event|unlisten"}) {
    bridge.add_plugin(name, [](const PageCall&, PageReply reply) { reply(json(nullptr)); });
  }
  // With no target the event reaches every page, the sender's included; the caller's label goes
  // along as the source.
  bridge.add_plugin("plugin:event|emit", [&bridge](const PageCall& call, PageReply reply) {
    auto event = required_string(call, "event");
    if (!event) return reply(Error{event.error()});
    bridge.emit(std::nullopt, *event, arg_or_null(call.args, "payload"), call.label);
    reply(json(nullptr));
  });
  bridge.add_plugin("plugin:event|emit_to", [&bridge](const PageCall& call, PageReply reply) {
    auto target = required_string(call, "target");
    if (!target) return reply(Error{target.error()});
    auto event = required_string(call, "event");
    if (!event) return reply(Error{event.error()});
    bridge.emit(*target, *event, arg_or_null(call.args, "payload"), call.label);
    reply(json(nullptr));
  });

  using WindowAction = Status (platform::Host::*)(std::string_view);
  // These host calls share one signature, a label in and a Status out, so one handler body serves
  // them through a member pointer. A new entry has to match it.
  const std::pair<const char*, WindowAction> actions[] = {
      {"plugin:window|show", &platform::Host::show},
      {"plugin:window|hide", &platform::Host::hide},
      {"plugin:window|set_focus", &platform::Host::focus},
      {"plugin:window|start_dragging", &platform::Host::start_dragging},
      {"plugin:window|close", &platform::Host::close},
  };
  for (const auto& [name, action] : actions) {
    bridge.add_plugin(name, [&host, action](const PageCall& call, PageReply reply) {
      answer(reply, (host.*action)(window_of(call)));
    });
  }
  bridge.add_plugin("plugin:window|is_visible", [&host](const PageCall& call, PageReply reply) {
    answer(reply, host.is_visible(window_of(call)));
  });
  bridge.add_plugin("plugin:window|is_focused", [&host](const PageCall& call, PageReply reply) {
    answer(reply, host.is_focused(window_of(call)));
  });
  bridge.add_plugin("plugin:window|scale_factor", [&host](const PageCall& call, PageReply reply) {
    answer(reply, host.scale_factor(window_of(call)));
  });
  bridge.add_plugin("plugin:window|outer_size", [&host](const PageCall& call, PageReply reply) {
    auto size = host.outer_size(window_of(call));
    if (!size) return reply(Error{size.error()});
    reply(size_json(*size));
  });
  bridge.add_plugin("plugin:window|inner_size", [&host](const PageCall& call, PageReply reply) {
    auto size = host.inner_size(window_of(call));
    if (!size) return reply(Error{size.error()});
    reply(size_json(*size));
  });

  bridge.add_plugin("plugin:opener|open_url", [&host](const PageCall& call, PageReply reply) {
    auto url = required_string(call, "url");
    if (!url) return reply(Error{url.error()});
    answer(reply, host.open_external(*url));
  });

  bridge.add_plugin("plugin:process|exit", [&shell](const PageCall& call, PageReply reply) {
    const json code = arg_or_null(call.args, "code");
    // A code that is missing or not an integer ends the app with 0; a JSON 3.0 is a float and so
    // gives 0 too.
    shell.exit(code.is_number_integer() ? code.get<int>() : 0);
    reply(json(nullptr));
  });
  bridge.add_plugin("plugin:process|restart", [&shell](const PageCall&, PageReply reply) {
    shell.restart();
    reply(json(nullptr));
  });

  // Held by the dialog handler and the write handler together, so a choice recorded through the
  // one can be spent through the other.
  auto chosen = std::make_shared<ChosenPaths>();
  bridge.add_plugin("plugin:dialog|save", [&host, chosen](const PageCall& call, PageReply reply) {
    platform::SaveDialogOptions options{string_arg(call.args, "title").value_or(""),
                                        string_arg(call.args, "defaultPath").value_or(""), filters_of(call.args)};
    // The answer may come after this handler has returned, so the callback owns the label and the
    // reply.
    host.save_dialog(options, [chosen, label = call.label, reply = std::move(reply)](std::optional<std::string> path) {
      // Recorded before the reply, so that a write the page sends on hearing the path finds it.
      chosen->remember(label, path);
      reply(path ? json(*path) : json(nullptr));
    });
  });

  auto pictures = PictureFetches::make([&host](std::function<void()> fetch) { host.spawn(std::move(fetch)); });
  bridge.add_plugin("plugin:http|fetch", [&host, &config, pictures](const PageCall& call, PageReply reply) {
    auto request = fetch_request(call);
    if (!request) return reply(Error{request.error()});
    const json picture = arg_or_null(call.args, "picture");
    // Only a JSON true counts; 1 or "true" makes it an ordinary fetch.
    const bool is_picture = picture.is_boolean() && picture.get<bool>();
    // Applied while the request is still here, as the closure below takes it by move.
    apply_page_fetch_rules(*request, config, is_picture);
    // The request blocks until the whole answer is in: a worker waits, not the pages.
    auto fetch = [request = std::move(*request), tls = http::TlsSettings{config.extra_ca_file},
                  reply = std::move(reply)]() mutable {
      // Runs on a worker, possibly after the handler has returned, which is why the closure holds
      // the request, the TLS settings and the reply by value.
      auto response = http::fetch(request, tls);
      if (!response) return reply(Error{response.error()});
      // The body travels as Base64 because a JSON string cannot hold arbitrary bytes.
      reply(json{{"status", response->head.status},
                 {"statusText", response->head.reason},
                 {"url", response->head.url},
                 {"headers", headers_json(response->head.headers)},
                 {"bodyBase64", encode_base64(response->body)}});
    };
    if (is_picture) pictures->run(std::move(fetch));
    else host.spawn(std::move(fetch));
  });

  bridge.add_plugin("plugin:fs|write_file", [chosen](const PageCall& call, PageReply reply) {
    auto path = required_string(call, "path");
    if (!path) return reply(Error{path.error()});
    auto data = required_string(call, "dataBase64");
    if (!data) return reply(Error{data.error()});
    // Decoded before the choice is taken, so malformed data does not use it up.
    auto bytes = decode_base64(*data);
    if (!bytes) return reply(fail("invalid args `dataBase64` for command `plugin:fs|write_file`: not Base64"));
    // The choice is spent before the write starts: after a failed write the page needs a new save
    // dialog to try again.
    if (!chosen->take(call.label, *path)) {
      return reply(fail("plugin:fs|write_file not allowed: \"" + *path +
                        "\" is not the file this window's last save dialog chose"));
    }
    answer(reply, write_file(*path, *bytes));
  });
}

}  // namespace vantly
