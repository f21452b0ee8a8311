// A plain live view of the polled controller state: identity, pressed buttons, axes, the last
// action and the engine's event log.

import { memo } from "react";

import type { ActionEvent, ControllerState } from "../bridge/types";
import type { ControllerPoll } from "./controllerPoll";
import { useControllerState } from "./useControllerState";

const BUTTON_ORDER = [
  "south",
  "east",
  "north",
  "west",
  "left_shoulder",
  "right_shoulder",
  "start",
  "select",
  "left_stick",
  "right_stick",
  "dpad_up",
  "dpad_down",
  "dpad_left",
  "dpad_right",
];
const AXIS_ORDER = ["left_x", "left_y", "right_x", "right_y", "left_trigger", "right_trigger"];

/** Keys in the known order first, then any others alphabetically. */
function ordered(keys: string[], known: string[]): string[] {
  const rank = (key: string): number => {
    const index = known.indexOf(key);
    return index < 0 ? known.length : index;
  };
  return [...keys].sort((a, b) => rank(a) - rank(b) || a.localeCompare(b));
}

export function pressedButtons(state: ControllerState): string[] {
  const pressed = Object.keys(state.buttons).filter((key) => state.buttons[key]);
  return ordered(pressed, BUTTON_ORDER);
}

function formatAxis(value: number | null): string {
  return value === null ? "n/a" : value.toFixed(2);
}

function Identity({ state }: { state: ControllerState }) {
  return (
    <section className="panel" aria-label="Controller">
      <h2>Controller</h2>
      <p>
        <span className={state.connected ? "dot dot-on" : "dot dot-off"} aria-hidden="true" />
        <span data-testid="controller-name">{state.name}</span>
      </p>
      <p className="muted" data-testid="connection">
        {state.connected ? "Connected" : "Not connected"}
        {state.layer_active ? " · command layer" : ""}
      </p>
    </section>
  );
}

function Buttons({ state }: { state: ControllerState }) {
  const pressed = pressedButtons(state);
  return (
    <section className="panel" aria-label="Buttons">
      <h2>Pressed buttons</h2>
      <ul className="chips" data-testid="pressed-buttons">
        {pressed.length === 0 ? <li className="muted">none</li> : null}
        {pressed.map((key) => (
          <li key={key} className="chip" data-button={key}>
            {key}
          </li>
        ))}
      </ul>
    </section>
  );
}

function Axes({ state }: { state: ControllerState }) {
  const keys = ordered(Object.keys(state.axes), AXIS_ORDER);
  return (
    <section className="panel" aria-label="Axes">
      <h2>Axes</h2>
      {keys.length === 0 ? <p className="muted">none</p> : null}
      <dl className="axes" data-testid="axes">
        {keys.map((key) => (
          <div key={key}>
            <dt>{key}</dt>
            <dd>{formatAxis(state.axes[key] ?? null)}</dd>
          </div>
        ))}
      </dl>
    </section>
  );
}

function LastAction({ state }: { state: ControllerState }) {
  return (
    <section className="panel" aria-label="Last action">
      <h2>Last action</h2>
      <p data-testid="last-action">
        {state.last_action === null ? (
          <span className="muted">none</span>
        ) : (
          <>
            <code>{state.last_action}</code>{" "}
            {state.last_action_available
              ? "performed"
              : `unavailable${state.last_action_unavailable_reason ? `: ${state.last_action_unavailable_reason}` : ""}`}
          </>
        )}
      </p>
      {state.interrupt_hold_progress > 0 ? (
        <progress max={1} value={state.interrupt_hold_progress} aria-label="Interrupt hold" />
      ) : null}
    </section>
  );
}

function EventRow({ event }: { event: ActionEvent }) {
  return (
    <tr className={event.available ? "" : "unavailable"}>
      <td>{event.sequence}</td>
      <td>
        <code>{event.semanticAction}</code>
      </td>
      <td>{event.profile}</td>
      <td>{event.adapterMode}</td>
      <td>{event.layer}</td>
      <td>{event.available ? "yes" : (event.unavailableReason ?? "no")}</td>
    </tr>
  );
}

function EventLog({ state }: { state: ControllerState }) {
  const newestFirst = [...state.action_events].reverse();
  return (
    <section className="panel wide" aria-label="Event log">
      <h2>Event log</h2>
      {newestFirst.length === 0 ? (
        <p className="muted">No actions yet</p>
      ) : (
        <table data-testid="event-log">
          <thead>
            <tr>
              <th>#</th>
              <th>Action</th>
              <th>Profile</th>
              <th>Mode</th>
              <th>Layer</th>
              <th>Available</th>
            </tr>
          </thead>
          <tbody>
            {newestFirst.map((event) => (
              <EventRow key={event.sequence} event={event} />
            ))}
          </tbody>
        </table>
      )}
    </section>
  );
}

export const ControllerStateView = memo(function ControllerStateView({
  state,
}: {
  state: ControllerState;
}) {
  return (
    <div className="grid">
      <Identity state={state} />
      <Buttons state={state} />
      <Axes state={state} />
      <LastAction state={state} />
      <EventLog state={state} />
    </div>
  );
});

/** The view bound to a running poll. */
export function LiveControllerView({ poll }: { poll: ControllerPoll }) {
  return <ControllerStateView state={useControllerState(poll)} />;
}
