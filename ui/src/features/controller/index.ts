import "./controller.css";

export { ControllerView } from "./ControllerView";
export { ControllerCard } from "./ControllerCard";
export { ProfileSwitcher } from "./ProfileSwitcher";
export { scanActionEvents } from "./profilePicker";
export { type MenuNav } from "./ProfileSwitcher";
export { menuActionFrom } from "./menuNav";
