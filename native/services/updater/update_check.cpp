/*
 * Finds a newer release and fetches its archive. check_for_update asks the endpoints in turn,
 * takes the first manifest that decodes, and turns it into an offer if its version is above the
 * running one. download_update then streams that offer's archive into memory while reporting
 * events, and passes it to verify_archive before handing the bytes out. Failures travel as Result
 * or Status values. Nothing is kept between calls: settings and offer are passed in each time.
 */
#include "services/updater/update_check.h"

#include "services/record_log.h"
#include "services/updater/minisign.h"

namespace vantly::updater {
namespace {

using nlohmann::json;

std::string user_agent(const UpdaterSettings& settings) {
  return std::string(kUserAgentName) + "/" + settings.current_version;
}

bool is_success(long status) { return status >= 200 && status <= 299; }

// Turns the parse exception into a failed Result, so that a malformed body is handled like a
// manifest that does not decode.
Result<json> parse_json(const std::string& body) {
  try {
    return json::parse(body);
  } catch (const json::parse_error& error) {
    std::string reason = error.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (auto tag_end = reason.find("] "); reason.starts_with("[json.exception") && tag_end != std::string::npos) {
      reason.erase(0, tag_end + 2);
    }
    return fail(reason);
  }
}

// An absent text becomes null, so the key is still present in the page's object.
json optional_text(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

}  // namespace

UpdaterSettings updater_settings(const AppConfig& config, Desktop desktop) {
  // The archive limit is not set here and so keeps its default of 256 MiB.
  return UpdaterSettings{
      .endpoints = {config.updater_endpoint},
      .pubkey = config.updater_pubkey,
      .current_version = config.version,
      .platform = update_platform(desktop),
      .bundle_marker = {config.product_name, config.identifier},
      .tls = http::TlsSettings{config.extra_ca_file},
  };
}

json offer_json(const UpdateOffer& offer) {
  return json{{"currentVersion", offer.current_version},
              {"version", offer.version.text()},
              {"date", optional_text(offer.date)},
              {"body", optional_text(offer.body)},
              {"rawJson", offer.raw_json}};
}

Result<std::optional<UpdateOffer>> check_for_update(const UpdaterSettings& settings) {
  auto current = parse_semver(settings.current_version);
  if (!current) return fail("the running version is not a semantic version: " + current.error());

  std::optional<std::string> last_error;
  std::optional<ReleaseManifest> manifest;
  json raw_json;
  // A failing endpoint is logged and the next one tried; the error is returned only if no later
  // endpoint yields a manifest or a 204.
  for (const auto& endpoint : settings.endpoints) {
    http::Request request;
    request.url = fill_endpoint(endpoint, settings.platform, settings.current_version);
    request.headers = {{"Accept", "application/json"}, {"User-Agent", user_agent(settings)}};
    auto response = http::fetch(request, settings.tls);
    if (!response) {
      write_record(RecordLevel::error, kLogTarget, std::string(kCheckFailedLog) + response.error());
      last_error = response.error();
      continue;
    }
    long status = response->head.status;
    if (!is_success(status)) {
      write_record(RecordLevel::error, kLogTarget, kBadStatusLog);
      // A bad status leaves last_error as it was. If no endpoint gives anything but bad statuses,
      // the caller gets the general kNoReleaseJson text.
      continue;
    }
    // 204 also counts as a success status, so it must be caught before its empty body reaches the
    // JSON parser. It settles the check as "no update", and the remaining endpoints are not asked.
    if (status == 204) {
      write_record(RecordLevel::debug, kLogTarget, kNoContentLog);
      return std::optional<UpdateOffer>();
    }
    auto body = parse_json(response->body);
    // A parse failure is carried over into the manifest's Result type, so both kinds of bad body
    // share the branch below.
    auto decoded = body ? decode_manifest(*body) : Result<ReleaseManifest>(body.failure());
    if (!decoded) {
      write_record(RecordLevel::error, kLogTarget, std::string(kDeserializeLog) + decoded.error());
      last_error = decoded.error();
      continue;
    }
    manifest = std::move(*decoded);
    raw_json = std::move(*body);
    // Forgets the failures of earlier endpoints; otherwise the test after the loop would reject
    // the manifest just found.
    last_error.reset();
    break;
  }
  if (last_error) return fail(*last_error);
  if (!manifest) return fail(std::string(kNoReleaseJson));

  // An equal or older version is not newer. Build metadata counts here: with 1.2.3+1 running,
  // 1.2.3+2 is offered.
  bool newer = manifest->version > *current;
  // The download is resolved even when nothing newer is offered, so that a
  // manifest without an entry for this platform never passes unnoticed.
  auto download = resolve_download(*manifest, platform_keys(settings.platform));
  if (!download) return download.failure();
  if (!newer) return std::optional<UpdateOffer>();
  return std::optional<UpdateOffer>(UpdateOffer{
      .current_version = settings.current_version,
      .version = manifest->version,
      .date = manifest->pub_date,
      .body = manifest->notes,
      .raw_json = std::move(raw_json),
      .download = std::move(*download),
  });
}

json download_event_json(const DownloadEvent& event) {
  switch (event.kind) {
    case DownloadEvent::Kind::started:
      return json{{"event", "Started"},
                  {"data", {{"contentLength", event.content_length ? json(*event.content_length) : json(nullptr)}}}};
    case DownloadEvent::Kind::progress:
      return json{{"event", "Progress"}, {"data", {{"chunkLength", event.chunk_length}}}};
    case DownloadEvent::Kind::finished:
      break;
  }
  return json{{"event", "Finished"}};
}

// The cheap decoding steps come first, then the signature over the bytes, and the version in the
// trusted comment is looked at only once verify has accepted the archive.
Status verify_archive(const UpdaterSettings& settings, const UpdateOffer& offer, std::string_view archive) {
  auto key = decode_public_key(settings.pubkey);
  if (!key) return key.failure();
  auto signature = decode_signature(offer.download.signature);
  if (!signature) return signature.failure();
  if (auto valid = verify(*key, *signature, archive); !valid) return valid;
  // The manifest itself is not signed: a signed archive of another release,
  // or one whose signature names none, must not pass as the one offered.
  auto signed_version = trusted_comment_version(signature->trusted_comment);
  if (!signed_version) {
    return fail("the update archive is signed without a version, but version " + offer.version.text() +
                " was offered");
  }
  auto parsed = parse_semver(without_v_prefix(*signed_version));
  // The versions must match in full, pre-release and build metadata included: for an offer of
  // 1.2.3, "v1.2.3" passes but "1.2.3+build.5" does not. Text that does not parse is refused the
  // same way.
  if (!parsed || *parsed != offer.version) {
    return fail("the update archive is signed as version " + *signed_version + ", but version " +
                offer.version.text() + " was offered");
  }
  return ok();
}

Result<std::string> download_update(const UpdaterSettings& settings, const UpdateOffer& offer,
                                    const std::function<void(const DownloadEvent&)>& on_event) {
  // These locals are captured by reference in the callbacks below, which is sound because fetch
  // uses them before this function returns.
  std::string archive;
  std::optional<std::uint64_t> content_length;
  bool started = false;
  http::Request request;
  request.url = offer.download.url;
  request.headers = {{"Accept", "application/octet-stream"}, {"User-Agent", user_agent(settings)}};
  request.max_body_bytes = settings.max_archive_bytes;
  request.on_head = [&](const http::ResponseHead& head) -> Status {
    if (!is_success(head.status)) {
      return fail(std::string(kDownloadStatusFailure) + std::to_string(head.status) + " " + head.reason);
    }
    // Kept for the started event and for the cut-off message; it stays empty when the response
    // gives no length.
    content_length = head.content_length;
    return ok();
  };
  request.on_chunk = [&](std::string_view chunk) -> Status {
    // The started event waits for the first chunk, so a refused status never reports a start. A
    // body of 4096 and then 1000 bytes gives started, progress 4096, progress 1000, finished.
    if (!started) {
      started = true;
      on_event({DownloadEvent::Kind::started, content_length, 0});
    }
    // Progress carries the size of this chunk, not a running total, so the receiver has to add the
    // sizes up.
    on_event({DownloadEvent::Kind::progress, std::nullopt, chunk.size()});
    archive.append(chunk);
    return ok();
  };
  auto response = http::fetch(request, settings.tls);
  if (!response) {
    // A connection lost mid-body: say so, with how far it got. Nothing of
    // the partial archive is kept.
    if (started && response.error_kind() == ErrorKind::request_failed) {
      // With a known length the text reads "1000 of 5000 bytes"; without one, just "1000 bytes".
      std::string of = content_length ? " of " + std::to_string(*content_length) : "";
      return fail(std::string(kDownloadCutOff) + std::to_string(archive.size()) + of + " bytes (" + response.error() +
                  ")");
    }
    return response.failure();
  }
  // This marks the end of the transfer only. Verification follows, so whether the archive was
  // accepted is known from the returned Result, not from this event.
  on_event({DownloadEvent::Kind::finished, std::nullopt, 0});
  if (auto valid = verify_archive(settings, offer, archive); !valid) {
    archive.clear();
    archive.shrink_to_fit();
    return valid.failure();
  }
  return archive;
}

}  // namespace vantly::updater
