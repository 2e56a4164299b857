// A disk that fills up while an update unpacks: the file-size limit stands in
// for a full disk (writes past it fail with EFBIG, as ENOSPC would). The
// install must fail clearly and leave the running app as it was.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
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

std::string tar_gz(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  archive_write_add_filter_gzip(a);
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* user, const void* data, size_t size) -> la_ssize_t {
        static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
        return static_cast<la_ssize_t>(size);
      },
      nullptr);
  for (const auto& [name, content] : files) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    const bool folder = name.ends_with("/");
    archive_entry_set_filetype(entry, folder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry, 0755);
    archive_entry_set_size(entry, folder ? 0 : static_cast<la_int64_t>(content.size()));
    archive_write_header(a, entry);
    if (!folder) archive_write_data(a, content.data(), content.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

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
  const std::string archive = tar_gz({{"Vantly/", ""},
                                      {"Vantly/vantly", "#!/bin/sh\necho new\n"},
                                      {"Vantly/big.bin", std::string(512 * 1024, 'x')}});

  Status installed = ok();
  {
    FileSizeLimit limit(64 * 1024);
    installed = install_bundle(archive, bundle / "vantly", BundleLayout::install_folder);
  }
  ASSERT_FALSE(installed.ok());
  EXPECT_NE(installed.error().find("\"Vantly/big.bin\" cannot be written"), std::string::npos) << installed.error();
  EXPECT_EQ(read_file(bundle / "vantly"), "#!/bin/sh\necho old\n");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(apps)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"Vantly"});

  // With room again, the same archive installs.
  ASSERT_TRUE(install_bundle(archive, bundle / "vantly", BundleLayout::install_folder).ok());
  EXPECT_EQ(read_file(bundle / "vantly"), "#!/bin/sh\necho new\n");
}

}  // namespace
}  // namespace vantly::updater
