// The helper's messages: one compact JSON object a line on standard output, written whole and
// flushed at once, so a reader never sees half a message. Also the helper's only way out of the
// process, so an exit never cuts a message in two.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace thumbdeck::stt {

// Where the protocol core writes its messages: {"type": type, key: value}, all strings.
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual void emit(std::string_view type, std::string_view key, std::string_view value) = 0;
};

// The text of one message line, newline included; empty when the values cannot be serialized
// (text that is not UTF-8), in which case the message is dropped.
std::string format_message(std::string_view type, std::string_view key, std::string_view value);

class LineWriter final : public MessageSink {
 public:
  explicit LineWriter(int fd) : fd_(fd) {}
  void emit(std::string_view type, std::string_view key, std::string_view value) override;
  // Ends the process with `status` once no message is being written; writes nothing itself.
  [[noreturn]] void exit_now(int status);

 private:
  int fd_;
  std::mutex mutex_;
};

}  // namespace thumbdeck::stt
