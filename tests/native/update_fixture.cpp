/*
 * Makes real keys and signed archives by running minisign, base64 and the make-update tool in a
 * shell and reading their output files back into memory. One set of keys is made on first use and
 * shared; archives are made in temporary folders of their own. Arguments stand between single
 * quotes in the commands, so they must not contain one.
 */
#include "update_fixture.h"

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <fstream>
#include <sstream>

#include "https_test_server.h"
#include "services/updater/bundle_install.h"

namespace vantly::testing {
namespace fs = std::filesystem;

namespace {

// Members are initialised in the order of declaration, so the folder must stay first: make()
// writes both key pairs into it.
struct Keys {
  TempFolder folder;
  SigningKey trusted = make("trusted");
  SigningKey other = make("other");

  SigningKey make(const std::string& name) {
    fs::path pub = folder.path() / (name + ".pub"), sec = folder.path() / (name + ".key");
    // -W leaves the secret key without a password, so that signing later does not stop at a
    // prompt.
    run_or_fail("minisign -G -W -p '" + pub.string() + "' -s '" + sec.string() + "' >/dev/null 2>&1");
    // Encodes the whole file, comment line included; -w0 keeps the result on one line.
    run_or_fail("base64 -w0 '" + pub.string() + "' > '" + pub.string() + ".b64'");
    return SigningKey{sec, read_file(pub.string() + ".b64")};
  }
};

const Keys& keys() {
  static Keys instance;
  return instance;
}

}  // namespace

const SigningKey& update_key() { return keys().trusted; }
const SigningKey& other_key() { return keys().other; }

std::string base64(const std::string& bytes) {
  // The length counts a terminating zero: one byte needs 5, four characters and the zero.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& text, bool executable) {
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, and an existing file is overwritten.
  std::ofstream(path, std::ios::binary) << text;
  if (executable) fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec, fs::perm_options::add);
}

SignedArchive make_signed_update(const fs::path& folder, const std::string& version, const SigningKey& key,
                                 bool legacy) {
  TempFolder out;
  run_or_fail(std::string(VANTLY_SOURCE_DIR) + "/tools/release/make-update '" + folder.string() + "' '" + version +
              "' '" + key.secret_key.string() + "' '" + out.path().string() + "'" + (legacy ? " --legacy" : "") +
              " >/dev/null");
  // Must match the tool's naming: Vantly and 1.0.3 give Vantly-1.0.3.tar.gz. The .sig beside it is
  // taken as it stands, while sign_with_comment has to encode its .minisig.
  fs::path archive = out.path() / (folder.filename().string() + "-" + version + ".tar.gz");
  return SignedArchive{read_file(archive), read_file(archive.string() + ".sig")};
}

void mark_bundle(const fs::path& bundle) {
  write_file(bundle / updater::kBundleMarkerFile, updater::bundle_marker_text(kBundleMarker));
}

std::string sign_with_comment(const std::string& bytes, const SigningKey& key, const std::string& trusted_comment) {
  TempFolder out;
  const fs::path file = out.path() / "archive.tar.gz";
  write_file(file, bytes);
  run_or_fail("minisign -S -s '" + key.secret_key.string() + "' -m '" + file.string() + "' -x '" + file.string() +
              ".minisig' -t '" + trusted_comment + "' >/dev/null");
  return base64(read_file(file.string() + ".minisig"));
}

std::string tar_gz(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  archive_write_add_filter_gzip(a);
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* user, const void* data, size_t size) -> la_ssize_t {
        static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
        // Tells libarchive that the whole block was taken.
        return static_cast<la_ssize_t>(size);
      },
      nullptr);
  for (const auto& [name, content] : files) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    const bool folder = name.ends_with("/");
    archive_entry_set_filetype(entry, folder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry, 0755);
    // The header records the size, so it must be set before the header is written.
    archive_entry_set_size(entry, folder ? 0 : static_cast<la_int64_t>(content.size()));
    archive_write_header(a, entry);
    if (!folder) archive_write_data(a, content.data(), content.size());
    archive_entry_free(entry);
  }
  // Closing writes the ends of the tar and gzip streams through the callback; out is complete only
  // after it.
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

}  // namespace vantly::testing
