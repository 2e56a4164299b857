#pragma once
// Base64, one implementation for every service: page arguments and answers,
// the update key and signatures, the identity key.
#include <optional>
#include <string>
#include <string_view>

namespace vantly {

// The standard alphabet, padded.
std::string encode_base64(std::string_view bytes);

// The URL-safe alphabet, without padding.
std::string encode_base64_url(std::string_view bytes);

// Decodes the standard alphabet, padding required; the characters in
// `ignored` may stand anywhere and are skipped. None when the text is not
// Base64. Empty text is no bytes.
std::optional<std::string> decode_base64(std::string_view text, const char* ignored = nullptr);

}  // namespace vantly
