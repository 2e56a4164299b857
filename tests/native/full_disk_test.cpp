// A disk that fills up while an update unpacks or swaps, or while the log is
// written. The file-size limit stands in for a full disk where data is
// written (writes past it fail with EFBIG, as ENOSPC would); the install's
// move seams fail with ENOSPC where a folder entry is. The install must fail
// clearly and leave the running app as it was; the log must go on.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <chrono>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "https_test_server.h"
#include "services/log_service.h"
#include "services/updater/bundle_install.h"
#include "update_fixture.h"

namespace vantly {
namespace updater {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::tar_gz;
using testing::TempFolder;
using testing::write_file;

// Lowers the file-size limit for its lifetime; writes past it fail with
// EFBIG instead of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit lowered = old_;
    lowered.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

TEST(FullDisk, DuringExtractionTheInstallFailsAndTheOldAppStays) {
  TempFolder temp;
  const fs::path apps = temp.path() / "apps";
  const fs::path bundle = apps / "Vantly";
  write_file(bundle / "vantly", "#!/bin/sh\necho old\n", true);
  testing::mark_bundle(bundle);
  const std::string archive = tar_gz({{"Vantly/", ""},
                                      {"Vantly/vantly", "#!/bin/sh\necho new\n"},
                                      {"Vantly/big.bin", std::string(512 * 1024, 'x')}});

  Status installed = ok();
  {
    FileSizeLimit limit(64 * 1024);
    installed = install_bundle(archive, bundle / "vantly", BundleLayout::install_folder, testing::kBundleMarker);
  }
  ASSERT_FALSE(installed.ok());
  EXPECT_NE(installed.error().find("\"Vantly/big.bin\" cannot be written"), std::string::npos) << installed.error();
  EXPECT_EQ(read_file(bundle / "vantly"), "#!/bin/sh\necho old\n");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(apps)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"Vantly"});

  // With room again, the same archive installs.
  ASSERT_TRUE(install_bundle(archive, bundle / "vantly", BundleLayout::install_folder, testing::kBundleMarker).ok());
  EXPECT_EQ(read_file(bundle / "vantly"), "#!/bin/sh\necho new\n");
}

// Only the bundle is left beside it.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

TEST(FullDisk, DuringTheSwapTheInstallFailsAndTheOldAppStaysOrComesBack) {
  const std::string no_space = std::strerror(ENOSPC);
  struct Case {
    const char* name;
    bool can_swap;        // the file system swaps in one step
    int failing_renames;  // from which move on every move fails (0: none)
    std::string error;    // the start of the failure
    bool left_away;       // the old app could not be put back at once
  };
  const Case cases[] = {
      {"the one-step swap", true, 0, "The update could not be moved into place: " + no_space, false},
      {"moving the old app aside", false, 1, "The update cannot be installed: " + no_space, false},
      {"moving the new app in", false, 2, "The update could not be moved into place: " + no_space, false},
      {"moving the new app in and the old one back", false, 2,
       "The update could not be moved into place (" + no_space + ") and the previous app could not be put back", true},
  };
  const std::string archive = tar_gz({{"Vantly/", ""}, {"Vantly/vantly", "#!/bin/sh\necho new\n"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    const fs::path apps = temp.path() / "apps";
    const fs::path bundle = apps / "Vantly";
    write_file(bundle / "vantly", "#!/bin/sh\necho old\n", true);
    testing::mark_bundle(bundle);
    int renames = 0;
    const bool fail_put_back = c.left_away;
    InstallHooks full{
        .rename = [&](const char* from, const char* to) {
          ++renames;
          const bool put_back = renames == 3;
          if (c.failing_renames && renames >= c.failing_renames && (!put_back || fail_put_back)) {
            errno = ENOSPC;
            return -1;
          }
          return ::rename(from, to);
        },
        .exchange = [&](const char*, const char*) {
          errno = c.can_swap ? ENOSPC : EINVAL;
          return -1;
        }};
    auto installed = install_bundle(archive, bundle / "vantly", BundleLayout::install_folder, testing::kBundleMarker, {}, full);
    ASSERT_FALSE(installed.ok());
    EXPECT_TRUE(installed.error().starts_with(c.error)) << installed.error();
    if (c.left_away) {
      // The old app waits in the install's folder beside; the next start or
      // install (with room again) puts it back.
      EXPECT_FALSE(fs::exists(bundle));
      auto recovered = recover_interrupted_install(bundle / "vantly", BundleLayout::install_folder, testing::kBundleMarker);
      ASSERT_TRUE(recovered.ok()) << recovered.error();
      EXPECT_TRUE(recovered->has_value());
    }
    EXPECT_EQ(read_file(bundle / "vantly"), "#!/bin/sh\necho old\n");
    EXPECT_EQ(names_in(apps), std::vector<std::string>{"Vantly"});

    ASSERT_TRUE(install_bundle(archive, bundle / "vantly", BundleLayout::install_folder, testing::kBundleMarker).ok());
    EXPECT_EQ(read_file(bundle / "vantly"), "#!/bin/sh\necho new\n");
  }
}

}  // namespace
}  // namespace updater

namespace {

TEST(FullDisk, DuringLogWritingRecordsGoOnAndTheFileKeepsWholeLines) {
  testing::TempFolder folder;
  std::vector<std::string> printed;
  std::mutex printed_mutex;
  auto service = LogService::open(
      folder.path(), "Vantly.log",
      [&](std::string_view line) {
        std::lock_guard lock(printed_mutex);
        printed.emplace_back(line);
      },
      [] { return std::chrono::system_clock::time_point{}; });
  ASSERT_TRUE(service.ok()) << service.error();
  LogService& log = **service;
  const std::string stamp = "[1970-01-01][00:00:00][vantly][WARN] ";
  log.write(LogLevel::warn, "vantly", "before");
  {
    // Room for half a line more: the next record is cut off mid-line.
    updater::FileSizeLimit limit(log.file_size() + stamp.size() / 2);
    log.write(LogLevel::warn, "vantly", "cut");
    log.write(LogLevel::warn, "vantly", "lost");
    // Another thread gets the lock: a failed write does not keep it.
    std::thread other([&] { log.write(LogLevel::warn, "vantly", "from another thread"); });
    other.join();
  }
  log.write(LogLevel::warn, "vantly", "after");

  EXPECT_EQ(testing::read_file(folder.path() / "Vantly.log"), stamp + "before\n" + stamp + "after\n");
  EXPECT_EQ(log.file_size(), 2 * stamp.size() + std::string("before\nafter\n").size());
  const std::vector<std::string> all = {stamp + "before\n", stamp + "cut\n", stamp + "lost\n",
                                        stamp + "from another thread\n", stamp + "after\n"};
  EXPECT_EQ(printed, all);
}

}  // namespace
}  // namespace vantly
