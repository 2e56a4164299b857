/*
 * Checks the interface files built into the program against the build folder on disk. Lookups go
 * from a request path through percent-decoding and fallbacks to a table entry, whose bytes, media
 * type and content policy are then compared. The files on disk are the reference, so the folder
 * must be the one the table was made from.
 */
#include "shell/assets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vantly {
namespace {

std::string read_dist(const std::string& key) {
  std::ifstream in(std::string(VANTLY_UI_DIST) + key, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Finds a real key by its ending, so the tests need not know the file names of the build. The page
// itself is passed over, and an empty string means no match.
std::string first_key_ending(std::string_view suffix) {
  for (const auto& e : embedded_assets()) {
    if (e.key.ends_with(suffix) && e.key != "/index.html") return std::string(e.key);
  }
  return "";
}

TEST(AssetTable, HoldsEveryFileOfTheInterfaceBuild) {
  size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(VANTLY_UI_DIST)) {
    if (entry.is_regular_file()) ++files;
  }
  EXPECT_EQ(embedded_assets().size(), files);
}

// Unknown paths fall back to the page, which lets the interface's own routes such as /preferences
// load. A trailing slash is dropped, "/index" finds the .html file, and escapes are decoded before
// the lookup: %2E is a dot and %69 an "i".
TEST(AssetLookup, ResolvesPathsToEntries) {
  const std::string css = first_key_ending(".css");
  ASSERT_FALSE(css.empty());
  const std::string csp = "default-src 'self'";
  struct Case {
    std::string path;
    std::string key;
  };
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/no/such/file.js", "/index.html"},
      {"/preferences", "/index.html"},
      {"/main/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/index", "/index.html"},
      {css, css},
      {css + "/", css},
      {"/vantly%2Esvg", "/vantly.svg"},
      {"/%69ndex.html", "/index.html"},
  };
  for (const auto& c : cases) {
    auto asset = lookup_asset(embedded_assets(), c.path, csp);
    ASSERT_TRUE(asset) << c.path;
    EXPECT_EQ(asset->key, c.key) << c.path;
    EXPECT_EQ(asset->bytes, read_dist(c.key)) << c.path;
    EXPECT_EQ(asset->csp.has_value(), c.key.ends_with(".html")) << c.path;
  }
}

TEST(AssetLookup, ServesHtmlWithThePolicyAndCssWithoutIt) {
  auto page = lookup_asset(embedded_assets(), "/", "default-src 'self'");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->media_type, "text/html");
  EXPECT_EQ(page->csp, "default-src 'self'");
  EXPECT_NE(page->bytes.find("<title>Vantly</title>"), std::string::npos);

  auto css = lookup_asset(embedded_assets(), first_key_ending(".css"), "x");
  ASSERT_TRUE(css);
  EXPECT_EQ(css->media_type, "text/css");
  EXPECT_FALSE(css->csp);
}

TEST(AssetLookup, MediaTypesByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a.html", "text/html"},   {"/a.js", "text/javascript"}, {"/a.css", "text/css"},
      {"/a.png", "image/png"},    {"/a.svg", "image/svg+xml"},  {"/a.woff", "font/woff"},
      {"/a.woff2", "font/woff2"}, {"/a.bin", "application/octet-stream"},
  };
  for (const auto& [key, type] : cases) EXPECT_EQ(media_type_for(key), type) << key;
}

// An escape needs two hex digits after the percent sign. Anything else stays as written: a lone
// "%" at the end, "%zz", or "%4" cut short.
TEST(AssetLookup, PercentDecoding) {
  EXPECT_EQ(percent_decode("/a%20b"), "/a b");
  EXPECT_EQ(percent_decode("/100%"), "/100%");
  EXPECT_EQ(percent_decode("/%zz%4"), "/%zz%4");
}

TEST(AssetLookup, CorruptEntryIsNotServed) {
  static const unsigned char junk[] = {0xff, 0xff, 0xff, 0xff};
  // The key matches but its four bytes cannot be unpacked, so the lookup must give none.
  const AssetEntry table[] = {{"/index.html", {junk, sizeof junk}}};
  EXPECT_FALSE(lookup_asset(table, "/", ""));
}

}  // namespace
}  // namespace vantly
