export { ActiveWindowCard } from "./ActiveWindowCard";
