/*
 * Replaces an installed app with the contents of a gzip-compressed tar archive, and repairs what a
 * stopped install left behind. The install derives the bundle from the executable's path, unpacks
 * into a fresh temporary folder beside it or in the system's, and only then replaces the bundle.
 * It prefers a single exchange of the two folders, falls back to two renames, and turns to the
 * administrator hook when permission is lacking. In the install-folder layout a marker file
 * identifies the app's own folder, and a lock on the parent folder keeps installs and start-up
 * recovery apart.
 */
#include "services/updater/bundle_install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "services/record_log.h"
#include "services/system_io.h"
#include "services/updater/update_check.h"

namespace vantly::updater {
namespace fs = std::filesystem;

namespace {

// The process's file-creation mask, read without setting it: umask() can only
// be read by changing it, which would race with files other threads create.
mode_t current_umask() {
  FILE* status = std::fopen("/proc/self/status", "re");
  if (status) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(status);
    if (found) return static_cast<mode_t>(mask & 0777);
  }
  return 022;
}

// Splits an entry path into its components, without "." and empty ones;
// none when it is absolute or has "..".
std::optional<std::vector<std::string>> entry_components(std::string_view path) {
  if (path.starts_with("/")) return std::nullopt;
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    std::string_view part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part == "..") return std::nullopt;
    // "app/./lib/" gives app and lib: the dot and the empty piece after the last slash are
    // dropped, while a ".." component refuses the whole path instead of being resolved.
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

// Whether a symlink at `link_dir` (components below the bundle root) pointing
// at `target` stays inside the bundle, read lexically.
bool link_stays_inside(std::vector<std::string> link_dir, std::string_view target) {
  if (target.empty() || target.starts_with("/")) return false;
  size_t start = 0;
  while (start <= target.size()) {
    size_t end = target.find('/', start);
    std::string_view part = target.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part == "..") {
      // Going up with nothing left means leaving the root: from lib, "../bin/x" ends at bin/x, but
      // "../../x" fails at its second step.
      if (link_dir.empty()) return false;
      link_dir.pop_back();
    } else if (!part.empty() && part != ".") {
      link_dir.emplace_back(part);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return true;
}

bool path_is_inside(const fs::path& path, const fs::path& root) {
  // Compares component by component, so /a/bc is not inside /a/b although the text starts alike; a
  // path equal to root counts as inside.
  auto [root_end, path_it] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return root_end == root.end();
}

struct ArchiveReader {
  struct archive* handle = archive_read_new();
  ~ArchiveReader() { archive_read_free(handle); }
};

// Unpacks one archive into root, entry by entry, and holds the running totals and the top folder
// name that the limit and layout checks depend on. The totals are not reset, so one object serves
// one archive. After a refusal, whatever was already written stays, and the caller has to remove
// the folder.
class Extraction {
 public:
  Extraction(const fs::path& root, const InstallLimits& limits) : root_(root), limits_(limits) {}

  Status run(std::string_view archive_bytes) {
    ArchiveReader reader;
    archive* a = reader.handle;
    archive_read_support_filter_gzip(a);
    archive_read_support_format_tar(a);
    if (archive_read_open_memory(a, archive_bytes.data(), archive_bytes.size()) != ARCHIVE_OK) {
      return refuse(std::string("it cannot be read: ") + archive_error_string(a));
    }
    archive_entry* entry = nullptr;
    while (true) {
      int status = archive_read_next_header(a, &entry);
      if (status == ARCHIVE_EOF) break;
      if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
        return refuse(std::string("it cannot be read: ") + archive_error_string(a));
      }
      // libarchive also accepts uncompressed input without being asked to, so a plain tar gets
      // this far; the filter is known only once a header has been read.
      if (archive_filter_code(a, 0) != ARCHIVE_FILTER_GZIP) return refuse("it is not gzip-compressed");
      if (auto done = take_entry(a, entry); !done) return done;
    }
    if (top_.empty()) return refuse("it is empty");
    // Runs last, since a link may point to an entry that comes later in the archive, and the
    // folder modes are set at its end.
    return check_links_physically();
  }

 private:
  Status refuse(const std::string& why) const { return fail("The update archive was refused: " + why); }

  // A folder's final mode: the archive's, masked like anything this user
  // creates, and always open to its owner so that the next update can
  // replace it.
  mode_t folder_mode(mode_t permissions) const { return (permissions | 0700) & ~umask_; }

  // Checks one header before acting on it, then sends the entry to the folder, link or file
  // branch. The order matters: nothing is created until the path, the top folder and the type have
  // passed.
  Status take_entry(archive* a, archive_entry* entry) {
    const char* raw_path = archive_entry_pathname(entry);
    std::string name = raw_path ? raw_path : "";
    // Counted before the entry is looked at, so with a limit of 3 the fourth is refused; entries
    // for the top folder count too.
    if (++entries_ > limits_.max_entries) {
      return refuse("it has more than " + std::to_string(limits_.max_entries) + " entries");
    }
    auto parts = entry_components(name);
    if (!parts || parts->empty()) return refuse("the entry \"" + name + "\" has an absolute or upward path");
    // The first entry fixes the top folder's name, which is then stripped from each path:
    // "App/bin/x" lands at bin/x below the root.
    if (top_.empty()) top_ = parts->front();
    if (parts->front() != top_) return refuse("its entries do not all lie in one top-level folder");
    parts->erase(parts->begin());

    if (archive_entry_hardlink(entry)) return refuse("the entry \"" + name + "\" is a hard link");
    mode_t type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
      return refuse("the entry \"" + name + "\" is not a file, folder or symbolic link");
    }
    const mode_t permissions = archive_entry_perm(entry) & 0777;

    if (parts->empty()) {
      if (type != AE_IFDIR) return refuse("its top-level entry is not a folder");
      top_mode_ = folder_mode(permissions);
      return ok();
    }
    // Parents are made on demand, so an archive needs no folder entries of its own and may list a
    // file before its folder.
    std::vector<std::string> parent(parts->begin(), parts->end() - 1);
    if (auto made = make_folders(parent); !made) return refuse("the entry \"" + name + "\" " + made.error());
    fs::path target = root_;
    for (const auto& part : *parts) target /= part;

    switch (type) {
      case AE_IFDIR:
        return make_folder(target, folder_mode(permissions), name);
      case AE_IFLNK: {
        const char* link = archive_entry_symlink(entry);
        std::string link_target = link ? link : "";
        if (!link_stays_inside(parent, link_target)) {
          return refuse("the symbolic link \"" + name + "\" points outside the app");
        }
        // symlink does not overwrite, so a second entry of the same name is refused.
        if (::symlink(link_target.c_str(), target.c_str()) != 0) {
          return refuse("the entry \"" + name + "\" cannot be written: " + system_error_message(errno));
        }
        return ok();
      }
      default:
        return write_file(a, entry, target, permissions, name);
    }
  }

