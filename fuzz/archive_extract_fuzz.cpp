// The update archive extractor: a random tar (gzip-compressed here unless the
// input already is) unpacked into a temporary folder. Whatever the archive
// holds, nothing may appear outside that folder, and an accepted archive
// leaves no symbolic link that leads out of it.
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "services/updater/bundle_install.h"

namespace fs = std::filesystem;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// sandbox/a/b/into: each level above the target must hold only the next, so
// that an entry climbing one or three levels is seen.
struct Sandbox {
  fs::path top;
  fs::path into;
  Sandbox() {
    std::string pattern = (fs::temp_directory_path() / "vantly-fuzz-XXXXXX").string();
    check(::mkdtemp(pattern.data()) != nullptr);
    top = pattern;
    into = top / "a" / "b" / "into";
    fs::create_directories(into);
  }
};

const Sandbox& sandbox() {
  static const Sandbox s;
  // The folder is removed when the process ends, whatever the outcome.
  static const bool registered = (std::atexit([] { std::error_code e; fs::remove_all(s.top, e); }), true);
  (void)registered;
  return s;
}

std::string gzip(std::string_view bytes) {
  z_stream stream{};
  check(deflateInit2(&stream, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK);
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  check(deflate(&stream, Z_FINISH) == Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

bool holds_only(const fs::path& folder, const fs::path& child) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path() != child) return false;
  }
  return true;
}

bool inside(const fs::path& path, const fs::path& root) {
  auto [root_end, unused] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return root_end == root.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Sandbox& box = sandbox();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const bool compressed = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
  const std::string archive = compressed ? std::string(input) : gzip(input);

  // Small limits keep each run quick; the limits themselves are part of what is tested.
  const vantly::updater::InstallLimits limits{.max_entries = 64, .max_unpacked_bytes = 1 << 20};
  auto result = vantly::updater::extract_bundle(archive, box.into, limits);

  check(holds_only(box.top, box.top / "a"));
  check(holds_only(box.top / "a", box.top / "a" / "b"));
  check(holds_only(box.top / "a" / "b", box.into));
  if (result) {
    const fs::path root = fs::canonical(box.into);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (entry.is_symlink()) check(inside(fs::weakly_canonical(entry.path()), root));
    }
  } else {
    check(result.error().starts_with("The update archive was refused: "));
  }

  // Folders may have been left without write permission; restore it to clear them.
  std::error_code ignored;
  for (const auto& entry : fs::recursive_directory_iterator(box.into, ignored)) {
    if (entry.is_directory() && !entry.is_symlink()) fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  for (const auto& entry : fs::directory_iterator(box.into)) fs::remove_all(entry.path());
  return 0;
}
