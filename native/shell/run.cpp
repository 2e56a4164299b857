#include "shell/run.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "platform/gtk/app_instance.h"
#include "platform/gtk/gtk_host.h"
#include "services/log_service.h"
#include "services/system_io.h"
#include "services/system_queries.h"
#include "services/updater/relaunch.h"
#include "shell/app_shell.h"
#include "shell/context.h"
#include "shell/one_instance.h"
#include "shell/permissions.h"
#include "shell/platform_services.h"
#include "shell/updater_settings.h"
#include "shell/web_sandbox.h"

namespace vantly {

namespace {

#ifdef VANTLY_DEV_SERVER_URL
constexpr const char* dev_server_url = VANTLY_DEV_SERVER_URL;
#else
constexpr const char* dev_server_url = "";
#endif

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

struct ContextJob {
  std::optional<Result<AppContext>> built;
};

// Builds the context on a thread of its own with a known stack, runs
// `meanwhile` on this thread, and waits for the context.
std::optional<Result<AppContext>> build_context_on_thread(std::string& failure, const std::function<void()>& meanwhile) {
  ContextJob job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, context_stack_size);
  pthread_t thread;
  const int started = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        static_cast<ContextJob*>(data)->built.emplace(build_context());
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (started != 0) {
    failure = std::string("unable to create thread with 8MiB stack: ") + system_error_message(started);
    return std::nullopt;
  }
  meanwhile();
  pthread_join(thread, nullptr);
  return std::move(job.built);
}

// The engine opens a remote inspector on the address these name: any program
// that reaches it could read and drive the pages, the API key with them.
// Only development builds, whose pages come from the dev server, keep it, and
// automation builds started for a WebDriver session, which reaches the app
// through it.
constexpr const char* inspector_switches[] = {"WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER"};

void close_remote_inspector(bool webdriver_session) {
  if (*dev_server_url || webdriver_session) return;
  for (const char* name : inspector_switches) unsetenv(name);
}

bool opener_admits(std::string_view url) {
  return check_permission({"plugin:opener|open_url", "main", true, url}).ok();
}

}  // namespace

int run(const std::vector<std::string>& args) {
  platform::settle_allocator();
  // Before anything else: a second start only asks the running app to show
  // itself, and touches no store, tray or updater.
  platform::gtk::AppInstance instance(embedded_config().identifier);
  const StartVerdict verdict = settle_instance({
      .claim = [&instance] { return instance.claim(); },
      .ask_running_to_show = [&instance] { return instance.ask_running_to_show(); },
      .wait_for_release = [&instance] { instance.wait_for_release(); },
  });
  if (!verdict.message.empty()) std::fprintf(stderr, "%s\n", verdict.message.c_str());
  if (verdict.exit_status) return *verdict.exit_status;

  // The log service comes first, like every other service: a log folder that
  // cannot be made ends the start-up.
  auto logs = open_log_service(embedded_config(), this_desktop());
  if (!logs) {
    std::fprintf(stderr, "unable to build the application: %s\n", logs.error().c_str());
    return 101;
  }
  send_records_to(std::move(*logs));
  auto services = make_platform_services(embedded_config());
  if (!services) {
    std::fprintf(stderr, "unable to build the application: %s\n", services.error().c_str());
    return 101;
  }
  std::string failure;
  // The sandbox trial starts a process and waits for it: it overlaps the context's build.
  std::optional<std::string> sandbox_problem;
  auto context = build_context_on_thread(failure, [&sandbox_problem] { sandbox_problem = web_sandbox_problem(); });
  if (!context) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    return 101;
  }
  if (!*context) {
    std::fprintf(stderr, "failed to build the application context: %s\n", context->error().c_str());
    return 101;
  }
  const AppContext& app = context->value();
  close_remote_inspector(accepts_webdriver(app.config, args));
  // Without the sandbox the app still runs, as it would anywhere the engine
  // has none, and says so.
  if (sandbox_problem) write_record(RecordLevel::warn, kWebSandboxLogTarget, web_sandbox_warning(*sandbox_problem));

  // The host calls back into the shell, which needs the host: the shell is
  // filled in before the event loop delivers anything.
  std::unique_ptr<AppShell> shell;
  platform::HostSettings settings{
      .app_id = app.config.identifier,
      .product_name = app.config.product_name,
      .dev_server_url = dev_server_url,
      .serve = [&shell](std::string_view path) { return shell->serve(path); },
      .on_page_call = [&shell](const platform::PageCall& call,
                               platform::PageReply reply) { shell->bridge().handle(call, std::move(reply)); },
      .on_focus_change =
          [&shell](std::string_view label, bool focused) {
            shell->window_focus_changed(label, focused);
          },
      .on_visibility_change = [&shell](std::string_view label,
                                       bool visible) { shell->window_visibility_changed(label, visible); },
      .may_open_externally = opener_admits,
      .on_dismiss = [&shell](std::string_view label, platform::Dismissal why) { shell->dismiss(label, why); },
  };
  auto host = platform::make_gtk_host(std::move(settings), {.automation = app.config.automation,
                                                            .webdriver = accepts_webdriver(app.config, args),
                                                            .version = app.config.version,
                                                            .web_sandbox = !sandbox_problem});
  if (!host) {
    std::fprintf(stderr, "unable to build the application: %s\n", host.error().c_str());
    return 101;
  }
  shell = std::make_unique<AppShell>(**host, app,
                                     SetupSteps{
                                         .register_updater = [&app] { return check_updater_settings(app.config); },
                                         .push_accent = [](platform::Host& host, std::string_view label) { inject_accent_color(host, label); },
                                         .status_item = nullptr,  // the shell's own
                                     },
                                     std::move(*services));
  instance.on_show_request([&shell] { shell->open_popover(); });
  const int status = shell->run();
  const bool restart = shell->restart_requested();
  instance.on_show_request(nullptr);
  shell.reset();
  host->reset();
  if (restart) {
    // The new app takes the name over.
    instance.release();
    // The installed executable again, with this process's arguments, once every
    // window and web process is gone. Its path was read at start-up: after an
    // update /proc/self/exe names the replaced file.
    updater::relaunch_and_exit(updater::running_app(), updater::update_platform(this_desktop()).layout);
  }
  return status;
}

}  // namespace vantly
