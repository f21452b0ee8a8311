// Model downloads over HTTP(S) with libcurl: TLS verified, redirects followed one by one and
// each checked against the download policy, a small text (the publisher's release listing) read
// into memory under a bound, and an archive appended to its part file with a range request, so a
// cut connection or a restart resumes where the part file ends. A server that ignores the range
// (answers 200) has the part file start again from nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "speech_models/download_policy.h"

namespace thumbdeck::speech_models {

struct TransferControl {
  // Bytes of the whole file so far (the part file's earlier bytes included) and the total.
  std::function<void(std::uint64_t done, std::uint64_t total)> progress;
  // Set from another thread: the transfer stops at its next progress check (within a second).
  const std::atomic<bool>* cancel = nullptr;
  // Attempts at one download while the connection keeps failing (each resumes).
  int attempts = 5;
  std::chrono::milliseconds retry_pause{1000};
};

// GETs `url` into memory; more than `max_bytes`, or an answer other than 200, is an error.
Result<std::string> fetch_text(const DownloadPolicy& policy, const std::string& url,
                               std::size_t max_bytes, const TransferControl& control);

enum class DownloadEnd { Complete, Cancelled };

// The error code of a download whose server holds a file of another size than expected: what
// the part file holds is not worth resuming.
inline constexpr std::string_view kWrongSizeCode = "wrong-size";

// Brings `part` to the whole file of `expected_size` bytes: what it holds is kept and the rest
// requested from there (a part file already that long is left alone; a longer one starts over).
// Complete means the server sent the file to its end and the part file is `expected_size` long;
// the caller still verifies its digest.
Result<DownloadEnd> download_to_part(const DownloadPolicy& policy, const std::string& url,
                                     const std::filesystem::path& part, std::uint64_t expected_size,
                                     const TransferControl& control);

}  // namespace thumbdeck::speech_models
