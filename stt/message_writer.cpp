#include "stt/message_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace thumbdeck::stt {

std::string format_message(std::string_view type, std::string_view key, std::string_view value) {
  nlohmann::ordered_json message = nlohmann::ordered_json::object();
  message["type"] = std::string(type);
  message[std::string(key)] = std::string(value);
  try {
    return message.dump() + "\n";
  } catch (const nlohmann::ordered_json::exception&) {
    return {};  // invalid UTF-8: the message is dropped
  }
}

void LineWriter::emit(std::string_view type, std::string_view key, std::string_view value) {
  const std::string line = format_message(type, key, value);
  if (line.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // the reader is gone; there is nobody left to tell
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

void LineWriter::exit_now(int status) {
  mutex_.lock();  // held until the process ends: no message is left half written
  std::_Exit(status);
}

}  // namespace thumbdeck::stt
