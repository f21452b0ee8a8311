export { SettingsDialog, AiSettingsSectionSlot, type SettingsSection } from "./SettingsDialog";
export { loadSystemSettings, saveSystemSettings } from "./systemSettings";
