import "./settings.css";

export {
  SettingsDialog,
  AiSettingsSectionSlot,
  type SettingsSection,
  type UsageSwitch,
} from "./SettingsDialog";
export { loadSystemSettings, saveSystemSettings } from "./systemSettings";
