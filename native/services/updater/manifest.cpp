/*
 * Turns the JSON an update endpoint answers with into a ReleaseManifest, and picks from it the
 * download for this platform. decode_manifest reads the members one after another and stops at the
 * first that is wrong, so a manifest it returns has a version and either the platform map or the
 * top-level download, never both. resolve_download builds on that split. Failures travel as Result
 * values whose text says what was wrong.
 */
#include "services/updater/manifest.h"

#include <curl/curl.h>

namespace vantly::updater {
namespace {

using nlohmann::json;

// Accepts exactly `count` decimal digits, with no sign or blank. The length test comes first, so a
// caller may pass a position near or past the end of `text`. After a false return `value` may be
// unset or hold part of a number.
bool digits_at(std::string_view text, size_t at, size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// `month` must be 1 to 12 because it indexes the table; check_rfc3339 tests that first. Century
// years are leap only when 400 divides them, so February has 29 days in 2000 but 28 in 2100.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// An absolute URL with a scheme and a host, as libcurl reads it.
Status check_url(const std::string& text) {
  // With flags of 0 libcurl does not guess a scheme, so text without one is refused. Asking for
  // the host afterwards turns a URL that lacks one into an error. `host` stays null when parsing
  // failed, which curl_free accepts, so success and failure share one clean-up.
  CURLU* url = curl_url();
  CURLUcode code = curl_url_set(url, CURLUPART_URL, text.c_str(), 0);
  char* host = nullptr;
  if (code == CURLUE_OK) code = curl_url_get(url, CURLUPART_HOST, &host, 0);
  curl_free(host);
  curl_url_cleanup(url);
  if (code != CURLUE_OK) return fail(std::string("invalid value for `url`: ") + curl_url_strerror(code));
  return ok();
}

// There are three outcomes: a failure for a member of the wrong type, an empty optional for one
// that is absent or null, and otherwise the text. Callers test the Result first and the optional
// inside it second, hence `**url` for the text itself.
Result<std::optional<std::string>> optional_string(const json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return fail(std::string("invalid type for `") + name + "`: expected a string");
  return std::optional<std::string>(it->get<std::string>());
}

// Both members are required, and one bad entry makes decode_manifest refuse the whole manifest,
// even when that entry is for another platform.
Result<ReleaseDownload> decode_platform_entry(const std::string& key, const json& entry) {
  if (!entry.is_object()) return fail("invalid type for platform `" + key + "`: expected an object");
  auto url = optional_string(entry, "url");
  if (!url) return url.failure();
  if (!*url) return fail("missing field `url` for platform `" + key + "`");
  auto signature = optional_string(entry, "signature");
  if (!signature) return signature.failure();
  if (!*signature) return fail("missing field `signature` for platform `" + key + "`");
  if (auto valid = check_url(**url); !valid) return valid.failure();
  return ReleaseDownload{**url, **signature};
}

// Rust-style debug form of the key list, as the message has always shown it.
std::string key_list(const std::vector<std::string>& keys) {
  std::string text = "[";
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i) text += ", ";
    text += "\"" + keys[i] + "\"";
  }
  return text + "]";
}

}  // namespace

