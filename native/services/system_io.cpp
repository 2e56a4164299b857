/*
 * Turns errno values into text and writes whole files through raw descriptors, reporting a failed
 * write as an errno value.
 */
#include "services/system_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vantly {

std::string system_error_message(int error_number) {
  // strerror may hand every thread the same buffer; this one is ours.
  char buffer[256];
  return strerror_r(error_number, buffer, sizeof buffer);
}

std::string system_error_text(int error_number) {
  return system_error_message(error_number) + " (os error " + std::to_string(error_number) + ")";
}

int write_whole_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return errno;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close may overwrite errno.
      int error = errno;
      ::close(fd);
      return error;
    }
    // write may take fewer bytes than asked, so the loop goes on with the rest: 10 bytes with 4
    // taken leaves 6.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(fd) != 0) return errno;
  return 0;
}

}  // namespace vantly
