/*
 * Connects the pages' updater commands to UpdaterService. Each handler checks its arguments at
 * once, then moves the service call to a worker and posts the result back for the reply. The label
 * of the calling page goes along as the window, which ties an offer to the page that asked for it.
 * The host and the bridge are captured by reference and must outlive pending work; the service is
 * shared and kept alive by the handlers.
 */
#include "services/updater/updater_plugin.h"

namespace vantly::updater {

using nlohmann::json;
using platform::PageCall;
using platform::PageReply;

namespace {

Result<std::uint64_t> rid_of(const PageCall& call) {
  if (call.args.is_object()) {
    auto it = call.args.find("rid");
    // A negative number, a fraction or a string is refused with the same text as a missing key.
    if (it != call.args.end() && it->is_number_unsigned()) return it->get<std::uint64_t>();
  }
  return fail("invalid args `rid` for command `" + call.command + "`: command " + call.command +
              " missing required key rid");
}

}  // namespace

void add_updater_plugin(Bridge& bridge, platform::Host& host, std::shared_ptr<UpdaterService> service) {
  // Runs `work` on a worker and answers the page from the main thread.
  auto answer_later = [&host](PageReply reply, std::function<Result<json>()> work) {
    // The lambda is mutable so that the reply can be moved on into the posted task, which is its
    // last user.
    host.spawn([&host, reply = std::move(reply), work = std::move(work)]() mutable {
      auto result = work();
      host.post([reply = std::move(reply), result = std::move(result)]() mutable { reply(std::move(result)); });
    });
  };
  // Download events go to the page that asked, in order, from the main thread.
  auto events_to = [&bridge, &host](std::string window) {
    return [&bridge, &host, window](const DownloadEvent& event) {
      // The payload is built before posting, because the event is only a reference that need not
      // last until the main thread runs the task.
      host.post([&bridge, window, payload = download_event_json(event)] {
        bridge.emit(window, kDownloadEvent, payload, window);
      });
    };
  };
  // Success has no value to report, so the page receives null.
  auto as_json = [](const Status& status) -> Result<json> {
    if (!status) return fail(status.error());
    return json(nullptr);
  };

  bridge.add_plugin("plugin:updater|check", [service, answer_later](const PageCall& call, PageReply reply) {
    // The label is copied, since `call` is a reference and the work runs after this handler may
    // have returned.
    answer_later(std::move(reply), [service, window = call.label] { return service->check(window); });
  });
  bridge.add_plugin("plugin:updater|download",
                    [service, answer_later, events_to, as_json](const PageCall& call, PageReply reply) {
                      auto rid = rid_of(call);
                      // A bad rid is answered directly, without starting a worker.
                      if (!rid) return reply(fail(rid.error()));
                      answer_later(std::move(reply), [=, window = call.label] {
                        return as_json(service->download(window, *rid, events_to(window)));
                      });
                    });
  bridge.add_plugin("plugin:updater|install", [service, answer_later, as_json](const PageCall& call, PageReply reply) {
    auto rid = rid_of(call);
    if (!rid) return reply(fail(rid.error()));
    answer_later(std::move(reply), [=, window = call.label] { return as_json(service->install(window, *rid)); });
  });
  bridge.add_plugin("plugin:updater|download_and_install",
                    [service, answer_later, events_to, as_json](const PageCall& call, PageReply reply) {
                      auto rid = rid_of(call);
                      if (!rid) return reply(fail(rid.error()));
                      answer_later(std::move(reply), [=, window = call.label] {
                        return as_json(service->download_and_install(window, *rid, events_to(window)));
                      });
                    });
}

}  // namespace vantly::updater
