// The ids every layer shares: tool profiles, terminal shell variants and adapter modes, with
// their fixed wire ids and exact, case-sensitive parsing. Header-only and free of any library
// (the result type is a header too), so that the adapters, the commands and the engine can name
// a profile without linking each other.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace thumbdeck {

enum class Profile { Claude, Gemini, Codex, Terminal };
enum class TerminalVariant { Unknown, Zsh, Bash, Powershell };
enum class AdapterMode { Native, Optimized };

inline constexpr std::array<Profile, 4> kAllProfiles = {Profile::Claude, Profile::Gemini,
                                                        Profile::Codex, Profile::Terminal};
inline constexpr std::array<TerminalVariant, 4> kAllTerminalVariants = {
    TerminalVariant::Unknown, TerminalVariant::Zsh, TerminalVariant::Bash,
    TerminalVariant::Powershell};

namespace ids_detail {
inline constexpr std::array<std::string_view, 4> kProfileIds = {"claude", "gemini", "codex",
                                                                "terminal"};
inline constexpr std::array<std::string_view, 4> kVariantIds = {"unknown", "zsh", "bash",
                                                                "powershell"};

template <class Enum, std::size_t N>
constexpr std::optional<Enum> parse_id(std::string_view id,
                                       const std::array<std::string_view, N>& ids) {
  for (std::size_t i = 0; i < N; ++i) {
    if (ids[i] == id) return static_cast<Enum>(i);
  }
  return std::nullopt;
}
}  // namespace ids_detail

constexpr std::string_view profile_id(Profile profile) {
  return ids_detail::kProfileIds[static_cast<std::size_t>(profile)];
}

constexpr std::string_view terminal_variant_id(TerminalVariant variant) {
  return ids_detail::kVariantIds[static_cast<std::size_t>(variant)];
}

constexpr std::string_view adapter_mode_id(AdapterMode mode) {
  return mode == AdapterMode::Optimized ? "optimized" : "native";
}

// Exact, case-sensitive matches of the wire ids; no trimming.
constexpr std::optional<Profile> parse_profile(std::string_view id) {
  return ids_detail::parse_id<Profile>(id, ids_detail::kProfileIds);
}

// The one parser of a profile id from outside: "Unknown profile id: {id}" with the text as
// received for anything but the four ids.
inline Result<Profile> parse_profile_id(std::string_view id) {
  if (const std::optional<Profile> profile = parse_profile(id)) return *profile;
  return make_error("Unknown profile id: " + std::string(id));
}

constexpr std::optional<TerminalVariant> parse_terminal_variant(std::string_view id) {
  return ids_detail::parse_id<TerminalVariant>(id, ids_detail::kVariantIds);
}

}  // namespace thumbdeck
