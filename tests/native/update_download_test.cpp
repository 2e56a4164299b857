/*
 * Exercises the download and verification half of the updater. Archives signed at test time are
 * served by a local HTTPS server and fetched with download_update, and the bytes, the errors and
 * the stream of events are compared with what was sent. The archives are made once per version,
 * signature form and key, so the signature in a default offer belongs to the very bytes behind the
 * archive routes. The signature tests use no server and hand bytes and keys straight to the
 * verifying functions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "https_test_server.h"
#include "services/updater/minisign.h"
#include "services/updater/update_check.h"
#include "update_fixture.h"

namespace vantly::updater {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vantly::testing::HttpsTestServer;
using vantly::testing::SignedArchive;

// One signed archive of a small install folder, shared by the tests.
const SignedArchive& signed_update(const std::string& version = "1.0.3", bool legacy = false,
                                   const testing::SigningKey* key = nullptr) {
  // Keyed by version, signature form and secret key path, so 1.0.3 signed by the second key has
  // its own entry. Map nodes stay where they are when others are added, which lets callers hold a
  // returned reference while asking for more archives. There is no lock, so calls must come from
  // one thread.
  static std::map<std::string, SignedArchive> made;
  const testing::SigningKey& signer = key ? *key : testing::update_key();
  std::string id = version + (legacy ? "/legacy/" : "/") + signer.secret_key.string();
  if (auto found = made.find(id); found != made.end()) return found->second;
  testing::TempFolder folder;
  testing::write_file(folder.path() / "Vantly" / "vantly", "#!/bin/sh\necho " + version + "\n", true);
  testing::write_file(folder.path() / "Vantly" / "share" / "notes.txt", std::string(3000, 'n'));
  return made.emplace(id, testing::make_signed_update(folder.path() / "Vantly", version, signer, legacy))
      .first->second;
}

std::string replace_line(const std::string& signature_base64, size_t line, const std::string& text) {
  std::string file = *decode_base64_strict(signature_base64);
  std::vector<std::string> lines;
  std::stringstream in(file);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  lines.at(line) = text;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return testing::base64(out);
}

class UpdateDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handlers capture their own copies, so the bytes they send outlive SetUp.
    const std::string archive = signed_update().bytes;
    server.routes().Get("/archive", [archive](const httplib::Request& req, httplib::Response& res) {
      res.set_content(archive, "application/octet-stream");
      res.set_header("X-Accept", req.get_header_value("Accept"));
    });
    server.routes().Get("/archive-streamed", [archive](const httplib::Request&, httplib::Response& res) {
      // No length is announced on this route, so the client cannot know the total when the
      // transfer starts.
      res.set_chunked_content_provider("application/octet-stream", [archive](size_t offset, httplib::DataSink& sink) {
        // The provider is called again with a growing offset until it reports done: 2500 bytes
        // would go out as 1024, 1024 and 452, and the call at offset 2500 ends the body.
        if (offset >= archive.size()) {
          sink.done();
        } else {
          sink.write(archive.data() + offset, std::min<size_t>(1024, archive.size() - offset));
        }
        return true;
      });
    });
    server.routes().Get("/gone", [](const httplib::Request&, httplib::Response& res) { res.status = 410; });
    // Started last, because httplib does not guard its route tables against requests already being
    // served.
    server.start();
  }

  UpdaterSettings settings() const {
    return UpdaterSettings{.pubkey = testing::update_key().public_key_base64,
                           .current_version = "1.0.2",
                           .platform = update_platform(Desktop::xdg),
                           .tls = http::TlsSettings{testing::test_ca_file().string()}};
  }

  // The default signature fits both archive routes; a test passes another one only to provoke a
  // mismatch.
  UpdateOffer offer(const std::string& path, const std::string& signature = signed_update().signature) const {
    return UpdateOffer{.current_version = "1.0.2",
                       .version = *parse_semver("1.0.3"),
                       .download = ReleaseDownload{server.url(path), signature}};
  }

  // Downloads and returns the result with the events as the page sees them.
  std::pair<Result<std::string>, std::vector<json>> download(const UpdateOffer& o, UpdaterSettings s) const {
    // Filled by reference during the call and kept even when the download fails, so a test can see
    // how far it got.
    std::vector<json> events;
    auto result = download_update(s, o, [&](const DownloadEvent& e) { events.push_back(download_event_json(e)); });
    return {std::move(result), std::move(events)};
  }

  HttpsTestServer server;
};

// Started once (with the length or null), Progress chunks adding up to the size, then Finished.
void expect_events(const std::vector<json>& events, const json& content_length, size_t size) {
  // Started, at least one Progress and Finished make three. A failed ASSERT returns from this
  // helper, so front() and back() are not reached on an empty list.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), (json{{"event", "Started"}, {"data", {{"contentLength", content_length}}}}));
  EXPECT_EQ(events.back(), (json{{"event", "Finished"}}));
  size_t total = 0;
  // Leaves out the first and last events: with five events, i takes 1, 2 and 3.
  for (size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["event"], "Progress");
    total += events[i]["data"]["chunkLength"].get<size_t>();
  }
  EXPECT_EQ(total, size);
}

TEST_F(UpdateDownload, ReportsEventsWithAndWithoutContentLength) {
  const std::string& archive = signed_update().bytes;
  auto [with_length, events] = download(offer("/archive"), settings());
  ASSERT_TRUE(with_length.ok()) << with_length.error();
  EXPECT_EQ(*with_length, archive);
  expect_events(events, archive.size(), archive.size());

  auto [streamed, streamed_events] = download(offer("/archive-streamed"), settings());
  ASSERT_TRUE(streamed.ok()) << streamed.error();
  EXPECT_EQ(*streamed, archive);
  // nullptr becomes a JSON null, so the contentLength key must be present with a null value, not
  // left out.
  expect_events(streamed_events, nullptr, archive.size());
}

TEST_F(UpdateDownload, AFailedStatusOrAnOversizeArchiveFailsCleanly) {
  auto [gone, gone_events] = download(offer("/gone"), settings());
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), "Download request failed with status: 410 Gone");
  // A refused status must fail before Started, or the page would show a transfer that never began.
  EXPECT_TRUE(gone_events.empty());

  auto small = settings();
  // One route announces its length and the other does not, so for the streamed one the limit can
  // only be noticed by counting the bytes as they arrive.
  small.max_archive_bytes = 100;
  for (const char* path : {"/archive", "/archive-streamed"}) {
    auto [big, big_events] = download(offer(path), small);
    ASSERT_FALSE(big.ok()) << path;
    EXPECT_EQ(big.error(), "the response body is larger than the limit of 100 bytes");
  }
}

TEST_F(UpdateDownload, ASignatureByAnotherKeyFailsAfterFinished) {
  // The route still serves the archive signed by update_key(); only the signature is swapped.
  auto [result, events] = download(offer("/archive", signed_update("1.0.3", false, &testing::other_key()).signature),
                                   settings());
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().starts_with("the update was signed with the key ")) << result.error();
  ASSERT_FALSE(events.empty());
  // Finished tells only that the transfer ended. The verdict on the signature is in the result, so
  // an update may not be taken as accepted on this event.
  EXPECT_EQ(events.back(), (json{{"event", "Finished"}}));
}

TEST(UpdateSignature, OnlyTheMakersSignatureOfTheseBytesForThisVersionPasses) {
  const SignedArchive& good = signed_update();
  const std::string& archive = good.bytes;
  std::string file = *decode_base64_strict(good.signature);
  // Takes the text between the first and second newline, which is the signature line.
  std::string signature_line = file.substr(file.find('\n') + 1);
  signature_line = signature_line.substr(0, signature_line.find('\n'));
  std::string other_id = *decode_base64_strict(signature_line);
  // The decoded line begins with two algorithm bytes followed by the eight bytes of the key ID, so
  // index 2 is the ID's first byte. One flipped bit names another key and leaves the signature
  // itself as it was.
  other_id[2] ^= 0x01;
  std::string crlf;
  for (char c : file) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::string one_byte_changed = archive;
  // Flips one bit and keeps the length, so this row differs from the truncated one by content
  // alone.
  one_byte_changed[archive.size() / 2] ^= 0x20;

  struct Case {
    const char* name;
    std::string signature;
    std::string data;
    const char* error;  // the start of the error, or null when it passes
  };
  // Most rows spoil one thing and keep the rest valid, so that the expected error points at that
  // check. Cutting eight characters, a multiple of four, leaves the outer Base64 valid and damages
  // only the end of the last line, the global signature. The legacy and 1.0.4 rows bring their own
  // archive bytes, because a signature fits only the archive it was made for.
  const Case cases[] = {
      {"prehashed (ED)", good.signature, archive, nullptr},
      {"legacy (Ed)", signed_update("1.0.3", true).signature, signed_update("1.0.3", true).bytes, nullptr},
      {"CRLF line ends", testing::base64(crlf), archive, nullptr},
      {"another key", signed_update("1.0.3", false, &testing::other_key()).signature, archive,
       "the update was signed with the key "},
      {"key id changed", replace_line(good.signature, 1, testing::base64(other_id)), archive,
       "the update was signed with the key "},
      {"trusted comment edited", replace_line(good.signature, 2, "trusted comment: timestamp:1\tfile:x\tversion:1.0.3"),
       archive, "the update signature's trusted comment is not signed by the update key"},
      {"one byte changed", good.signature, one_byte_changed, "the update's signature does not match"},
      {"archive truncated", good.signature, archive.substr(0, archive.size() - 1), "the update's signature does not match"},
      {"signature truncated", good.signature.substr(0, good.signature.size() - 8), archive,
       "the update signature's global signature is not valid Base64"},
      {"garbage Base64", "not*base64!", archive, "the update signature is not valid Base64"},
      {"unpadded Base64", replace_line(good.signature, 1, signature_line.substr(0, signature_line.find('='))), archive,
       "the update signature is not valid Base64"},
      {"not UTF-8", testing::base64("\xff\xfe\n"), archive, "the update signature is not UTF-8 text"},
      {"signature line not Base64", replace_line(good.signature, 1, "RW@@"), archive,
       "the update signature is not valid Base64"},
      {"three lines", replace_line(good.signature, 3, ""), archive, "the update signature is not a minisign signature file"},
      {"signed for another version", signed_update("1.0.4").signature, signed_update("1.0.4").bytes,
       "the update archive is signed as version 1.0.4, but version 1.0.3 was offered"},
      {"signed without a version",
       testing::sign_with_comment(archive, testing::update_key(), "timestamp:1\tfile:Vantly-1.0.3.tar.gz"), archive,
       "the update archive is signed without a version, but version 1.0.3 was offered"},
      {"a version only inside another field",
       testing::sign_with_comment(archive, testing::update_key(), "timestamp:1\tfile:version:1.0.3"), archive,
       "the update archive is signed without a version, but version 1.0.3 was offered"},
  };
  UpdaterSettings settings{.pubkey = testing::update_key().public_key_base64};
  for (const auto& c : cases) {
    // Each row is offered as 1.0.3, so the 1.0.4 archive must be refused although its signature is
    // good.
    UpdateOffer offer{.version = *parse_semver("1.0.3"), .download = {"https://dl.example/a", c.signature}};
    auto verified = verify_archive(settings, offer, c.data);
    if (!c.error) {
      // The message is built only when the expectation fails, so error() is not asked of a good
      // result.
      EXPECT_TRUE(verified.ok()) << c.name << ": " << verified.error();
    } else {
      ASSERT_FALSE(verified.ok()) << c.name;
      // Compares only the start, which leaves room for text that varies, such as a key ID made in
      // this run.
      EXPECT_TRUE(verified.error().starts_with(c.error)) << c.name << ": " << verified.error();
    }
  }
}

TEST(UpdateSignature, TheConfiguredKeyMustBeAMinisignPublicKey) {
  auto key = decode_public_key(testing::update_key().public_key_base64);
  ASSERT_TRUE(key.ok()) << key.error();
  std::string file = *decode_base64_strict(testing::update_key().public_key_base64);
  // minisign writes the key ID in its comment without leading zeros.
  std::string id = key_id_text(key->key_id);
  // Drops leading zeros but keeps one digit: 00A1 becomes A1, while for all zeros the search gives
  // npos, min picks size() - 1 and a single 0 is left.
  id.erase(0, std::min(id.find_first_not_of('0'), id.size() - 1));
  EXPECT_NE(file.find("public key " + id + "\n"), std::string::npos) << file;
  // Refused in turn: a key line that decodes to only two bytes, a good key line under a first line
  // that is no untrusted comment, and outer Base64 with one padding sign too many.
  EXPECT_FALSE(decode_public_key(testing::base64("untrusted comment: x\nRWQ=\n")).ok());
  EXPECT_FALSE(decode_public_key(testing::base64("no comment\n" + file.substr(file.find('\n') + 1))).ok());
  EXPECT_FALSE(decode_public_key(testing::update_key().public_key_base64 + "=").ok());
}

TEST(UpdateSignature, TrustedCommentVersionIsAFieldOfItsOwn) {
  EXPECT_EQ(trusted_comment_version("timestamp:1\tfile:a.tar.gz\tversion:1.2.0"), "1.2.0");
  // Fields are parted by tabs, so a version inside the file field does not count; otherwise a file
  // name could pose as the signed version.
  EXPECT_EQ(trusted_comment_version("timestamp:1\tfile:version:9.9.9"), std::nullopt);
  EXPECT_EQ(trusted_comment_version("timestamp:1"), std::nullopt);
}

}  // namespace
}  // namespace vantly::updater
