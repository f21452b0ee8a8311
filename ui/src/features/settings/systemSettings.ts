// The dialog's input and system settings live in the backend: the engine applies the dead zone
// and the trigger threshold, the autostart entry is a file, and the window reads "Start
// Minimized" when it starts. The dialog reads them at every opening and sends only what changed
// when the user saves.

import { type BackendBridge, type SystemSettings, errorText, invokeCommand } from "../../bridge";

export function loadSystemSettings(bridge: BackendBridge): Promise<SystemSettings> {
  return invokeCommand(bridge, "get_system_settings");
}

/**
 * Sends each changed group, one after another, and resolves with the backend's settings after
 * the last; rejects with the first failure's text (what was sent before it stays applied).
 */
export async function saveSystemSettings(
  bridge: BackendBridge,
  before: SystemSettings,
  after: SystemSettings,
): Promise<SystemSettings> {
  let current = before;
  try {
    if (
      after.stickDeadzone !== before.stickDeadzone ||
      after.triggerThreshold !== before.triggerThreshold
    ) {
      current = await invokeCommand(bridge, "set_input_settings", {
        stickDeadzone: after.stickDeadzone,
        triggerThreshold: after.triggerThreshold,
      });
    }
    if (after.launchOnStartup !== before.launchOnStartup) {
      current = await invokeCommand(bridge, "set_launch_on_startup", {
        enabled: after.launchOnStartup,
      });
    }
    if (after.startMinimized !== before.startMinimized) {
      current = await invokeCommand(bridge, "set_start_minimized", {
        enabled: after.startMinimized,
      });
    }
  } catch (error) {
    throw errorText(error);
  }
  return current;
}
