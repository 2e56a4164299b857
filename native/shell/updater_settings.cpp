/*
 * Decides whether the configured updater can be used at all. The endpoint is checked first, then
 * the public key, which is unwrapped in two Base64 layers: the whole key file, then the record on
 * its second line. The first check that fails returns its own message.
 */
#include "shell/updater_settings.h"

#include <optional>
#include <string>

#include "services/base64.h"
#include "services/text.h"
#include "shell/permissions.h"

namespace vantly {

namespace {

// Ed25519 key record: 2-byte algorithm tag, 8-byte key id, 32-byte key.
constexpr std::size_t key_record_size = 42;

}  // namespace

Status check_updater_settings(const AppConfig& config) {
  const std::string& endpoint = config.updater_endpoint;
  if (url_scheme(endpoint) != "https" || url_authority(endpoint).empty()) {
    return fail("the updater endpoint must be an https URL with a host: \"" + endpoint + "\"");
  }
  auto file = decode_base64(config.updater_pubkey, "\r\n");
  if (!file) return fail("the updater public key is not valid Base64");
  auto first_break = file->find('\n');
  if (first_break == std::string::npos || file->rfind("untrusted comment:", 0) != 0) {
    return fail("the updater public key is not a minisign public-key file");
  }
  auto rest = file->substr(first_break + 1);
  // Takes the second line alone; without a further newline, find gives npos and substr takes the
  // whole rest.
  auto record = decode_base64(trim_whitespace(std::string_view(rest).substr(0, rest.find('\n'))), "\r\n");
  if (!record || record->size() != key_record_size || record->compare(0, 2, "Ed") != 0) {
    return fail("the updater public key does not hold an Ed25519 key");
  }
  return ok();
}

}  // namespace vantly
