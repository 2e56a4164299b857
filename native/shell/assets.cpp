/*
 * Turns a request path into a decompressed file from the embedded table. lookup_asset normalises
 * the path, tries four keys in turn and unpacks the first entry found, anew on each call since
 * nothing is cached. The result owns its bytes and carries a media type taken from the key's
 * extension, with the policy attached to HTML alone.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace vantly {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const AssetEntry* find_entry(std::span<const AssetEntry> table, std::string_view key) {
  auto it = std::find_if(table.begin(), table.end(), [&](const AssetEntry& e) { return e.key == key; });
  return it == table.end() ? nullptr : &*it;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Needs two characters after the '%': "%41" gives 4 * 16 + 1 = 65, 'A', while a final "%4"
    // stays as it is. Output is not scanned again, so "%2541" becomes "%41".
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string media_type_for(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> types{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".json", "application/json"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain"},
  }};
  for (const auto& [ext, type] : types) {
    if (ends_with(key, ext)) return std::string(type);
  }
  return "application/octet-stream";
}

std::optional<std::string> decompress_asset(const AssetEntry& entry) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  size_t available_in = entry.brotli.size();
  const uint8_t* next_in = entry.brotli.data();
  std::array<uint8_t, 64 * 1024> buffer;
  BrotliDecoderResult result;
  // Each round unpacks at most 64 KiB. A truncated stream ends the loop by asking for more input,
  // which is not success and so yields nothing.
  do {
    size_t available_out = buffer.size();
    uint8_t* next_out = buffer.data();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

// "/settings/" loses its last slash, then its first, and is tried as "/settings",
// "/settings.html", "/settings/index.html" and "/index.html". "/" becomes empty and means
// index.html.
std::optional<Asset> lookup_asset(std::span<const AssetEntry> table, std::string_view path, std::string_view csp) {
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string p = percent_decode(path);
  if (p.empty()) {
    p = "index.html";
  } else {
    // Drops the leading slash, which the path is taken to have.
    p.erase(0, 1);
  }
  const std::array<std::string, 4> candidates{"/" + p, "/" + p + ".html", "/" + p + "/index.html", "/index.html"};
  for (const auto& key : candidates) {
    const AssetEntry* entry = find_entry(table, key);
    if (!entry) continue;
    auto bytes = decompress_asset(*entry);
    // An entry that fails to decompress ends the search; later candidates are not tried.
    if (!bytes) return std::nullopt;
    Asset asset{std::string(entry->key), std::move(*bytes), media_type_for(entry->key), std::nullopt};
    if (ends_with(entry->key, ".html")) asset.csp = std::string(csp);
    return asset;
  }
  return std::nullopt;
}

}  // namespace vantly