Status check_rfc3339(std::string_view text) {
  int year, month, day, hour, minute, second;
  // Each size test stands before the index it guards, so short text fails here instead of being
  // read past its end.
  if (!digits_at(text, 0, 4, year) || text.size() < 5 || text[4] != '-' || !digits_at(text, 5, 2, month) ||
      text.size() < 8 || text[7] != '-' || !digits_at(text, 8, 2, day)) {
    return fail("expected a date as YYYY-MM-DD");
  }
  if (month < 1 || month > 12) return fail("the month is out of range");
  if (day < 1 || day > days_in_month(year, month)) return fail("the day is out of range");
  if (text.size() < 11 || (text[10] != 'T' && text[10] != 't' && text[10] != ' ')) {
    return fail("expected a \"T\" between date and time");
  }
  if (!digits_at(text, 11, 2, hour) || text.size() < 14 || text[13] != ':' || !digits_at(text, 14, 2, minute) ||
      text.size() < 17 || text[16] != ':' || !digits_at(text, 17, 2, second)) {
    return fail("expected a time as hh:mm:ss");
  }
  if (hour > 23) return fail("the hour is out of range");
  if (minute > 59) return fail("the minute is out of range");
  // 60 is let through for leap seconds, whatever the hour and minute.
  if (second > 60) return fail("the second is out of range");
  // "2026-12-16T08:00:00" fills positions 0 to 18, so a fraction can only start at 19. With
  // ".25+01:00" after it, `at` stops at 22 and `zone` becomes "+01:00".
  size_t at = 19;
  if (at < text.size() && text[at] == '.') {
    size_t start = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == start) return fail("expected digits after the decimal point");
  }
  std::string_view zone = text.substr(std::min(at, text.size()));
  // The whole remainder is compared, so anything after the zone makes the date invalid.
  if (zone == "Z" || zone == "z") return ok();
  int zone_hour, zone_minute;
  if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits_at(zone, 1, 2, zone_hour) && zone[3] == ':' &&
      digits_at(zone, 4, 2, zone_minute)) {
    if (zone_hour > 23 || zone_minute > 59) return fail("the UTC offset is out of range");
    return ok();
  }
  return fail("expected a UTC offset (\"Z\" or \"+hh:mm\")");
}

Result<ReleaseManifest> decode_manifest(const json& json) {
  if (!json.is_object()) return fail("invalid type: expected an object with the release's details");
  ReleaseManifest manifest;

  auto version_text = optional_string(json, "version");
  if (!version_text) return version_text.failure();
  // `name` stands in only when `version` is absent or null; a `version` that is not a string has
  // already failed above.
  if (!*version_text) {
    version_text = optional_string(json, "name");
    if (!version_text) return version_text.failure();
  }
  if (!*version_text) return fail("missing field `version`");
  auto version = parse_semver(without_v_prefix(**version_text));
  if (!version) return fail("invalid value for `version`: " + version.error());
  manifest.version = std::move(*version);

  auto notes = optional_string(json, "notes");
  if (!notes) return notes.failure();
  manifest.notes = std::move(*notes);

  auto pub_date = optional_string(json, "pub_date");
  if (!pub_date) return pub_date.failure();
  if (*pub_date) {
    if (auto valid = check_rfc3339(**pub_date); !valid) return fail(std::string(kInvalidPubDate) + valid.error());
    manifest.pub_date = std::move(*pub_date);
  }

  // Once `platforms` is an object, the top-level `url` and `signature` are not looked at. That
  // holds for an empty object too, for which resolve_download then finds no key.
  if (auto platforms = json.find("platforms"); platforms != json.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return fail("invalid type for `platforms`: expected an object");
    std::map<std::string, ReleaseDownload> entries;
    for (const auto& [key, entry] : platforms->items()) {
      auto download = decode_platform_entry(key, entry);
      if (!download) return download.failure();
      entries.emplace(key, std::move(*download));
    }
    manifest.platforms = std::move(entries);
    return manifest;
  }

  auto url = optional_string(json, "url");
  if (!url) return url.failure();
  if (!*url) return fail(std::string(kUrlNotSet));
  auto signature = optional_string(json, "signature");
  if (!signature) return signature.failure();
  if (!*signature) return fail(std::string(kSignatureNotSet));
  if (auto valid = check_url(**url); !valid) return valid.failure();
  manifest.everywhere = ReleaseDownload{**url, **signature};
  return manifest;
}

// `keys` is in order of preference: the first one present wins, whatever the map's own order. A
// manifest with platforms does not fall back to `everywhere`.
Result<ReleaseDownload> resolve_download(const ReleaseManifest& manifest, const std::vector<std::string>& keys) {
  if (manifest.platforms) {
    for (const auto& key : keys) {
      if (auto found = manifest.platforms->find(key); found != manifest.platforms->end()) return found->second;
    }
    return fail("None of the fallback platforms `" + key_list(keys) +
                "` were found in the response `platforms` object");
  }
  if (manifest.everywhere) return *manifest.everywhere;
  return fail(std::string(kUrlNotSet));
}

}  // namespace vantly::updater
