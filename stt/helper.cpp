#include "stt/helper.h"

#include <string>
#include <thread>

#include "stt/dictation.h"
#include "stt/line_protocol.h"

namespace thumbdeck::stt {

void run_helper(const std::function<SpeechPlatform(PostToMain)>& make_platform, LineWriter& out,
                std::istream& in) {
  MainQueue main_queue;
  Dictation dictation(make_platform(main_queue.poster()), out, main_queue.poster());
  out.emit("status", "state", "ready");

  std::thread reader([&] {
    std::string line;
    while (std::getline(in, line)) {
      const Command command = parse_command(trim_line(line));
      main_queue.post([&dictation, &out, command] {
        switch (command) {
          case Command::Start:
            dictation.start();
            break;
          case Command::Stop:
            dictation.stop();
            break;
          case Command::Quit:
            out.exit_now(0);
          case Command::Ignored:
            break;
        }
      });
    }
    out.exit_now(0);
  });
  reader.detach();
  main_queue.run_forever();
}

}  // namespace thumbdeck::stt
