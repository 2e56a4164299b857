/*
 * Runs the bundle installer on real folders in a temporary place: a gzip tar built in memory goes
 * in, and the tests check that the old bundle is either replaced whole or left as it was, with no
 * working folder beside it. The fixture lays out a marked old bundle, because an install folder
 * without a valid marker is refused. InstallHooks replace the moves, the touch and the
 * administrator step, so that failures can be forced at a chosen point. Other tests cover which
 * executable is started afterwards and how paths are read and quoted for macOS.
 */
#include "services/updater/bundle_install.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

#include "https_test_server.h"
#include "services/updater/relaunch.h"
#include "update_fixture.h"

namespace vantly::updater {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// Filled by position in the tests, so the order of the fields matters. How content is used depends
// on kind; folders and fifos ignore it.
struct TarEntry {
  enum Kind { file, folder, symlink, hardlink, fifo } kind;
  std::string path;
  std::string content;  // file bytes, or the link target
  // Executable by default, so that the app's own file needs no mode; plain data files pass 0644.
  unsigned mode = 0755;
};

// Writes a gzip tar by hand, so that an archive may hold what tar would not make.
std::string make_tar_gz(const std::vector<TarEntry>& entries) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  // libarchive hands compressed blocks to the callback together with the client pointer, here the
  // output string. Returning the full size tells it that the whole block was taken.
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* buffer, const void* data, size_t size) -> la_ssize_t {
        static_cast<std::string*>(buffer)->append(static_cast<const char*>(data), size);
        return static_cast<la_ssize_t>(size);
      },
      nullptr);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, e.mode);
    switch (e.kind) {
      case TarEntry::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The tar header states the size ahead of the bytes, so it must be set before the header
        // is written.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case TarEntry::folder: archive_entry_set_filetype(entry, AE_IFDIR); break;
      case TarEntry::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
      case TarEntry::hardlink:
        // In a tar a hard link is an entry that names another path and has no body of its own, so
        // the size is left unset and no data follows.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.c_str());
        break;
      case TarEntry::fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
    }
    archive_write_header(a, entry);
    if (e.kind == TarEntry::file) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  // Closing flushes the compressor's remaining bytes and the end of the archive into out, so it
  // must happen before out is returned.
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// Leaves proof that it ran: it writes "new " and its arguments, joined by spaces, to the file
// named in the environment.
const std::string kNewExecutable = "#!/bin/sh\nprintf 'new %s' \"$*\" > \"$VANTLY_TEST_MARKER\"\n";

// Five entries that install without complaint: nested folders, a data file and a relative link
// that stays inside the bundle. Tests append bad entries to it, and the entry limit test counts on
// it having more than three.
std::vector<TarEntry> good_bundle() {
  return {{TarEntry::folder, "Vantly/"},
          {TarEntry::file, "Vantly/vantly", kNewExecutable},
          {TarEntry::folder, "Vantly/share/"},
          {TarEntry::file, "Vantly/share/notes.txt", "new notes", 0644},
          {TarEntry::symlink, "Vantly/share/latest", "notes.txt"}};
}

class BundleInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(bundle() / "vantly", "#!/bin/sh\necho old\n", true);
    // The new bundle has no such file, so its presence afterwards tells an untouched bundle from a
    // replaced or merged one.
    write_file(bundle() / "old-only.txt", "old");
    // Without the marker install_bundle would refuse this folder before looking at anything the
    // other tests are after.
    testing::mark_bundle(bundle());
  }

  fs::path apps() const { return temp.path() / "apps"; }
  fs::path bundle() const { return apps() / "Vantly"; }
  fs::path executable() const { return bundle() / "vantly"; }

  // Checks content as well as presence, so a bundle that was moved away and put back passes, but a
  // half-replaced one does not.
  void expect_old_bundle_intact() const {
    EXPECT_EQ(read_file(executable()), "#!/bin/sh\necho old\n");
    EXPECT_EQ(read_file(bundle() / "old-only.txt"), "old");
    expect_no_leftovers();
  }

  // Only the bundle remains beside it: no temporary folder survives.
  void expect_no_leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(apps())) names.push_back(entry.path().filename());
    // Exactly one name is expected, so the unspecified order of directory iteration does not
    // matter.
    EXPECT_EQ(names, std::vector<std::string>{"Vantly"});
  }

  TempFolder temp;
};

