// The minisign key and signature parsers: the configured key is trusted, but
// the signature comes from the update endpoint and may be anything.
#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "services/updater/minisign.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantly::updater;
  if (sodium_init() < 0) std::abort();
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // Strict Base64 reads back exactly what was encoded (empty text is refused).
  if (!input.empty()) {
    auto decoded = decode_base64_strict(base64(input));
    check(decoded && *decoded == input);
  }
  (void)decode_base64_strict(input);

  auto key = parse_public_key(input);
  if (key) check(key_id_text(key->key_id).size() == 16);
  (void)decode_public_key(input);

  auto signature = parse_signature(input);
  if (!signature) signature = decode_signature(input);
  if (signature) {
    (void)trusted_comment_version(signature->trusted_comment);
    // A parsed signature checked against a key of its own id: the check may
    // refuse, but must not accept arbitrary bytes.
    MinisignPublicKey other;
    other.key_id = signature->key_id;
    check(!verify(other, *signature, input).ok());
  }
  (void)trusted_comment_version(input);
  return 0;
}
