import "./adapters.css";

export { AdapterSection, AdapterCard, TERMINAL_OPTIONS, detectedShellLine } from "./AdapterSection";
export {
  ToolAdapterModel,
  adapterModeFor,
  INITIAL_TOOL_ADAPTER_STATE,
  capabilityLabel,
  cardButtons,
  failureEvent,
} from "./toolAdapterModel";
export type { AdapterStatus, AdapterOutcomeEvent, ToolAdapterState } from "./toolAdapterModel";
