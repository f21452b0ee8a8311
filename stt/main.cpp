// thumbdeck-stt: the speech helper. Command words on standard input ("start", "stop", "quit"),
// one JSON message a line on standard output, nothing on standard error. Linux build:
// PulseAudio capture and PocketSphinx recognition; $THUMBDECK_STT_MODEL_DIR may point at
// another model directory laid out like Debian's pocketsphinx-en-us.
#include <unistd.h>

#include <csignal>
#include <iostream>

#include "stt/helper.h"
#include "stt/linux/pulse_audio.h"
#include "stt/linux/sphinx_recognizer.h"

int main() {
  using namespace thumbdeck::stt;
  std::signal(SIGPIPE, SIG_IGN);  // a closed output pipe is a failed write, not a death
  std::ios::sync_with_stdio(false);
  LineWriter out(STDOUT_FILENO);
  run_helper(
      [](PostToMain post_main) {
        SpeechPlatform platform;
        if (auto model = find_default_sphinx_model()) {
          platform.recognizer = make_sphinx_recognizer(*model, post_main);
        }
        platform.audio = make_pulse_audio_engine();
        platform.authorizer = make_pulse_authorizer();
        return platform;
      },
      out, std::cin);
}
