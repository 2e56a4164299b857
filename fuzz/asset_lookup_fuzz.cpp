// Asset path lookup: any request path a page (or anything else in the web
// process) sends must resolve to an entry of the table or to nothing, never
// crash, and never hand back bytes other than that entry's own.
#include <brotli/encode.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assets.h"

namespace {

using vantly::AssetEntry;

struct File {
  std::string key;
  std::string text;
};

// A small stand-in for the generated table, with one entry that is not valid
// Brotli so the failure path is reachable.
const std::vector<File>& files() {
  static const std::vector<File> f{
      {"/index.html", "<!doctype html><title>page</title>"},
      {"/assets/index-1.js", "console.log(1)"},
      {"/assets/index-1.css", "body{}"},
      {"/vantly.svg", "<svg/>"},
      {"/docs/index.html", "<p>docs</p>"},
      {"/broken.png", ""},
  };
  return f;
}

std::vector<std::vector<unsigned char>> compressed() {
  std::vector<std::vector<unsigned char>> out;
  for (const auto& f : files()) {
    if (f.key == "/broken.png") {
      out.push_back({0xff, 0xff, 0xff, 0xff});
      continue;
    }
    std::vector<unsigned char> buf(BrotliEncoderMaxCompressedSize(f.text.size()) + 16);
    size_t size = buf.size();
    if (!BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, f.text.size(),
                               reinterpret_cast<const uint8_t*>(f.text.data()), &size, buf.data())) {
      std::abort();
    }
    buf.resize(size);
    out.push_back(std::move(buf));
  }
  return out;
}

const std::vector<AssetEntry>& table() {
  static const auto bytes = compressed();
  static const std::vector<AssetEntry> t = [] {
    std::vector<AssetEntry> entries;
    for (size_t i = 0; i < files().size(); ++i) entries.push_back({files()[i].key, bytes[i]});
    return entries;
  }();
  return t;
}

const File* file_for(std::string_view key) {
  for (const auto& f : files()) {
    if (f.key == key) return &f;
  }
  return nullptr;
}

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view csp = "default-src 'self'";

  auto asset = vantly::lookup_asset(table(), input, csp);
  if (asset) {
    const File* file = file_for(asset->key);
    check(file != nullptr && file->key != "/broken.png");
    check(asset->bytes == file->text);
    check(asset->media_type == vantly::media_type_for(asset->key));
    check(asset->csp.has_value() == asset->key.ends_with(".html"));
  } else {
    // Only the undecodable entry may answer with nothing: the page itself
    // is the fallback for every other path.
    std::string_view path = input;
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    std::string decoded = vantly::percent_decode(path);
    check(decoded.size() > 1 && decoded.substr(1) == "broken.png");
  }

  // The same bytes as a table entry: undecodable input is refused, not trusted.
  const AssetEntry raw{"/raw", {data, size}};
  (void)vantly::decompress_asset(raw);
  return 0;
}
