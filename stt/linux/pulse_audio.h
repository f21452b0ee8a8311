// Linux audio side of the speech helper: capture from the default PulseAudio source (PipeWire
// desktops serve the same API) and the microphone authorization, which Linux does not have as
// such.
//
// Capture runs on libpulse's threaded main loop, the capture thread: the server pushes
// fragments (16 kHz mono s16, about 100 ms each) to a read callback, so stopping never waits on
// a blocking read, even when the source has gone quiet.
//
// Lacks, next to macOS: a permission prompt. The microphone counts as authorized unless the
// audio server refuses the connection; speech recognition runs on the device and needs none.
// Never starts an audio server of its own (no autospawn).
#pragma once

#include <memory>

#include "stt/speech_platform.h"

namespace thumbdeck::stt {

// Samples in one fragment handed to the tap: 100 ms at 16 kHz.
inline constexpr int kFragmentSamples = kSampleRate / 10;

std::unique_ptr<AudioEngine> make_pulse_audio_engine();
std::unique_ptr<Authorizer> make_pulse_authorizer();

}  // namespace thumbdeck::stt
