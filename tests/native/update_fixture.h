#pragma once
// Real minisign keys and signed update archives, made at test time with
// minisign and the release tool; nothing secret is ever committed.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "services/updater/update_platform.h"

namespace vantly::testing {

struct SigningKey {
  std::filesystem::path secret_key;
  std::string public_key_base64;  // as the configuration holds it
};

// The key the tests' updater trusts, and one it does not; made once per process.
const SigningKey& update_key();
const SigningKey& other_key();

struct SignedArchive {
  std::string bytes;
  std::string signature;  // Base64 of the .minisig, as a manifest carries it
};

// Packs and signs `folder` with the release tool.
SignedArchive make_signed_update(const std::filesystem::path& folder, const std::string& version,
                                 const SigningKey& key, bool legacy = false);

// Standard Base64 with padding.
std::string base64(const std::string& bytes);

// A gzip tar of (name, content) entries in order: a name ending in "/" is a
// folder; every entry has mode 0755.
std::string tar_gz(const std::vector<std::pair<std::string, std::string>>& files);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& text, bool executable = false);

// The marker the tests' install folders carry, as scripts/install writes it.
inline const updater::BundleMarker kBundleMarker{"Vantly", "com.pellam.vantly"};

// Writes kBundleMarker into the install folder `bundle`.
void mark_bundle(const std::filesystem::path& bundle);

// A minisign signature (Base64 of the .minisig) of `bytes` whose trusted
// comment is `trusted_comment`, as another release tool might make it.
std::string sign_with_comment(const std::string& bytes, const SigningKey& key, const std::string& trusted_comment);

}  // namespace vantly::testing
