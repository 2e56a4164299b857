#pragma once
#include "shell/layer.h"
// The interface's files, compiled into the executable Brotli-compressed, and
// the lookup that turns a page's request path into one of them.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantly {

struct AssetEntry {
  std::string_view key;  // absolute path within the pages' origin, "/index.html"
  std::span<const unsigned char> brotli;
};

// The table generated from the interface build.
std::span<const AssetEntry> embedded_assets();

struct Asset {
  std::string key;  // the entry that answered
  std::string bytes;
  std::string media_type;
  std::optional<std::string> csp;  // only for HTML
};

// Resolves a request path the way the pages expect: trailing "/" dropped,
// percent-decoded, then the exact file, "<p>.html", "<p>/index.html" and at
// last the page itself. Nothing is found only when the table has no page or an
// entry cannot be decompressed.
std::optional<Asset> lookup_asset(std::span<const AssetEntry> table, std::string_view path,
                                  std::string_view csp);

// Media type by file extension.
std::string media_type_for(std::string_view key);

// Decodes %XX sequences; malformed escapes are kept as they stand.
std::string percent_decode(std::string_view text);

// Decompresses one entry; nothing when the bytes are not valid Brotli.
std::optional<std::string> decompress_asset(const AssetEntry& entry);

}  // namespace vantly
