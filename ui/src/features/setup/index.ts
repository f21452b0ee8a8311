import "./setup.css";

export { ControllerSetupWizard, openAddress } from "./ControllerSetupWizard";
export {
  STEPS,
  filledSegments,
  machineNoun,
  nextStep,
  platformLabel,
  troubleshootingTips,
} from "./wizardSteps";
export type { WizardStep, WizardMove, ConnectionMethod } from "./wizardSteps";
