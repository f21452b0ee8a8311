#include "stt/helper.h"

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "stt/dictation.h"
#include "stt/line_protocol.h"

namespace thumbdeck::stt {
namespace {

// How long "quit" or the end of input waits for the final of a capture that "stop" has ended
// but the recognizer is still finishing; a recognizer that never answers does not keep the
// helper alive.
constexpr std::chrono::seconds kFinishingGrace{5};

// Everything here runs on the main queue, in the order the reader posted it: a "quit" or the
// end of input never overtakes a command read before it.
class Session {
 public:
  Session(Dictation& dictation, LineWriter& out, PostToMain post_main)
      : dictation_(dictation), out_(out), post_main_(std::move(post_main)) {}

  void handle(Command command) {
    if (quitting_) return;
    switch (command) {
      case Command::Start:
        dictation_.start();
        break;
      case Command::Stop:
        dictation_.stop();
        break;
      case Command::Quit:
        quit();
        break;
      case Command::Ignored:
        break;
    }
  }

  void line_too_long() {
    if (quitting_) return;
    out_.emit("error", "message",
              "input line longer than " + std::to_string(kMaxLineBytes) + " bytes ignored");
  }

  // A capture that is running ends here without a word; one that "stop" ended writes its
  // final first.
  void quit() {
    if (quitting_) return;
    quitting_ = true;
    if (dictation_.finishing()) {
      std::thread([post = post_main_, &out = out_] {
        std::this_thread::sleep_for(kFinishingGrace);
        post([&out] { out.exit_now(0); });
      }).detach();
    }
    dictation_.after_finishing([&out = out_] { out.exit_now(0); });
  }

 private:
  Dictation& dictation_;
  LineWriter& out_;
  PostToMain post_main_;
  bool quitting_ = false;
};

}  // namespace

void run_helper(const std::function<SpeechPlatform(PostToMain)>& make_platform, LineWriter& out,
                std::istream& in) {
  MainQueue main_queue;
  Dictation dictation(make_platform(main_queue.poster()), out, main_queue.poster());
  Session session(dictation, out, main_queue.poster());
  out.emit("status", "state", "ready");

  std::thread reader([&] {
    while (const std::optional<InputLine> line = read_line(in)) {
      if (line->too_long) {
        main_queue.post([&session] { session.line_too_long(); });
        continue;
      }
      const Command command = parse_command(trim_line(line->text));
      main_queue.post([&session, command] { session.handle(command); });
      if (command == Command::Quit) return;
    }
    main_queue.post([&session] { session.quit(); });
  });
  reader.detach();
  main_queue.run_forever();
}

}  // namespace thumbdeck::stt
