import { memo } from "react";

import type { ControllerState } from "../../bridge";
import { BatteryIcon, GamepadIcon, QuestionIcon } from "../../components/icons";
import { useControllerState } from "../../lib/pageContext";

const axis = (state: ControllerState, key: string): number => {
  const value = state.axes[key];
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
};

export function batteryLevel(percent: number): "low" | "half" | "full" {
  if (percent < 20) return "low";
  if (percent < 50) return "half";
  return "full";
}

interface CardProps {
  connected: boolean;
  name: string;
  battery: number | null;
  leftX: string;
  leftY: string;
  rightX: string;
  rightY: string;
  leftTrigger: number;
  rightTrigger: number;
  onSetupHelp: () => void;
}

/** The sidebar's controller card, fed by the controller poll; draws only when a shown value changes. */
export function ControllerCard({ onSetupHelp }: { onSetupHelp: () => void }) {
  const state = useControllerState();
  return (
    <ControllerCardView
      connected={state.connected}
      name={state.name}
      battery={state.battery}
      leftX={axis(state, "left_x").toFixed(2)}
      leftY={axis(state, "left_y").toFixed(2)}
      rightX={axis(state, "right_x").toFixed(2)}
      rightY={axis(state, "right_y").toFixed(2)}
      leftTrigger={axis(state, "left_trigger")}
      rightTrigger={axis(state, "right_trigger")}
      onSetupHelp={onSetupHelp}
    />
  );
}

const ControllerCardView = memo(function ControllerCardView(props: CardProps) {
  const { connected, battery } = props;
  return (
    <section
      className="card glass controller-card"
      aria-label="Controller"
      data-testid="controller-card"
    >
      <div className="card-head">
        <GamepadIcon size={20} className={connected ? "accent" : "muted"} />
        <div className="card-head-text">
          <div className="card-title wrap-anywhere" data-testid="controller-title">
            {connected ? props.name : "No Controller"}
          </div>
          <div className="card-subtitle">
            {connected ? "Connected" : "Waiting for controller..."}
          </div>
        </div>
        {battery !== null ? (
          <div className={`battery battery-${batteryLevel(battery)}`}>
            <BatteryIcon level={batteryLevel(battery)} size={18} />
            <span>{battery}%</span>
          </div>
        ) : null}
      </div>
      {connected ? (
        <div className="stick-grid">
          <div className="stick-cell">
            <div className="stick-label">Left Stick</div>
            <div className="mono">X: {props.leftX}</div>
            <div className="mono">Y: {props.leftY}</div>
          </div>
          <div className="stick-cell">
            <div className="stick-label">Right Stick</div>
            <div className="mono">X: {props.rightX}</div>
            <div className="mono">Y: {props.rightY}</div>
          </div>
          <TriggerBar label="L2 Trigger" value={props.leftTrigger} />
          <TriggerBar label="R2 Trigger" value={props.rightTrigger} />
        </div>
      ) : (
        <button type="button" className="button-secondary" onClick={props.onSetupHelp}>
          <QuestionIcon size={14} />
          <span>Setup Help</span>
        </button>
      )}
    </section>
  );
});

function TriggerBar({ label, value }: { label: string; value: number }) {
  const fraction = Math.min(1, Math.max(0, value));
  return (
    <div className="stick-cell">
      <div className="stick-label">{label}</div>
      <div className="trigger-track">
        <div className="trigger-fill" style={{ transform: `scaleX(${fraction})` }} />
      </div>
    </div>
  );
}
