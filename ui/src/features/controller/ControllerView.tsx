// The main pane: header with chips, the live drawing with its legend and connector lines, the
// interrupt hold bar and the footer. Derived values are memoised on their own inputs so a poll
// that changes one button re-renders only what that button touches.

import { memo, useMemo } from "react";

import type {
  AdapterModeId,
  ControllerState,
  PlatformName,
  ProfileId,
  TerminalVariantId,
} from "../../bridge";
import { ProfileIcon } from "../../components/icons";
import { profileInfo } from "../../lib/profiles";
import { ControllerDrawing, DrawingShadow } from "./ControllerDrawing";
import { LegendChip } from "./LegendChip";
import { type HighlightKey, activeHighlights, highlightSignature } from "./highlight";
import { type LegendControl, type MappingLegend, mappingLegend } from "./legend";
import { LEFT_COLUMN_EDGE, type LegendSlot, RIGHT_COLUMN_EDGE, layoutColumn } from "./legendLayout";

export interface ControllerViewProps {
  profile: ProfileId;
  state: ControllerState;
  terminalVariant: TerminalVariantId;
  adapterMode: AdapterModeId;
  /** The accent's six-digit hex value. */
  accent: string;
  dictationLocked?: boolean;
  platform?: PlatformName;
}

/** The legend chip's highlight key is its own id. */
const chipKey = (id: LegendControl): HighlightKey => id;

export function ControllerView({
  profile,
  state,
  terminalVariant,
  adapterMode,
  accent,
  dictationLocked = false,
  platform = "unknown",
}: ControllerViewProps) {
  const lit = useMemo(() => highlightSignature(activeHighlights(state)), [state]);
  const layer = state.layer_active;
  const legend = useMemo(
    () =>
      mappingLegend({
        profile,
        commandLayer: layer,
        variant: terminalVariant,
        dictationLocked,
        platform,
      }),
    [profile, layer, terminalVariant, dictationLocked, platform],
  );
  const slots = useMemo(
    () => [
      ...layoutColumn("left", (id) => id in legend),
      ...layoutColumn("right", (id) => id in legend),
    ],
    [legend],
  );
  const progress = state.interrupt_hold_progress;

  return (
    <div className="controller-view">
      <ViewHeader profile={profile} connected={state.connected} />
      <ChipsRow
        commandLayer={layer}
        adapterMode={adapterMode}
        dictationLocked={dictationLocked}
        lastAction={state.last_action}
        lastActionAvailable={state.last_action_available}
        lastActionReason={state.last_action_unavailable_reason}
      />
      <div className="view-area" data-testid="view-area">
        <div className="drawing-box">
          <div className="drawing-glow" aria-hidden="true" />
          <DrawingShadow />
          <ControllerDrawing lit={lit} />
        </div>
        <Connectors slots={slots} lit={lit} />
        <Legend legend={legend} slots={slots} lit={lit} accent={accent} />
        {progress > 0 && progress < 1 ? <HoldBar progress={progress} /> : null}
      </div>
      <footer className="view-footer" data-testid="view-footer">
        {state.connected ? state.name : "No Controller Connected"}
      </footer>
    </div>
  );
}

const ViewHeader = memo(function ViewHeader({
  profile,
  connected,
}: {
  profile: ProfileId;
  connected: boolean;
}) {
  return (
    <div className="view-header">
      <h2 className="view-title">
        <ProfileIcon profile={profile} size={32} />
        <span>{profileInfo(profile).label}</span>
      </h2>
      <p className="view-hint">
        {connected
          ? "Press buttons to see them highlight"
          : "Connect a controller to see live input preview"}
      </p>
    </div>
  );
});

export interface ChipsRowProps {
  commandLayer: boolean;
  adapterMode: AdapterModeId;
  dictationLocked: boolean;
  lastAction: string | null;
  lastActionAvailable: boolean;
  lastActionReason: string | null;
}

/** "profile_picker" → "profile picker", with " unavailable" and the reason when not performed. */
export function lastActionText(action: string, available: boolean, reason: string | null): string {
  const words = action.replaceAll("_", " ");
  if (available) return words;
  return `${words} unavailable${reason ? `: ${reason}` : ""}`;
}

export const ChipsRow = memo(function ChipsRow({
  commandLayer,
  adapterMode,
  dictationLocked,
  lastAction,
  lastActionAvailable,
  lastActionReason,
}: ChipsRowProps) {
  return (
    <ul className="chips-row" data-testid="chips-row">
      <li
        className={`chip ${commandLayer ? "chip-accent" : "chip-muted"}`}
        data-testid="chip-layer"
      >
        {commandLayer ? "L2 command layer" : "Base layer"}
      </li>
      <li className="chip chip-muted">
        {adapterMode === "optimized" ? "Optimized adapter" : "Native keys"}
      </li>
      {dictationLocked ? <li className="chip chip-green">Dictation locked</li> : null}
      {lastAction ? (
        <li
          className={`chip ${lastActionAvailable ? "chip-muted" : "chip-amber"}`}
          data-testid="chip-last-action"
        >
          {lastActionText(lastAction, lastActionAvailable, lastActionReason)}
        </li>
      ) : null}
    </ul>
  );
});

const Legend = memo(function Legend({
  legend,
  slots,
  lit,
  accent,
}: {
  legend: MappingLegend;
  slots: LegendSlot[];
  lit: string;
  accent: string;
}) {
  const active = new Set(lit.split(" "));
  return (
    <div className="legend" data-testid="legend">
      {slots.map(({ placement, slot }) => (
        <LegendChip
          key={placement.id}
          entry={legend[placement.id]}
          placement={placement}
          slot={slot}
          active={active.has(chipKey(placement.id))}
          accent={accent}
        />
      ))}
    </div>
  );
});

const Connectors = memo(function Connectors({ slots, lit }: { slots: LegendSlot[]; lit: string }) {
  const active = new Set(lit.split(" "));
  return (
    <svg className="connectors" viewBox="0 0 100 100" preserveAspectRatio="none" aria-hidden="true">
      {slots.map(({ placement, slot, anchor }) => (
        <line
          key={placement.id}
          className={active.has(chipKey(placement.id)) ? "connector active" : "connector"}
          x1={placement.position === "left" ? LEFT_COLUMN_EDGE : RIGHT_COLUMN_EDGE}
          y1={slot}
          x2={anchor.x}
          y2={anchor.y}
          vectorEffect="non-scaling-stroke"
        />
      ))}
    </svg>
  );
});

function HoldBar({ progress }: { progress: number }) {
  return (
    <div className="hold-bar" data-testid="hold-bar">
      <div className="hold-bar-text">
        <span>Hold X to interrupt</span>
        <span>{Math.round(progress * 100)}%</span>
      </div>
      <div className="hold-bar-track">
        <div className="hold-bar-fill" style={{ transform: `scaleX(${progress})` }} />
      </div>
    </div>
  );
}
