// The helper's life: "ready", then command words from standard input, handled in order on the
// main queue, until "quit" or the end of input ends the process with status 0. Both take their
// turn after the commands read before them, and a capture that an earlier "stop" ended writes
// its final (and "stopped") first; a capture still running ends without another message.
// A line longer than `kMaxLineBytes` is dropped with an "error" message naming the limit; other
// unknown lines are ignored without a word.
#pragma once

#include <functional>
#include <istream>

#include "stt/main_queue.h"
#include "stt/message_writer.h"
#include "stt/speech_platform.h"

namespace thumbdeck::stt {

// `make_platform` runs first, on the calling thread: the recognizer exists before "ready".
[[noreturn]] void run_helper(const std::function<SpeechPlatform(PostToMain)>& make_platform,
                             LineWriter& out, std::istream& in);

}  // namespace thumbdeck::stt
