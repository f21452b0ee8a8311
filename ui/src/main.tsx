import "@fontsource/poppins/latin-400.css";
import "@fontsource/poppins/latin-500.css";
import "@fontsource/poppins/latin-600.css";
import "@fontsource/poppins/latin-700.css";

import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

// The global sheet and the shared building blocks come first; the frame's and each feature's
// own sheets follow as their modules load.
import "./styles.css";
import "./components/components.css";
import { createBridge } from "./bridge";
import { App } from "./app";

// Nothing on the page listens for transition or animation events, yet React listens for them at
// its root, so every fade of a pressed button would run through React's event system several
// times. They end at the window instead.
const UNUSED_EVENTS = [
  "transitionrun",
  "transitionstart",
  "transitionend",
  "transitioncancel",
  "animationstart",
  "animationiteration",
  "animationend",
  "animationcancel",
];
for (const type of UNUSED_EVENTS) {
  window.addEventListener(type, (event) => event.stopPropagation(), { capture: true });
}

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App bridge={createBridge()} />
    </StrictMode>,
  );
}
