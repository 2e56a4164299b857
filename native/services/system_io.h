#pragma once
// What the operating system says and writes for every service: its error
// texts, safe to ask for from any thread, and whole files.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace vantly {

// The operating system's description of an error number, e.g. "Permission denied".
std::string system_error_message(int error_number);

// The description with its number, e.g. "Permission denied (os error 13)".
std::string system_error_text(int error_number);

// Replaces the file at `path` with `bytes`, creating it with `mode` (less the
// umask) when there is none. Not atomic: a reader may see it part-written,
// and a failure may leave it so. 0, or the error number of the failure.
int write_whole_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0666);

}  // namespace vantly
