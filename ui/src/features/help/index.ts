import "./help.css";

export { HelpPanel } from "./HelpPanel";
