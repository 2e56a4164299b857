/*
 * Reads minisign public keys and signatures and checks update data against them. The decode
 * functions undo the outer Base64 and hand the text to the parsers, which split it into lines and
 * cut fixed-size binary records into fields. Parsing establishes only the form. verify then
 * compares the key ids and checks two Ed25519 signatures, one over the data and one over the first
 * signature plus the trusted comment, so that comment proves nothing until verify has succeeded.
 */
#include "services/updater/minisign.h"

#include <sodium.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "services/base64.h"
#include "services/text.h"

namespace vantly::updater {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// libsodium has to be initialised before its functions are used. call_once makes threads that
// arrive together wait for the one initialisation.
void ensure_sodium_ready() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) std::abort();  // no randomness source: nothing can be checked
  });
}

// Lines split at "\n", each without a trailing "\r".
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, so the caller's buffer must outlive them. Text ending in a
  // newline yields one extra empty line, which the last loop drops; empty lines in the middle stay
  // and count towards the line totals the parsers expect.
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // What follows the last real line may only be empty lines.
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// `from` must hold at least N bytes, as nothing is checked here. The callers pass records, or
// slices of them, whose length decode_line has already fixed.
template <size_t N>
void copy_bytes(std::array<unsigned char, N>& to, std::string_view from) {
  std::memcpy(to.data(), from.data(), N);
}

// The exact size match is what lets the parsers cut the record at fixed offsets without further
// length checks.
Result<std::string> decode_line(std::string_view line, size_t expected_size, std::string_view what) {
  auto bytes = decode_base64_strict(line);
  if (!bytes) return fail("the " + std::string(what) + " is not valid Base64");
  if (bytes->size() != expected_size) {
    return fail("the " + std::string(what) + " has " + std::to_string(bytes->size()) + " bytes, not " +
                std::to_string(expected_size));
  }
  return *bytes;
}

Result<std::string> decode_outer(std::string_view base64, std::string_view what) {
  auto text = decode_base64_strict(base64);
  if (!text) return fail("the " + std::string(what) + " is not valid Base64");
  if (!is_valid_utf8(*text)) return fail("the " + std::string(what) + " is not UTF-8 text");
  return *text;
}

}  // namespace

// Empty text counts as invalid, so an empty key or signature is reported as bad Base64 instead of
// reaching the parsers.
std::optional<std::string> decode_base64_strict(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return decode_base64(text);
}

std::string key_id_text(const std::array<unsigned char, 8>& key_id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  // Runs from the last byte to the first because the id is stored low byte first: the bytes 01 02
  // 00 00 00 00 00 00 print as 0000000000000201.
  for (size_t i = key_id.size(); i-- > 0;) {
    text += kHex[key_id[i] >> 4];
    text += kHex[key_id[i] & 0xf];
  }
  return text;
}

Result<MinisignPublicKey> parse_public_key(std::string_view file_text) {
  auto lines = lines_of(file_text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) {
    return fail("the update public key is not a minisign public-key file");
  }
  // The 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key.
  auto record = decode_line(lines[1], 42, "update public key");
  if (!record) return record.failure();
  if (record->compare(0, 2, "Ed") != 0) return fail("the update public key is not an Ed25519 key");
  MinisignPublicKey key;
  copy_bytes(key.key_id, std::string_view(*record).substr(2, 8));
  copy_bytes(key.key, std::string_view(*record).substr(10, 32));
  return key;
}

Result<MinisignSignature> parse_signature(std::string_view file_text) {
  auto lines = lines_of(file_text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    return fail("the update signature is not a minisign signature file");
  }
  // The 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature.
  auto record = decode_line(lines[1], 74, "update signature");
  if (!record) return record.failure();
  MinisignSignature signature;
  std::string_view algorithm = std::string_view(*record).substr(0, 2);
  if (algorithm == "ED") {
    signature.prehashed = true;
  } else if (algorithm != "Ed") {
    return fail("the update signature uses an unknown algorithm");
  }
  copy_bytes(signature.key_id, std::string_view(*record).substr(2, 8));
  copy_bytes(signature.signature, std::string_view(*record).substr(10, 64));
  // Stored without its prefix because the global signature covers only the text after it; verify
  // appends this string as it stands.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = decode_line(lines[3], 64, "update signature's global signature");
  if (!global) return global.failure();
  copy_bytes(signature.global_signature, *global);
  return signature;
}

Result<MinisignPublicKey> decode_public_key(std::string_view base64) {
  auto text = decode_outer(base64, "update public key");
  if (!text) return text.failure();
  return parse_public_key(*text);
}

Result<MinisignSignature> decode_signature(std::string_view base64) {
  auto text = decode_outer(base64, "update signature");
  if (!text) return text.failure();
  return parse_signature(*text);
}

Status verify(const MinisignPublicKey& key, const MinisignSignature& signature, std::string_view data) {
  ensure_sodium_ready();
  // Comparing ids first gives a message that names both keys. A matching id proves nothing by
  // itself, as the id is plain data in the file; the signature checks below decide.
  if (signature.key_id != key.key_id) {
    return fail("the update was signed with the key " + key_id_text(signature.key_id) + ", not with the update key " +
                key_id_text(key.key_id));
  }
  // Declared outside the `if` because `signed_bytes` may point into it until the check below. For
  // a prehashed signature this 64-byte digest replaces the data as the signed message.
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  const unsigned char* signed_bytes = reinterpret_cast<const unsigned char*>(data.data());
  size_t signed_size = data.size();
  if (signature.prehashed) {
    crypto_generichash(digest.data(), digest.size(), signed_bytes, signed_size, nullptr, 0);
    signed_bytes = digest.data();
    signed_size = digest.size();
  }
  if (crypto_sign_verify_detached(signature.signature.data(), signed_bytes, signed_size, key.key.data()) != 0) {
    return fail("the update's signature does not match the downloaded archive");
  }
  // The message is the 64 signature bytes followed directly by the comment. This ties the two
  // together, so a comment taken from another signature fails here.
  std::string global_message(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  global_message += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global_message.data()), global_message.size(),
                                  key.key.data()) != 0) {
    return fail("the update signature's trusted comment is not signed by the update key");
  }
  return ok();
}

// Returns what follows the 8 characters "version:" in the first tab-separated field that starts
// with them. If "timestamp:1" comes first, its tab is at 11, the next field starts at 12, and
// "version:1.2.0" there gives "1.2.0". A bare "version:" gives an empty string, not none.
std::optional<std::string> trusted_comment_version(std::string_view trusted_comment) {
  size_t start = 0;
  while (start <= trusted_comment.size()) {
    size_t end = trusted_comment.find('\t', start);
    std::string_view field =
        trusted_comment.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (field.starts_with("version:")) return std::string(field.substr(8));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace vantly::updater
