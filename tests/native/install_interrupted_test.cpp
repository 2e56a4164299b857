// An install killed (SIGKILL) at each of its steps, in a forked child: the
// bundle's place must hold the whole old app or the whole new one, and the
// next start or install must clean up what the killed one left beside it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "https_test_server.h"
#include "services/updater/bundle_install.h"
#include "update_fixture.h"

namespace vantly::updater {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// What the app in the bundle's place prints when started; empty when
// there is nothing to start.
std::string run_app(const fs::path& executable) {
  if (!fs::exists(executable)) return "";
  FILE* out = ::popen(("'" + executable.string() + "'").c_str(), "r");
  if (!out) return "";
  std::string text;
  char buffer[64];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, out)) text.append(buffer, n);
  ::pclose(out);
  return text;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs the install in a child process that kills itself at `step`; the
// child's way of ending.
int install_killed_at(std::string_view archive, const fs::path& executable, InstallStep step, bool can_swap) {
  pid_t child = ::fork();
  if (child == 0) {
    InstallHooks hooks{.after_step = [step](InstallStep reached) {
      if (reached == step) ::raise(SIGKILL);
    }};
    if (!can_swap) {
      hooks.exchange = [](const char*, const char*) {
        errno = EINVAL;
        return -1;
      };
    }
    auto installed = install_bundle(archive, executable, BundleLayout::install_folder, testing::kBundleMarker, {}, hooks);
    ::_exit(installed.ok() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

TEST(InstallInterrupted, AKillAtAnyStepLeavesAWholeAppAndTheNextStartCleansUp) {
  const std::string old_app = "#!/bin/sh\necho old\n";
  const std::string new_app = "#!/bin/sh\necho new\n";
  const std::string archive =
      testing::tar_gz({{"Vantly/", ""}, {"Vantly/vantly", new_app}, {"Vantly/share/", ""}, {"Vantly/share/big", std::string(256 * 1024, 'b')}});
  struct Case {
    const char* name;
    bool can_swap;
    InstallStep step;
    const char* runs_after_kill;  // "" when nothing can start until recovered
    const char* runs_after_recovery;
    bool recovered_by_install;  // else by the start-up's recovery
  };
  const Case cases[] = {
      {"unpacked", true, InstallStep::unpacked, "old\n", "old\n", false},
      {"swapped", true, InstallStep::swapped, "new\n", "new\n", false},
      {"unpacked, then installed again", true, InstallStep::unpacked, "old\n", "old\n", true},
      // Where the file system cannot swap in one step, the two moves leave a
      // moment without an app; a start from elsewhere or the next install puts
      // the old one back.
      {"two moves: unpacked", false, InstallStep::unpacked, "old\n", "old\n", false},
      {"two moves: old app moved aside", false, InstallStep::old_moved_aside, "", "old\n", false},
      {"two moves: old app moved aside, then installed again", false, InstallStep::old_moved_aside, "", "old\n", true},
      {"two moves: swapped", false, InstallStep::swapped, "new\n", "new\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    const fs::path apps = temp.path() / "apps";
    const fs::path executable = apps / "Vantly" / "vantly";
    write_file(executable, old_app, true);
    testing::mark_bundle(executable.parent_path());
    write_file(apps / "notes.txt", "not the app's");

    const int status = install_killed_at(archive, executable, c.step, c.can_swap);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;
    EXPECT_EQ(run_app(executable), c.runs_after_kill);
    EXPECT_GT(names_in(apps).size(), 2u) << "the killed install left its folders";

    if (c.recovered_by_install) {
      auto installed = install_bundle(archive, executable, BundleLayout::install_folder, testing::kBundleMarker);
      ASSERT_TRUE(installed.ok()) << installed.error();
      EXPECT_EQ(run_app(executable), "new\n");
    } else {
      auto recovered = recover_interrupted_install(executable, BundleLayout::install_folder, testing::kBundleMarker);
      ASSERT_TRUE(recovered.ok()) << recovered.error();
      EXPECT_EQ(recovered->has_value(), std::string(c.runs_after_kill).empty());
      EXPECT_EQ(run_app(executable), c.runs_after_recovery);
    }
    EXPECT_EQ(names_in(apps), (std::vector<std::string>{"Vantly", "notes.txt"}));
  }
}

TEST(InstallInterrupted, RecoveryLeavesOtherFoldersAndARunningInstallAlone) {
  TempFolder temp;
  const fs::path apps = temp.path() / "apps";
  const fs::path executable = apps / "Vantly" / "vantly";
  write_file(executable, "#!/bin/sh\necho old\n", true);
  testing::mark_bundle(executable.parent_path());
  // Names close to the install's own are not its own.
  for (const char* name : {".vantly-update", ".vantly-update-12345", ".vantly-update-1234567", "vantly-update-123456"}) {
    fs::create_directories(apps / name);
  }
  ASSERT_TRUE(recover_interrupted_install(executable, BundleLayout::install_folder, testing::kBundleMarker).ok());
  EXPECT_EQ(names_in(apps).size(), 5u);

  // While an install runs (its hook is where it waits), a start-up's recovery
  // leaves its folder alone; the install then completes.
  bool folder_kept = false;
  InstallHooks hooks{.after_step = [&](InstallStep step) {
    if (step != InstallStep::unpacked) return;
    // The lock is per open file: a second open in this process contends as another process would.
    ASSERT_TRUE(recover_interrupted_install(executable, BundleLayout::install_folder, testing::kBundleMarker).ok());
    folder_kept = names_in(apps).size() == 6;
  }};
  auto installed = install_bundle(testing::tar_gz({{"Vantly/", ""}, {"Vantly/vantly", "#!/bin/sh\necho new\n"}}),
                                  executable, BundleLayout::install_folder, testing::kBundleMarker, {}, hooks);
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_TRUE(folder_kept);
  EXPECT_EQ(read_file(executable), "#!/bin/sh\necho new\n");
  EXPECT_EQ(names_in(apps).size(), 5u);
}

}  // namespace
}  // namespace vantly::updater
