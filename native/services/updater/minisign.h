#pragma once
// Minisign signatures over update archives: the configured public key, the
// signature file a manifest carries, and the check of one against the other.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace vantly::updater {

struct MinisignPublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": BLAKE2b-512 of the data was signed; "Ed": the data itself
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;
  std::array<unsigned char, 64> global_signature{};
};

// Parses the text of a minisign public-key file (two lines).
Result<MinisignPublicKey> parse_public_key(std::string_view file_text);

// Parses the text of a minisign signature file (four lines).
Result<MinisignSignature> parse_signature(std::string_view file_text);

// Decodes strict Base64 (padding required, nothing else allowed); none when invalid.
std::optional<std::string> decode_base64_strict(std::string_view text);

// The configured key: the Base64 of a public-key file.
Result<MinisignPublicKey> decode_public_key(std::string_view base64);

// A manifest's signature: the Base64 of a signature file.
Result<MinisignSignature> decode_signature(std::string_view base64);

// Checks the key id, the signature over `data` and the trusted comment's
// global signature.
Status verify(const MinisignPublicKey& key, const MinisignSignature& signature, std::string_view data);

// The "version:" field of a tab-separated trusted comment such as
// "timestamp:1765872000\tfile:Vantly.tar.gz\tversion:1.2.0"; none when absent.
std::optional<std::string> trusted_comment_version(std::string_view trusted_comment);

// Key ids as minisign prints them: 16 upper-case hex digits of the
// little-endian number.
std::string key_id_text(const std::array<unsigned char, 8>& key_id);

}  // namespace vantly::updater
