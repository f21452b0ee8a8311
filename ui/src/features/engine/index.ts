import "./engine.css";

export {
  EngineControl,
  INITIAL_ENGINE_CONTROL,
  detectedShell,
  readSnapshot,
} from "./engineControl";
export type { EngineControlState } from "./engineControl";
export { MappingToggle } from "./MappingToggle";
export { EngineProvider, useEngine, type EngineValue } from "./EngineProvider";
