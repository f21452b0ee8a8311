/*
 * Reads a descriptor until read returns zero, reserving space from fstat's size first and retrying
 * reads that a signal interrupts.
 */
#include "platform/posix/file_descriptor.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace thumbdeck {

Result<std::string> read_all(int fd) {
  std::string bytes;
  struct stat info {};
  // A pipe may report size zero; the reservation is then skipped and append grows the string.
  if (::fstat(fd, &info) == 0 && info.st_size > 0)
    bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return bytes;
    } else if (errno != EINTR) {
      return make_error(std::strerror(errno));
    }
  }
}

}  // namespace thumbdeck
