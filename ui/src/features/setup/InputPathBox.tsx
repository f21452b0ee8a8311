// The Linux setup step's word on how keys reach other applications: the input path the backend
// chose for this desktop, or why none works and the fix; and, where the desktop keeps it
// private, why the focused window cannot be shown.

import { useEffect, useState } from "react";

import { type BackendBridge, type InputPath, errorText, invokeCommand } from "../../bridge";

type Answer =
  { kind: "asking" } | { kind: "known"; path: InputPath } | { kind: "failed"; error: string };

const COVERAGE: Record<InputPath["path"], string> = {
  x11: "Apps in this X11 session, and apps running under XWayland, receive the keys.",
  "wayland-virtual-keyboard":
    "This Wayland compositor accepts a virtual keyboard: native Wayland apps receive the keys and typed text.",
  uinput:
    "Keys go through a virtual keyboard device of the kernel, which every desktop reads like a real keyboard.",
  none: "",
};

export function InputPathBox({ invoke }: { invoke: BackendBridge["invoke"] }) {
  const [answer, setAnswer] = useState<Answer>({ kind: "asking" });
  useEffect(() => {
    let current = true;
    invokeCommand({ invoke }, "get_input_path").then(
      (path) => current && setAnswer({ kind: "known", path }),
      (error: unknown) => current && setAnswer({ kind: "failed", error: errorText(error) }),
    );
    return () => {
      current = false;
    };
  }, [invoke]);

  if (answer.kind === "asking") {
    return (
      <div className="guide-box" data-testid="input-path">
        <strong>Keys</strong>
        <p>Checking how keys reach other applications…</p>
      </div>
    );
  }
  if (answer.kind === "failed") {
    return (
      <div className="guide-box warn" data-testid="input-path">
        <strong>Keys</strong>
        <p>{answer.error}</p>
      </div>
    );
  }
  const { path } = answer;
  return (
    <>
      <div className={`guide-box${path.error ? " warn" : ""}`} data-testid="input-path">
        <strong>Keys go through: {path.label}</strong>
        <p>{path.error ?? COVERAGE[path.path]}</p>
      </div>
      {path.windowContext && (
        <div className="guide-box warn" data-testid="window-context-note">
          <strong>Active window</strong>
          <p>{path.windowContext}</p>
        </div>
      )}
    </>
  );
}