  // Creates missing folders below the root; an existing component must be a
  // real folder, so that nothing is ever written through a symbolic link.
  Status make_folders(const std::vector<std::string>& parts) {
    fs::path at = root_;
    for (const auto& part : parts) {
      at /= part;
      struct stat info;
      // lstat looks at the component itself; stat would follow a link to a folder and let later
      // writes go through it.
      if (::lstat(at.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) return fail("lies under something that is not a folder");
      } else if (::mkdir(at.c_str(), 0777) != 0) {
        return fail("cannot be written: " + system_error_message(errno));
      }
    }
    return ok();
  }

  Status make_folder(const fs::path& path, mode_t mode, const std::string& name) {
    struct stat info;
    if (::lstat(path.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) return refuse("the entry \"" + name + "\" replaces something that is not a folder");
    } else if (::mkdir(path.c_str(), 0777) != 0) {
      return refuse("the entry \"" + name + "\" cannot be written: " + system_error_message(errno));
    }
    folder_modes_.emplace_back(path, mode);
    return ok();
  }

  // Two guards keep the size limit: a declared size is tested before the file is created, and the
  // bytes really delivered are counted block by block, since a header may give no size or a false
  // one.
  Status write_file(archive* a, archive_entry* entry, const fs::path& path, mode_t mode, const std::string& name) {
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0 &&
        unpacked_ + static_cast<std::uint64_t>(archive_entry_size(entry)) > limits_.max_unpacked_bytes) {
      return too_big();
    }
    // O_EXCL refuses a name already present, symbolic links included, so a file entry cannot
    // overwrite an earlier one. The kernel takes the umask off the mode.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return refuse("the entry \"" + name + "\" cannot be written: " + system_error_message(errno));
    std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { ::close(*f); });
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    while (true) {
      int status = archive_read_data_block(a, &block, &size, &offset);
      if (status == ARCHIVE_EOF) break;
      if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
        return refuse(std::string("it cannot be read: ") + archive_error_string(a));
      }
      unpacked_ += size;
      if (unpacked_ > limits_.max_unpacked_bytes) return too_big();
      // Blocks carry their own offsets and pwrite places them there, so the gaps in a sparse file
      // stay unwritten.
      if (::pwrite(fd, block, size, offset) != static_cast<ssize_t>(size)) {
        return refuse("the entry \"" + name + "\" cannot be written: " + system_error_message(errno));
      }
    }
    // Sparse files end in a hole that pwrite never reached.
    if (archive_entry_size_is_set(entry) && ::ftruncate(fd, archive_entry_size(entry)) != 0) {
      return refuse("the entry \"" + name + "\" cannot be written: " + system_error_message(errno));
    }
    return ok();
  }

  Status too_big() const {
    return refuse("it unpacks to more than " + std::to_string(limits_.max_unpacked_bytes) + " bytes");
  }

  // Links read lexically could still combine into a way out (a link to "."
  // followed by ".."): resolve each one on disk as well.
  Status check_links_physically() {
    std::error_code error;
    // The root is resolved too, so that the test below compares like with like even when the
    // temporary folder is itself reached through a link, as /tmp is on macOS.
    fs::path root = fs::canonical(root_, error);
    if (error) return refuse("the new app folder cannot be read: " + error.message());
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
      if (!it->is_symlink(error)) continue;
      fs::path resolved = fs::weakly_canonical(it->path(), error);
      if (error || !path_is_inside(resolved, root)) {
        return refuse("the symbolic link \"" + fs::relative(it->path(), root).string() + "\" points outside the app");
      }
    }
    if (error) return refuse("the new app folder cannot be read: " + error.message());
    // Walked backwards, so that where parents were listed first, children get their modes before
    // them; reaching a child needs search permission on its parents.
    for (auto it = folder_modes_.rbegin(); it != folder_modes_.rend(); ++it) ::chmod(it->first.c_str(), it->second);
    ::chmod(root_.c_str(), top_mode_);
    return ok();
  }

  fs::path root_;
  InstallLimits limits_;
  std::string top_;
  mode_t umask_ = current_umask();
  // Stands when the archive has no entry for its top folder. umask_ must stay declared above it,
  // since members are initialised in declaration order and folder_mode reads umask_.
  mode_t top_mode_ = folder_mode(0755);
  std::uint64_t entries_ = 0;
  std::uint64_t unpacked_ = 0;
  std::vector<std::pair<fs::path, mode_t>> folder_modes_;
};

