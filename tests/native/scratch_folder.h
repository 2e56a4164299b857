#pragma once
// Test fixtures shared by the services' tests: a scratch folder removed
// afterwards, environment variables restored afterwards, stand-in tools.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantly::testing {

class ScratchFolder {
 public:
  ScratchFolder() {
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable string
    // of our own.
    std::string pattern = (std::filesystem::temp_directory_path() / "vantly-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchFolder() {
    std::error_code ignored;
    // A test may have taken its own rights on the folder away; without them remove_all could not
    // list or empty it.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Sets environment variables for the lifetime of the object.
class ScopedEnvironment {
 public:
  ScopedEnvironment& set(const std::string& name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name.c_str());
    // The old value is copied before setenv or unsetenv runs, because either may invalidate the
    // pointer from getenv.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
    return *this;
  }
  ~ScopedEnvironment() {
    // Newest first, so a name set twice ends at its first value: a set to b, then c, goes back to
    // b, then a.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

inline void write_text(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes an executable shell script named `name` into `folder`.
inline void write_tool(const std::filesystem::path& folder, const std::string& name, const std::string& body) {
  auto file = folder / name;
  write_text(file, "#!/bin/sh\n" + body);
  // A new file has no execute bit; this replaces its mode with 0700.
  std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}

}  // namespace vantly::testing
