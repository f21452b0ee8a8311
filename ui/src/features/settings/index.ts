export { SettingsDialog, AiSettingsSectionSlot, INITIAL_DIALOG_CONTROLS } from "./SettingsDialog";
