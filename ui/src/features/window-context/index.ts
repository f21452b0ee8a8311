import "./window-context.css";

export { ActiveWindowCard } from "./ActiveWindowCard";
