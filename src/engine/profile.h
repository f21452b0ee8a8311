// The engine's enumerations that other layers share: tool profiles, terminal shell variants,
// adapter modes and layers, with their fixed wire ids and exact, case-sensitive parsing.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace thumbdeck {

enum class Profile { Claude, Gemini, Codex, Terminal };
enum class TerminalVariant { Unknown, Zsh, Bash, Powershell };
enum class AdapterMode { Native, Optimized };
enum class Layer { Base, Command };

inline constexpr std::array<Profile, 4> kAllProfiles = {Profile::Claude, Profile::Gemini,
                                                        Profile::Codex, Profile::Terminal};
inline constexpr std::array<TerminalVariant, 4> kAllTerminalVariants = {
    TerminalVariant::Unknown, TerminalVariant::Zsh, TerminalVariant::Bash,
    TerminalVariant::Powershell};

std::string_view profile_id(Profile profile);
std::string_view terminal_variant_id(TerminalVariant variant);
std::string_view adapter_mode_id(AdapterMode mode);
std::string_view layer_id(Layer layer);

// Exact, case-sensitive matches of the wire ids; no trimming.
std::optional<Profile> parse_profile(std::string_view id);
std::optional<TerminalVariant> parse_terminal_variant(std::string_view id);

}  // namespace thumbdeck