// mkdtemp replaces the six X's inside pattern itself, which is why pattern is then the path. The
// new folder has mode 0700, so other users cannot look in while it is being filled.
Result<fs::path> make_temp_folder(const fs::path& parent, std::string_view name) {
  std::string pattern = (parent / (std::string(name) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    int error = errno;
    if (error == EACCES || error == EPERM || error == EROFS) {
      return fail("The update cannot be installed: this user cannot write to " + parent.string());
    }
    return fail("The update cannot be installed: " + system_error_message(error));
  }
  return fs::path(pattern);
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// Inside single quotes the shell takes everything literally save the quote itself, so that one is
// closed, escaped and reopened: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

std::string applescript_string(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// The install's temporary folders beside the bundle, "<name>-XXXXXX".
constexpr std::string_view kNewBundleFolder = ".vantly-update";
constexpr std::string_view kOldBundleFolder = ".vantly-previous";
// The old bundle's name inside its temporary folder.
constexpr std::string_view kMovedAsideName = "current_app";

// Where an install makes its temporary folders: next to the bundle on Linux,
// so that the swap is a rename on one file system.
fs::path temp_parent_of(const fs::path& bundle, BundleLayout layout) {
  return layout == BundleLayout::macos_app ? fs::temp_directory_path() : bundle.parent_path();
}

bool is_temp_folder_name(std::string_view name, std::string_view kind) {
  // Seven is the dash plus the six characters mkdtemp fills in: ".vantly-update-a1B2c3" matches, a
  // plain ".vantly-update" does not.
  return name.size() == kind.size() + 7 && name.starts_with(kind) && name[kind.size()] == '-';
}

bool is_permission_error(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// The swap in one step is not available here; two moves will do.
bool cannot_swap(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP || error == EXDEV;
}

// RENAME_EXCHANGE swaps two existing paths atomically; on other systems the ENOSYS set here makes
// cannot_swap choose the two moves.
int exchange_paths(const char* a, const char* b) {
#ifdef __linux__
  return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE);
#else
  (void)a;
  (void)b;
  errno = ENOSYS;
  return -1;
#endif
}

// An advisory lock on the folder the install works in, held for the whole
// install, so that a start-up's clean-up never takes a running install's
// folders. The system drops it when the process dies.
class InstallLock {
 public:
  enum Mode { wait, try_once };
  InstallLock(const fs::path& folder, Mode mode) {
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | (mode == try_once ? LOCK_NB : 0)) != 0) {
      ::close(fd_);
      // A folder that cannot be opened or locked leaves fd_ at -1, which held() reports; the
      // constructor does not throw for it.
      fd_ = -1;
    }
  }
  ~InstallLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  InstallLock(const InstallLock&) = delete;
  InstallLock& operator=(const InstallLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// What a stopped install left beside `bundle`: a bundle moved aside is put
// back when none is in place; then the temporary folders go. Nothing is
// removed while no bundle is in place.
Result<std::optional<std::string>> recover_beside(const fs::path& bundle, const fs::path& temp_parent) {
  std::error_code error;
  std::vector<fs::path> leftovers;
  for (auto it = fs::directory_iterator(temp_parent, error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!is_temp_folder_name(name, kNewBundleFolder) && !is_temp_folder_name(name, kOldBundleFolder)) continue;
    std::error_code ignored;
    if (fs::is_directory(it->symlink_status(ignored))) leftovers.push_back(it->path());
  }
  if (error) return fail("An interrupted update could not be cleaned up: " + temp_parent.string() + ": " + error.message());

  // Stays empty when nothing had to be put back; a text in it is a message about a success, not a
  // failure.
  std::optional<std::string> restored;
  if (!fs::exists(fs::symlink_status(bundle, error))) {
    for (const auto& folder : leftovers) {
      const fs::path moved_aside = folder / kMovedAsideName;
      if (!is_temp_folder_name(folder.filename().string(), kOldBundleFolder) ||
          !fs::is_directory(fs::symlink_status(moved_aside, error))) {
        continue;
      }
      if (::rename(moved_aside.c_str(), bundle.c_str()) != 0) {
        return fail("An interrupted update left the app at " + moved_aside.string() +
                    " and it could not be put back: " + system_error_message(errno));
      }
      restored = "An interrupted update was undone: the app was put back from " + moved_aside.string();
      break;
    }
    if (!restored) return restored;
  }
  for (const auto& folder : leftovers) remove_quietly(folder);
  return restored;
}

// Puts this app's marker into a new bundle, over whatever the archive had at
// that name, so that the next update finds it too.
Status write_bundle_marker(const fs::path& bundle, const BundleMarker& marker) {
  const fs::path file = bundle / kBundleMarkerFile;
  std::error_code ignored;
  fs::remove_all(file, ignored);
  // With the old name removed, O_EXCL and O_NOFOLLOW make sure the marker is a new file and is not
  // written through a link.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return fail("The update cannot be installed: " + file.string() + ": " + system_error_message(errno));
  const std::string text = bundle_marker_text(marker);
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const int error = errno;
  ::close(fd);
  if (!written) return fail("The update cannot be installed: " + file.string() + ": " + system_error_message(error));
  return ok();
}

}  // namespace

// Derives the bundle from the path alone, without looking at the disk. An install folder is the
// executable's own folder; the other layout walks up three levels, so
// /Applications/App.app/Contents/MacOS/app gives /Applications/App.app.
Result<fs::path> bundle_of(const fs::path& executable, BundleLayout layout) {
  fs::path folder = executable.parent_path();
  if (layout == BundleLayout::install_folder) {
    if (folder.empty()) return fail(std::string(kNoBundlePath));
    return folder;
  }
  if (folder.filename() != "MacOS" || folder.parent_path().filename() != "Contents") {
    return fail(std::string(kNoBundlePath));
  }
  fs::path bundle = folder.parent_path().parent_path();
  // A bundle at the file system's root is refused: /Contents/MacOS/app would otherwise name / as
  // the folder to replace.
  if (bundle.empty() || bundle == bundle.root_path()) return fail(std::string(kNoBundlePath));
  return bundle;
}

std::string bundle_marker_text(const BundleMarker& marker) {
  return "product=" + marker.product + "\nidentifier=" + marker.identifier + "\n";
}

// Both lines must be present, in either order and possibly among others. A marker that is missing,
// larger than 4096 bytes, a symbolic link or not a regular file counts as none.
bool carries_bundle_marker(const fs::path& bundle, const BundleMarker& marker) {
  const fs::path file = bundle / kBundleMarkerFile;
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  std::string text;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= 4096) {
    text.resize(static_cast<size_t>(info.st_size));
    if (::read(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) text.clear();
  }
  ::close(fd);
  bool product = false, identifier = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string_view line = std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    product = product || line == "product=" + marker.product;
    identifier = identifier || line == "identifier=" + marker.identifier;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return product && identifier;
}

Status check_installable(const fs::path& executable, BundleLayout layout, const BundleMarker& marker) {
  auto bundle = bundle_of(executable, layout);
  if (!bundle) return bundle.failure();
  if (layout == BundleLayout::install_folder && !carries_bundle_marker(*bundle, marker)) {
    return fail(std::string(kNotInstalledFromBundle));
  }
  return ok();
}

Status extract_bundle(std::string_view archive, const fs::path& into, const InstallLimits& limits) {
  return Extraction(into, limits).run(archive);
}

// The text is quoted twice: first each path for the shell, then the whole command for AppleScript.
// The && keeps the new bundle from being moved when removing the old one has failed.
std::string admin_install_script(const fs::path& bundle, const fs::path& new_bundle) {
  std::string command = "rm -rf " + shell_quote(bundle.string()) + " && mv -f " + shell_quote(new_bundle.string()) +
                        " " + shell_quote(bundle.string());
  return "do shell script " + applescript_string(command) + " with administrator privileges";
}

Status install_bundle(std::string_view archive, const fs::path& executable, BundleLayout layout,
                      const BundleMarker& marker, const InstallLimits& limits, const InstallHooks& hooks) {
  // A hook, when set, takes the place of the system call and must keep its convention: zero for
  // success, otherwise the reason in errno, which the code below reads right after the call.
  auto rename = hooks.rename ? hooks.rename : [](const char* from, const char* to) { return ::rename(from, to); };
  auto exchange = hooks.exchange ? hooks.exchange : exchange_paths;
  auto reached = [&hooks](InstallStep step) {
    if (hooks.after_step) hooks.after_step(step);
  };
  // An install killed between its two moves leaves no folder at all: the
  // old app is put back first, so that the check below finds its marker.
  if (layout == BundleLayout::install_folder) {
    std::error_code ignored;
    if (auto bundle = bundle_of(executable, layout); bundle && !fs::exists(fs::symlink_status(*bundle, ignored))) {
      if (auto recovered = recover_interrupted_install(executable, layout, marker); !recovered) {
        // A failed recovery is logged and not returned; the check that follows decides whether the
        // install can go on.
        write_record(RecordLevel::warn, kLogTarget, recovered.error());
      } else if (*recovered) {
        write_record(RecordLevel::warn, kLogTarget, **recovered);
      }
    }
  }
  // Checked before anything is written beside the folder.
  if (auto installable = check_installable(executable, layout, marker); !installable) return installable;
  const fs::path bundle = *bundle_of(executable, layout);
  const fs::path temp_parent = temp_parent_of(bundle, layout);

  // Only a folder of the app's own is locked and cleaned up, never the
  // system's shared temporary folder that macOS installs work in.
  const bool own_folder = layout == BundleLayout::install_folder;
  std::optional<InstallLock> lock;
  if (own_folder) {
    // flock ties a lock to one opening of the folder, so a second one in the same process is shut
    // out too. The early recovery above takes this lock itself and has released it by now; called
    // from here on, it would find the lock taken and do nothing.
    lock.emplace(temp_parent, InstallLock::wait);
    // Recovers again under the lock: the call above runs only when the bundle is missing, while
    // this one also clears temporary folders beside a bundle that is in place. It must come before
    // the new folder is made, which it would take for a leftover.
    if (auto recovered = recover_beside(bundle, temp_parent); !recovered) {
      write_record(RecordLevel::warn, kLogTarget, recovered.error());
    } else if (*recovered) {
      write_record(RecordLevel::warn, kLogTarget, **recovered);
    }
  }

  auto new_bundle = make_temp_folder(temp_parent, kNewBundleFolder);
  if (!new_bundle) return new_bundle.failure();
  if (auto extracted = extract_bundle(archive, *new_bundle, limits); !extracted) {
    remove_quietly(*new_bundle);
    return extracted;
  }
  if (layout == BundleLayout::install_folder) {
    // A bundle without the executable would leave nothing to start.
    struct stat info;
    fs::path new_executable = *new_bundle / executable.filename();
    // stat follows links, so the executable may be a link within the bundle, provided it ends at a
    // regular file that its owner may run.
    if (::stat(new_executable.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !(info.st_mode & S_IXUSR)) {
      remove_quietly(*new_bundle);
      return fail("The update archive was refused: it has no executable named " + executable.filename().string());
    }
    // Written before the swap, so that the new app already has its marker when it takes the
    // bundle's path.
    if (auto marked = write_bundle_marker(*new_bundle, marker); !marked) {
      remove_quietly(*new_bundle);
      return marked;
    }
  }
  reached(InstallStep::unpacked);

  // Serves both places where permission is lacking. With the hook set, its answer decides: true
  // counts as installed. The temporary folder goes either way; the hook's move may already have
  // taken it, which remove_quietly ignores.
  auto cannot_write = [&]() -> Status {
    if (hooks.run_as_admin) {
      write_record(RecordLevel::debug, kLogTarget, kNeedsAdminLog);
      if (!hooks.run_as_admin(bundle, *new_bundle)) {
        remove_quietly(*new_bundle);
        return fail(std::string(kAdminMoveFailed));
      }
      if (hooks.touch) hooks.touch(bundle);
      remove_quietly(*new_bundle);
      return ok();
    }
    remove_quietly(*new_bundle);
    return fail("The update cannot be installed: this user cannot write to " + bundle.parent_path().string());
  };

  // One atomic swap: at every moment the bundle's path holds the whole old
  // app or the whole new one, whatever stops the process.
  if (exchange(new_bundle->c_str(), bundle.c_str()) == 0) {
    reached(InstallStep::swapped);
    if (hooks.touch) hooks.touch(bundle);
    remove_quietly(*new_bundle);  // now the old app
    return ok();
  }
  const int exchange_error = errno;
  if (is_permission_error(exchange_error)) return cannot_write();
  if (!cannot_swap(exchange_error)) {
    remove_quietly(*new_bundle);
    return fail("The update could not be moved into place: " + system_error_message(exchange_error));
  }

  // Two moves where the file system cannot swap: between them the app is
  // away, and the next install or start puts it back (recover_beside).
  auto old_holder = make_temp_folder(temp_parent, kOldBundleFolder);
  if (!old_holder) {
    remove_quietly(*new_bundle);
    return old_holder.failure();
  }
  // The old app goes one level below the holder, to a name that does not exist yet, and
  // recover_beside looks for it under that name.
  const fs::path old_bundle = *old_holder / kMovedAsideName;

  if (rename(bundle.c_str(), old_bundle.c_str()) != 0) {
    int error = errno;
    remove_quietly(*old_holder);
    // The old app has not moved yet, so the administrator hook starts from the same state as after
    // a refused exchange; only the empty holder is gone.
    if (is_permission_error(error)) return cannot_write();
    remove_quietly(*new_bundle);
    return fail("The update cannot be installed: " + system_error_message(error));
  }
  reached(InstallStep::old_moved_aside);

  std::error_code ignored;
  // Something may have appeared at the path since the old app left it, and a rename onto a folder
  // with contents would fail.
  if (fs::exists(fs::symlink_status(bundle, ignored))) remove_quietly(bundle);
  if (rename(new_bundle->c_str(), bundle.c_str()) != 0) {
    std::string why = system_error_message(errno);
    // The running bundle must never be lost: put it back where it was.
    if (rename(old_bundle.c_str(), bundle.c_str()) != 0) {
      // The holder is not removed here, since it now has the old app in it; a later recovery can
      // still put that back.
      remove_quietly(*new_bundle);
      return fail("The update could not be moved into place (" + why + ") and the previous app could not be put back; it is kept at " +
                  old_bundle.string());
    }
    remove_quietly(*new_bundle);
    remove_quietly(*old_holder);
    return fail("The update could not be moved into place: " + why);
  }
  reached(InstallStep::swapped);
  if (hooks.touch) hooks.touch(bundle);
  remove_quietly(*old_holder);
  return ok();
}

// An empty optional covers several cases alike: another layout, a folder without this app's
// marker, a lock that could not be had, or nothing to put back. A caller that needs to tell them
// apart cannot do so from the result.
Result<std::optional<std::string>> recover_interrupted_install(const fs::path& executable, BundleLayout layout,
                                                              const BundleMarker& marker) {
  auto bundle = bundle_of(executable, layout);
  if (!bundle) return bundle.failure();
  if (layout != BundleLayout::install_folder) return std::optional<std::string>();
  // Beside a folder that is not the app's bundle nothing is the app's to clean.
  std::error_code ignored;
  if (fs::exists(fs::symlink_status(*bundle, ignored)) && !carries_bundle_marker(*bundle, marker)) {
    return std::optional<std::string>();
  }
  const fs::path temp_parent = temp_parent_of(*bundle, layout);
  InstallLock lock(temp_parent, InstallLock::try_once);
  // A lock held elsewhere means that an install is at work and its folders are not leftovers;
  // waiting would stall the caller until it ends.
  if (!lock.held()) return std::optional<std::string>();
  return recover_beside(*bundle, temp_parent);
}

}  // namespace vantly::updater
