// Binding plans on generated files of about 2 KB and 1 MB: Gemini CLI (append the six bindings to
// a commented array, one element per line), Codex CLI (add the two keys under an existing [tui]
// table among many others), Claude Code (rewrite a large file). Before timing, each input's plan
// is checked: no conflict, every original line kept in order (a JSONC line may gain one comma),
// comments still directly above the lines they introduce, and the planned text planning to itself
// byte for byte. The parsers and toml++'s validation are timed on their own as well, since
// toml++ is the larger part of a Codex plan.
#include <benchmark/benchmark.h>

#include <string>

#include "adapters/binding_plan.h"
#include "adapters/binding_removal.h"
#include "formats/jsonc.h"
#include "formats/toml_document.h"
#include "generated_inputs.h"

namespace thumbdeck {
namespace {

constexpr std::size_t kSmall = 2 * 1024;
constexpr std::size_t kLarge = 1024 * 1024;

std::string gemini_input(std::size_t size) {
  sample::GeminiStyle style;
  style.comments = true;
  std::size_t count = 8;
  std::string text;
  for (;;) {
    sample::Dice dice(1);
    text = sample::generate_gemini(dice, count, style, /*use_table_keys=*/false).text;
    if (text.size() >= size) return text;
    count = count * size / text.size() + 1;
  }
}

std::string codex_input(std::size_t size) {
  sample::CodexStyle style;
  style.tui = sample::CodexStyle::Tui::Section;
  std::size_t tables = 4;
  std::string text;
  for (;;) {
    sample::Dice dice(2);
    text = sample::generate_codex(dice, tables, style, /*use_table_keys=*/false);
    if (text.size() >= size) return text;
    tables = tables * size / text.size() + 1;
  }
}

std::string claude_input(std::size_t size) {
  std::string text =
      "{\n  \"$schema\": \"https://www.schemastore.org/claude-code-keybindings.json\",\n"
      "  \"bindings\": [";
  for (std::size_t i = 0; text.size() < size; ++i) {
    text += i == 0 ? "\n" : ",\n";
    text += "    {\"context\": \"Context" + std::to_string(i) +
            "\", \"bindings\": {\"ctrl+k ctrl+" + std::to_string(i) + "\": \"app:command" +
            std::to_string(i) + "\", \"meta+" + std::to_string(i) + "\": null}}";
  }
  return text + "\n  ]\n}\n";
}

std::string input_for(Profile profile, std::size_t size) {
  switch (profile) {
    case Profile::Gemini:
      return gemini_input(size);
    case Profile::Codex:
      return codex_input(size);
    default:
      return claude_input(size);
  }
}

// What must hold of the benchmark's own inputs, or the figure means nothing.
std::optional<std::string> check_input(Profile profile, const std::string& input) {
  auto plan = plan_bindings(profile, input);
  if (!plan.ok()) return plan.error();
  if (!plan->conflicts.empty()) return "unexpected conflict: " + plan->conflicts.front();
  if (profile != Profile::Claude) {
    if (auto kept = sample::check_kept(input, plan->content, profile == Profile::Gemini)) {
      return kept;
    }
  }
  auto again = plan_bindings(profile, plan->content);
  if (!again.ok() || again->content != plan->content) {
    return "an input holding the bindings did not come back byte-identical";
  }
  return std::nullopt;
}

void plan(benchmark::State& state, Profile profile, std::size_t size) {
  const std::string input = input_for(profile, size);
  if (auto problem = check_input(profile, input)) {
    state.SkipWithError(problem->c_str());
    return;
  }
  for (auto _ : state) {
    auto result = plan_bindings(profile, input);
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
  state.counters["input_bytes"] = static_cast<double>(input.size());
}

void already_installed(benchmark::State& state, Profile profile, std::size_t size) {
  const std::string input = plan_bindings(profile, input_for(profile, size))->content;
  for (auto _ : state) {
    auto result = plan_bindings(profile, input);
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void removal(benchmark::State& state, Profile profile, std::size_t size) {
  const std::string before = input_for(profile, size);
  const std::string installed = plan_bindings(profile, before)->content;
  for (auto _ : state) {
    auto result = remove_bindings(profile, installed, before);
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * installed.size()));
}

void jsonc_parse(benchmark::State& state) {
  const std::string input = gemini_input(kLarge);
  for (auto _ : state) {
    auto document = JsoncDocument::parse(input);
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void toml_parse(benchmark::State& state) {
  const std::string input = codex_input(kLarge);
  for (auto _ : state) {
    auto document = TomlDocument::parse(input);
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void toml_validate(benchmark::State& state) {
  const std::string input = codex_input(kLarge);
  for (auto _ : state) {
    auto status = validate_toml(input);
    benchmark::DoNotOptimize(status);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

BENCHMARK_CAPTURE(plan, gemini_2k, Profile::Gemini, kSmall)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(plan, codex_2k, Profile::Codex, kSmall)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(plan, claude_2k, Profile::Claude, kSmall)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(plan, gemini_1m, Profile::Gemini, kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(plan, codex_1m, Profile::Codex, kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(plan, claude_1m, Profile::Claude, kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(already_installed, gemini_1m, Profile::Gemini, kLarge)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(already_installed, codex_1m, Profile::Codex, kLarge)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(removal, gemini_1m, Profile::Gemini, kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(removal, codex_1m, Profile::Codex, kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(jsonc_parse)->Unit(benchmark::kMillisecond);
BENCHMARK(toml_parse)->Unit(benchmark::kMillisecond);
BENCHMARK(toml_validate)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace thumbdeck

BENCHMARK_MAIN();
