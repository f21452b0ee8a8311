#include "engine/profile.h"

namespace thumbdeck {
namespace {

constexpr std::array<std::string_view, 4> kProfileIds = {"claude", "gemini", "codex", "terminal"};
constexpr std::array<std::string_view, 4> kVariantIds = {"unknown", "zsh", "bash", "powershell"};

template <class Enum, std::size_t N>
std::optional<Enum> parse_id(std::string_view id, const std::array<std::string_view, N>& ids) {
  for (std::size_t i = 0; i < N; ++i) {
    if (ids[i] == id) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

}  // namespace

std::string_view profile_id(Profile profile) { return kProfileIds[static_cast<std::size_t>(profile)]; }

std::string_view terminal_variant_id(TerminalVariant variant) {
  return kVariantIds[static_cast<std::size_t>(variant)];
}

std::string_view adapter_mode_id(AdapterMode mode) {
  return mode == AdapterMode::Optimized ? "optimized" : "native";
}

std::string_view layer_id(Layer layer) { return layer == Layer::Command ? "command" : "base"; }

std::optional<Profile> parse_profile(std::string_view id) { return parse_id<Profile>(id, kProfileIds); }

std::optional<TerminalVariant> parse_terminal_variant(std::string_view id) {
  return parse_id<TerminalVariant>(id, kVariantIds);
}

}  // namespace thumbdeck
