#pragma once
// Text as the services meet it: bytes from files, tools and the network that
// should be UTF-8, and values the user typed with spaces around them.
#include <string>
#include <string_view>

namespace vantly {

// UTF-8 with each invalid sequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Removes leading and trailing Unicode whitespace from UTF-8 text.
std::string_view trim_whitespace(std::string_view text);

}  // namespace vantly
