export {
  UsageCounters,
  actionKey,
  increment,
  isCountableAction,
  COUNTERS_KEY,
  SWITCH_KEY,
} from "./usageCounters";
export type { CountersRecord, UsageEvent } from "./usageCounters";