TEST_F(BundleInstall, AGoodArchiveSwapsAndTheNewExecutableRuns) {
  ASSERT_TRUE(install_bundle(make_tar_gz(good_bundle()), executable(), BundleLayout::install_folder, testing::kBundleMarker).ok());
  // Read through the link, which shows both that the link was extracted and that it still resolves
  // after the move.
  EXPECT_EQ(read_file(bundle() / "share" / "latest"), "new notes");
  // The folder is swapped, not merged: files the new version lacks are gone.
  EXPECT_FALSE(fs::exists(bundle() / "old-only.txt"));
  EXPECT_EQ(fs::status(bundle() / "share" / "notes.txt").permissions() & fs::perms::others_write, fs::perms::none);
  expect_no_leftovers();

  fs::path marker = temp.path() / "marker";
  // Set before the start, because the new process inherits the environment as it is at that
  // moment.
  setenv("VANTLY_TEST_MARKER", marker.c_str(), 1);
  auto target = relaunch_target(executable(), BundleLayout::install_folder);
  ASSERT_TRUE(target.ok());
  ASSERT_TRUE(start_app(*target, {"--from", "update"}).ok());
  // The app runs in a process of its own, so its output is polled for, up to 500 times 10 ms, or
  // about five seconds.
  for (int i = 0; i < 500 && read_file(marker).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(read_file(marker), "new --from update");
  // Collects finished children without blocking: waitpid gives 0 while one still runs and -1 when
  // none is left, and both end the loop.
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

// A folder the app did not install itself (a build tree, ~/.local/bin) is
// never replaced: the whole folder would go.
TEST_F(BundleInstall, OnlyAFolderMarkedAsTheAppsBundleIsReplaced) {
  const fs::path marker = bundle() / std::string(kBundleMarkerFile);
  struct Case {
    const char* name;
    // Spoils a freshly written marker in one particular way.
    std::function<void()> unmark;
  };
  // The second case keeps the right product line and changes the identifier, so a partial match is
  // not enough. The link case points to a valid marker text, which still does not count because
  // the marker itself is not a regular file.
  const Case cases[] = {
      {"no marker", [&] { fs::remove(marker); }},
      {"another product's marker", [&] { write_file(marker, "product=Vantly\nidentifier=com.example.other\n"); }},
      {"an empty marker", [&] { write_file(marker, ""); }},
      {"a link to a marker elsewhere",
       [&] {
         write_file(temp.path() / "elsewhere", bundle_marker_text(testing::kBundleMarker));
         fs::remove(marker);
         fs::create_symlink(temp.path() / "elsewhere", marker);
       }},
      {"a folder in its place",
       [&] {
         fs::remove(marker);
         fs::create_directory(marker);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts the round from a valid marker, as the round before it deleted its own.
    testing::mark_bundle(bundle());
    c.unmark();
    // A leftover of an earlier install beside it stays too: nothing there is touched.
    fs::create_directories(apps() / ".vantly-update-Ab12Cd");
    // The check made ahead of an install has to agree with the install itself.
    EXPECT_FALSE(check_installable(executable(), BundleLayout::install_folder, testing::kBundleMarker).ok());
    auto installed = install_bundle(make_tar_gz(good_bundle()), executable(), BundleLayout::install_folder,
                                    testing::kBundleMarker);
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(), "Vantly was not installed from its bundle; install the new version with scripts/install");
    auto recovered = recover_interrupted_install(executable(), BundleLayout::install_folder, testing::kBundleMarker);
    ASSERT_TRUE(recovered.ok()) << recovered.error();
    // Recovery on an unmarked folder succeeds with nothing done; it neither reports an error nor
    // tidies up the leftover.
    EXPECT_EQ(*recovered, std::nullopt);
    EXPECT_EQ(read_file(executable()), "#!/bin/sh\necho old\n");
    EXPECT_EQ(read_file(bundle() / "old-only.txt"), "old");
    EXPECT_TRUE(fs::is_directory(apps() / ".vantly-update-Ab12Cd"));
    fs::remove_all(apps() / ".vantly-update-Ab12Cd");
    // remove_all because one case leaves a folder here, which would stand in the way of the next
    // marker file. It removes a link without following it.
    fs::remove_all(marker);
  }
}

TEST_F(BundleInstall, TheNewBundleCarriesTheMarkerWhateverTheArchiveHeld) {
  const fs::path marker = bundle() / std::string(kBundleMarkerFile);
  // Entries appended to a good archive, which try to supply the marker themselves.
  const std::vector<std::pair<const char*, std::vector<TarEntry>>> cases = {
      {"none", {}},
      {"another product's", {{TarEntry::file, "Vantly/.vantly-bundle", "product=Other\nidentifier=x\n", 0644}}},
      {"a link", {{TarEntry::symlink, "Vantly/.vantly-bundle", "vantly"}}},
  };
  for (const auto& [name, extra] : cases) {
    SCOPED_TRACE(name);
    auto entries = good_bundle();
    entries.insert(entries.end(), extra.begin(), extra.end());
    auto installed = install_bundle(make_tar_gz(entries), executable(), BundleLayout::install_folder,
                                    testing::kBundleMarker);
    ASSERT_TRUE(installed.ok()) << installed.error();
    // Matters most for the link case: the archive's marker points at "vantly", so writing the
    // marker through that link would overwrite the executable.
    EXPECT_EQ(read_file(executable()), kNewExecutable);
    EXPECT_FALSE(fs::is_symlink(marker));
    EXPECT_EQ(read_file(marker), "product=Vantly\nidentifier=com.pellam.vantly\n");
    expect_no_leftovers();
  }
}

// Folders take the archive's mode as anything this user makes: masked by
// the umask, so that an archive cannot leave a folder open to everyone.
TEST_F(BundleInstall, ExtractedFoldersAreMaskedWithTheUmask) {
  // Pairs a process umask and a folder mode in the archive with the mode the folder must end up
  // with.
  struct Case {
    mode_t umask;
    unsigned archive_mode;
    fs::perms expected;
  };
  // Mode 0775 under umask 027 loses group write and all rights of others, giving 0750. Mode 0555
  // under 022 loses nothing, but the owner's write bit is added, giving 0755; without it the next
  // update could not change the folder's contents.
  const Case cases[] = {
      {022, 0777, static_cast<fs::perms>(0755)},
      {077, 0777, static_cast<fs::perms>(0700)},
      {027, 0775, static_cast<fs::perms>(0750)},
      {022, 0555, static_cast<fs::perms>(0755)},  // the owner can still replace it
  };
  for (const auto& c : cases) {
    // Printed in decimal on failure: 022 shows as 18, 077 as 63 and 027 as 23.
    SCOPED_TRACE(c.umask);
    // The umask belongs to the whole process, so it is put back before the first assertion, which
    // could leave the test early. Later rounds install over the bundle of the round before, which
    // works because an install writes the marker.
    const mode_t saved = ::umask(c.umask);
    auto installed = install_bundle(make_tar_gz({{TarEntry::folder, "Vantly/", "", c.archive_mode},
                                                 {TarEntry::file, "Vantly/vantly", kNewExecutable},
                                                 {TarEntry::folder, "Vantly/share/", "", c.archive_mode},
                                                 {TarEntry::file, "Vantly/share/notes.txt", "notes", 0666}}),
                                    executable(), BundleLayout::install_folder, testing::kBundleMarker);
    ::umask(saved);
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(fs::status(bundle()).permissions(), c.expected);
    EXPECT_EQ(fs::status(bundle() / "share").permissions(), c.expected);
    // The archive asks for 0666, yet others must not be able to write the file.
    EXPECT_EQ(fs::status(bundle() / "share" / "notes.txt").permissions() & fs::perms::others_write, fs::perms::none);
  }
}

TEST_F(BundleInstall, TheReleaseToolsArchiveInstalls) {
  TempFolder made;
  write_file(made.path() / "Vantly" / "vantly", kNewExecutable, true);
  // Packs a real folder with the update fixture instead of make_tar_gz. Just the bytes go to
  // install_bundle, so the signature plays no part here.
  auto update = testing::make_signed_update(made.path() / "Vantly", "1.0.3", testing::update_key());
  ASSERT_TRUE(install_bundle(update.bytes, executable(), BundleLayout::install_folder, testing::kBundleMarker).ok());
  EXPECT_EQ(read_file(executable()), kNewExecutable);
  expect_no_leftovers();
}

TEST_F(BundleInstall, UnsafeArchivesAreRefusedWholeAndTheOldBundleStays) {
  struct Case {
    const char* name;
    // Appended after the good entries, so the fault turns up once valid entries have already been
    // read.
    std::vector<TarEntry> extra;
    const char* error;
    // Left at the defaults except where a case tests a limit.
    InstallLimits limits = {};
  };
  std::string big(5000, 'b');
  // In the combined case "here" points to its own folder, so "here/.." looks like Vantly as text
  // but leads to Vantly's parent on disk; links have to be judged together. The upward link in
  // share climbs three levels where two already reach the top. The entry limit case adds nothing,
  // as the good bundle's five entries exceed three.
  const Case cases[] = {
      {"upward entry", {{TarEntry::file, "Vantly/../../escaped", "x"}}, "has an absolute or upward path"},
      {"absolute entry", {{TarEntry::file, "/tmp/vantly-escaped", "x"}}, "has an absolute or upward path"},
      {"symlink to /etc", {{TarEntry::symlink, "Vantly/etc", "/etc"}}, "points outside the app"},
      {"symlink upward", {{TarEntry::symlink, "Vantly/share/up", "../../.."}}, "points outside the app"},
      {"symlinks combined to leave",
       {{TarEntry::symlink, "Vantly/here", "."}, {TarEntry::symlink, "Vantly/out", "here/.."}},
       "points outside the app"},
      {"write through a symlink",
       {{TarEntry::symlink, "Vantly/link", "share"}, {TarEntry::file, "Vantly/link/x", "x"}},
       "lies under something that is not a folder"},
      {"hard link", {{TarEntry::hardlink, "Vantly/hard", "Vantly/vantly"}}, "is a hard link"},
      {"fifo", {{TarEntry::fifo, "Vantly/pipe"}}, "is not a file, folder or symbolic link"},
      {"two top-level folders", {{TarEntry::file, "Other/vantly", "x"}}, "do not all lie in one top-level folder"},
      {"oversize", {{TarEntry::file, "Vantly/big", big}}, "unpacks to more than 4096 bytes", {.max_unpacked_bytes = 4096}},
      {"too many entries", {}, "has more than 3 entries", {.max_entries = 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto entries = good_bundle();
    entries.insert(entries.end(), c.extra.begin(), c.extra.end());
    auto installed = install_bundle(make_tar_gz(entries), executable(), BundleLayout::install_folder, testing::kBundleMarker, c.limits);
    ASSERT_FALSE(installed.ok());
    EXPECT_TRUE(installed.error().starts_with("The update archive was refused: ")) << installed.error();
    // The reason is compared too, so that a case cannot pass by being refused for something else.
    EXPECT_NE(installed.error().find(c.error), std::string::npos) << installed.error();
    // The cases share one old bundle without resetting it, which holds as long as a refusal
    // changes nothing.
    expect_old_bundle_intact();
  }
  EXPECT_FALSE(fs::exists(temp.path() / "escaped"));
  // This path lies outside the temporary folder, so the leftover check would not notice it.
  EXPECT_FALSE(fs::exists("/tmp/vantly-escaped"));
}

TEST_F(BundleInstall, ArchivesThatAreNotAnAppAreRefused) {
  // The last two are valid archives: one unpacks to a folder without the executable, the other
  // holds no entries.
  const std::pair<const char*, std::string> cases[] = {
      {"not gzip", "plain bytes"},
      {"no executable", make_tar_gz({{TarEntry::file, "Vantly/readme", "x"}})},
      {"empty", make_tar_gz({})},
  };
  for (const auto& [name, archive] : cases) {
    auto installed = install_bundle(archive, executable(), BundleLayout::install_folder, testing::kBundleMarker);
    ASSERT_FALSE(installed.ok()) << name;
    EXPECT_TRUE(installed.error().starts_with("The update archive was refused: ")) << installed.error();
    expect_old_bundle_intact();
  }
}

// A move or swap that fails with `error`.
int fails_with(int error) {
  // Imitates a failing system call, which returns -1 and leaves the reason in errno for the
  // caller.
  errno = error;
  return -1;
}

TEST_F(BundleInstall, AFailedFinalMovePutsTheOldBundleBack) {
  int calls = 0;
  // A file system that cannot swap in one step, so that the install moves twice.
  InstallHooks hooks{.rename = [&](const char* from, const char* to) {
                       // The first move puts the old bundle aside, the second should bring the new
                       // one in and fails, and the third restores the old one. Moves other than
                       // the second are real, so the result can be checked on disk.
                       if (++calls == 2) return fails_with(EIO);
                       return ::rename(from, to);
                     },
                     .exchange = [](const char*, const char*) { return fails_with(EINVAL); }};
  auto installed = install_bundle(make_tar_gz(good_bundle()), executable(), BundleLayout::install_folder, testing::kBundleMarker, {}, hooks);
  ASSERT_FALSE(installed.ok());
  // The message carries the error of the failed second move, although another move was made after
  // it.
  EXPECT_EQ(installed.error(), "The update could not be moved into place: " + std::string(std::strerror(EIO)));
  EXPECT_EQ(calls, 3);
  expect_old_bundle_intact();
}

TEST_F(BundleInstall, AnUnwritableInstallFolderFailsClearlyOnLinux) {
  // Both ways of moving fail with a permission error, so falling back from the swap to two moves
  // cannot help.
  InstallHooks hooks{.rename = [](const char*, const char*) { return fails_with(EACCES); },
                     .exchange = [](const char*, const char*) { return fails_with(EACCES); }};
  auto installed = install_bundle(make_tar_gz(good_bundle()), executable(), BundleLayout::install_folder, testing::kBundleMarker, {}, hooks);
  ASSERT_FALSE(installed.ok());
  // Names the folder that holds the bundle, since renaming an entry needs write permission on its
  // parent.
  EXPECT_EQ(installed.error(), "The update cannot be installed: this user cannot write to " + apps().string());
  expect_old_bundle_intact();
}

TEST(MacBundle, TheBundleIsTwoLevelsAboveContentsMacOS) {
  auto mac = bundle_of("/Applications/Vantly.app/Contents/MacOS/Vantly", BundleLayout::macos_app);
  ASSERT_TRUE(mac.ok());
  EXPECT_EQ(*mac, "/Applications/Vantly.app");
  // In turn: no bundle around the executable, no Contents level, and a Contents folder directly
  // under the root, with no app folder above it.
  for (const char* outside : {"/usr/local/bin/vantly", "/Applications/Vantly.app/MacOS/Vantly", "/Contents/MacOS/Vantly"}) {
    auto refused = bundle_of(outside, BundleLayout::macos_app);
    ASSERT_FALSE(refused.ok()) << outside;
    EXPECT_EQ(refused.error(), "Failed to determine updater package extract path.");
  }
  // In the install folder layout the bundle is simply the executable's parent.
  EXPECT_EQ(*bundle_of("/opt/Vantly/vantly", BundleLayout::install_folder), "/opt/Vantly");
}

TEST(MacBundle, InstallsAnAppAndAsksForAdministratorRightsOnceWhenNeeded) {
  TempFolder temp;
  fs::path app = temp.path() / "Applications" / "Vantly.app";
  // No marker is written, and the install below still succeeds: the macOS layout does not ask for
  // one.
  write_file(app / "Contents" / "MacOS" / "Vantly", "old", true);
  // Holds files without entries for their folders, so the installer has to create the parents
  // itself.
  std::string archive = make_tar_gz({{TarEntry::file, "Vantly.app/Contents/MacOS/Vantly", "new"},
                                     {TarEntry::file, "Vantly.app/Contents/Info.plist", "plist"}});
  std::vector<fs::path> touched;
  InstallHooks hooks{.touch = [&](const fs::path& bundle) { touched.push_back(bundle); }};
  ASSERT_TRUE(install_bundle(archive, app / "Contents" / "MacOS" / "Vantly", BundleLayout::macos_app, testing::kBundleMarker, {}, hooks).ok());
  EXPECT_EQ(read_file(app / "Contents" / "MacOS" / "Vantly"), "new");
  // The touch hook runs once, and on the installed app rather than on the unpacked copy.
  EXPECT_EQ(touched, std::vector<fs::path>{app});

  int prompts = 0;
  // From here on an ordinary move fails for lack of permission, which is what leads to the
  // administrator step.
  hooks.rename = [](const char*, const char*) { return fails_with(EPERM); };
  hooks.exchange = hooks.rename;
  hooks.run_as_admin = [&](const fs::path& bundle, const fs::path& new_bundle) -> Status {
    ++prompts;
    EXPECT_EQ(bundle, app);
    // The unpacked app must still be in place when the administrator step runs, as that step has
    // to move it.
    EXPECT_EQ(read_file(new_bundle / "Contents" / "MacOS" / "Vantly"), "new");
    return fail("User canceled.");
  };
  auto refused = install_bundle(archive, app / "Contents" / "MacOS" / "Vantly", BundleLayout::macos_app, testing::kBundleMarker, {}, hooks);
  ASSERT_FALSE(refused.ok());
  // The hook's own text is not passed on; the caller gets one fixed message.
  EXPECT_EQ(refused.error(), "Failed to move the new app into place");
  // A refused prompt is final: the user is not asked a second time.
  EXPECT_EQ(prompts, 1);
}

// Quoting happens in two layers. For the shell, the apostrophe in Bob's closes the quoted text,
// adds an escaped apostrophe and opens it again. For the AppleScript string around it, that
// backslash is doubled and the double quotes are escaped. The raw strings show the final text as
// it stands.
TEST(MacBundle, TheAdministratorScriptQuotesBothPaths) {
  EXPECT_EQ(admin_install_script("/Applications/Bob's \"Vantly\".app", "/tmp/new"),
            R"(do shell script "rm -rf '/Applications/Bob'\\''s \"Vantly\".app' && mv -f '/tmp/new' )"
            R"('/Applications/Bob'\\''s \"Vantly\".app'" with administrator privileges)");
}

TEST(MacBundle, RelaunchStartsTheExecutableInfoPlistNames) {
  TempFolder temp;
  fs::path contents = temp.path() / "Vantly.app" / "Contents";
  // The file names Vantly2 while the call below passes Vantly, so the result shows which of the
  // two wins. CFBundleName comes first to catch a reader that takes the first string it finds.
  write_file(contents / "Info.plist",
             "<plist><dict>\n  <key>CFBundleName</key>\n  <string>Vantly</string>\n"
             "  <key>CFBundleExecutable</key>\n  <string>Vantly2</string>\n</dict></plist>\n");
  auto target = relaunch_target(contents / "MacOS" / "Vantly", BundleLayout::macos_app);
  ASSERT_TRUE(target.ok()) << target.error();
  // Vantly2 was never created, so the target is worked out without checking that it exists.
  EXPECT_EQ(*target, contents / "MacOS" / "Vantly2");
  // An executable outside an app bundle is returned unchanged, not treated as an error.
  EXPECT_EQ(*relaunch_target("/usr/bin/vantly", BundleLayout::macos_app), "/usr/bin/vantly");
  // The name is joined to the MacOS folder, so one that contains a path could lead out of the
  // bundle.
  EXPECT_FALSE(bundle_executable_name("<key>CFBundleExecutable</key><string>../evil</string>").ok());
  // A missing key is an error; CFBundleName does not serve as a substitute.
  EXPECT_FALSE(bundle_executable_name("<key>CFBundleName</key><string>x</string>").ok());
}

}  // namespace
}  // namespace vantly::updater
