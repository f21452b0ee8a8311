// The page's typed way to call a command: names, arguments and results come from the command
// map generated from the backend's command table (commands.generated.ts), so a call that does
// not match the backend's declaration does not compile.

import type { BackendBridge } from "./bridge";
import type { CommandArgMap, CommandName, CommandResultMap } from "./commands.generated";

export type { CommandArgMap, CommandName, CommandResultMap } from "./commands.generated";

/** The arguments parameter: optional for a command whose arguments may all be left out. */
export type ArgsParameter<K extends CommandName> =
  Record<string, never> extends CommandArgMap[K]
    ? [args?: CommandArgMap[K]]
    : [args: CommandArgMap[K]];

/** Runs `cmd` with its declared arguments; resolves with its declared result. */
export function invokeCommand<K extends CommandName>(
  bridge: Pick<BackendBridge, "invoke">,
  cmd: K,
  ...args: ArgsParameter<K>
): Promise<CommandResultMap[K]> {
  const [given] = args;
  return given === undefined
    ? bridge.invoke<CommandResultMap[K]>(cmd)
    : bridge.invoke<CommandResultMap[K]>(cmd, given as Record<string, unknown>);
}
