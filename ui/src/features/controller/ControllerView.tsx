// The main pane: header with chips, the live drawing with its legend and connector lines, the
// interrupt hold bar and the footer. Derived values are memoised on their own inputs so a poll
// that changes one button re-renders only what that button touches.

import { type CSSProperties, memo, useLayoutEffect, useMemo, useRef, useState } from "react";

import type { AdapterModeId, ProfileId, TerminalVariantId } from "../../bridge";
import { ProfileIcon } from "../../components/icons";
import { useControllerState, usePlatform } from "../../lib/pageContext";
import { profileInfo } from "../../lib/profiles";
import { ControllerDrawing, DrawingShadow } from "./ControllerDrawing";
import { LegendChip } from "./LegendChip";
import { type HighlightKey, activeHighlights, highlightSignature } from "./highlight";
import { type LegendControl, type MappingLegend, mappingLegend } from "./legend";
import {
  LEFT_COLUMN_EDGE,
  type LegendSlot,
  RIGHT_COLUMN_EDGE,
  USUAL_FIT,
  type ViewFit,
  fitView,
  layoutColumn,
} from "./legendLayout";

/**
 * Keeps the view's fit to its width and its chips' heights: a narrow view grows taller so that
 * its chips, at their readable size, never overlap.
 */
function useViewFit(legend: MappingLegend): [React.RefObject<HTMLDivElement | null>, ViewFit] {
  const ref = useRef<HTMLDivElement>(null);
  const [fit, setFit] = useState<ViewFit>(USUAL_FIT);
  useLayoutEffect(() => {
    const area = ref.current;
    if (!area) return;
    const measure = () => {
      const heights: Partial<Record<LegendControl, number>> = {};
      for (const chip of area.querySelectorAll<HTMLElement>(".legend-chip")) {
        const id = chip.dataset.control as LegendControl | undefined;
        if (id) heights[id] = chip.offsetHeight;
      }
      const next = fitView(area.clientWidth, heights, (id) => id in legend);
      setFit((current) => (sameFit(current, next) ? current : next));
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(area);
    for (const chip of area.querySelectorAll(".legend-chip")) observer.observe(chip);
    return () => observer.disconnect();
  }, [legend]);
  return [ref, fit];
}

function sameFit(a: ViewFit, b: ViewFit): boolean {
  if (Math.abs(a.ratio - b.ratio) > 0.002) return false;
  const ids = new Set([...Object.keys(a.chipHeights), ...Object.keys(b.chipHeights)]);
  for (const id of ids as Set<LegendControl>) {
    if (Math.abs((a.chipHeights[id] ?? 0) - (b.chipHeights[id] ?? 0)) > 0.05) return false;
  }
  return true;
}

export interface ControllerViewProps {
  profile: ProfileId;
  terminalVariant: TerminalVariantId;
  adapterMode: AdapterModeId;
  /** The accent's six-digit hex value. */
  accent: string;
  dictationLocked?: boolean;
  /** Mapping is paused: the view says so over the drawing and offers to resume. */
  paused?: boolean;
  onResume?: () => void;
  /** Why R2 cannot dictate now (mapping paused, no speech); null when it can. */
  dictationUnavailable?: string | null;
  /** Opens the settings where the Terminal shell is chosen. */
  onChooseShell?: () => void;
}

/** The legend chip's highlight key is its own id. */
const chipKey = (id: LegendControl): HighlightKey => id;

/** The main pane's controller drawing and legend, fed by the controller poll. */
export function ControllerView({
  profile,
  terminalVariant,
  adapterMode,
  accent,
  dictationLocked = false,
  paused = false,
  onResume,
  dictationUnavailable = null,
  onChooseShell,
}: ControllerViewProps) {
  const state = useControllerState();
  const platform = usePlatform().name;
  const lit = useMemo(() => highlightSignature(activeHighlights(state)), [state]);
  const layer = state.layer_active;
  const legend = useMemo(
    () =>
      withDictationUnavailable(
        mappingLegend({
          profile,
          commandLayer: layer,
          variant: terminalVariant,
          dictationLocked,
          platform,
        }),
        dictationUnavailable,
      ),
    [profile, layer, terminalVariant, dictationLocked, platform, dictationUnavailable],
  );
  const [areaRef, fit] = useViewFit(legend);
  const slots = useMemo(
    () => [
      ...layoutColumn("left", (id) => id in legend, fit),
      ...layoutColumn("right", (id) => id in legend, fit),
    ],
    [legend, fit],
  );
  const areaStyle = useMemo<CSSProperties>(() => ({ aspectRatio: `${1 / fit.ratio}` }), [fit]);
  const progress = state.interrupt_hold_progress;

  return (
    <div className={`controller-view${paused ? " paused" : ""}`}>
      <ViewHeader profile={profile} connected={state.connected} />
      <ChipsRow
        commandLayer={layer}
        adapterMode={adapterMode}
        dictationLocked={dictationLocked}
        lastAction={state.last_action}
        lastActionAvailable={state.last_action_available}
        lastActionReason={state.last_action_unavailable_reason}
      />
      <div className="view-area" data-testid="view-area" ref={areaRef} style={areaStyle}>
        <div className="drawing-box">
          <div className="drawing-glow" aria-hidden="true" />
          <DrawingShadow />
          <ControllerDrawing lit={lit} />
        </div>
        <Connectors slots={slots} lit={lit} />
        <Legend
          legend={legend}
          slots={slots}
          lit={paused ? "" : lit}
          accent={accent}
          onChooseShell={onChooseShell}
        />
        {progress > 0 && progress < 1 ? <HoldBar progress={progress} /> : null}
        {paused ? <PausedCover onResume={onResume} /> : null}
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

/** The engine's reasons when no input path works: long texts naming the fix. */
const NO_INPUT_PATH_PREFIX = "Keyboard input is unavailable";

/** The chip's short word for a reason; the whole reason goes to its tooltip. */
export function shortReason(reason: string): string {
  return reason.startsWith(NO_INPUT_PATH_PREFIX) ? "No input path" : reason;
}

/** "profile_picker" → "profile picker", with " unavailable" and the reason when not performed. */
export function lastActionText(action: string, available: boolean, reason: string | null): string {
  const words = action.replaceAll("_", " ");
  if (available) return words;
  return `${words} unavailable${reason ? `: ${shortReason(reason)}` : ""}`;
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
          title={!lastActionAvailable && lastActionReason ? lastActionReason : undefined}
        >
          {lastActionText(lastAction, lastActionAvailable, lastActionReason)}
        </li>
      ) : null}
    </ul>
  );
});

/** R2 offers no "Dictate" while dictation cannot work: the entry says why instead. */
export function withDictationUnavailable(
  legend: MappingLegend,
  reason: string | null,
): MappingLegend {
  if (reason === null || legend.R2.primary === "Dictation locked") return legend;
  return {
    ...legend,
    R2: { ...legend.R2, secondary: undefined, available: false, unavailableReason: reason },
  };
}

function PausedCover({ onResume }: { onResume?: () => void }) {
  return (
    <div className="paused-cover" role="status" data-testid="paused-cover">
      <strong>Mapping paused</strong>
      <span>The controller sends nothing to other apps until you resume.</span>
      {onResume ? (
        <button type="button" className="button-primary" onClick={onResume}>
          Resume mapping
        </button>
      ) : null}
    </div>
  );
}

const Legend = memo(function Legend({
  legend,
  slots,
  lit,
  accent,
  onChooseShell,
}: {
  legend: MappingLegend;
  slots: LegendSlot[];
  lit: string;
  accent: string;
  onChooseShell?: () => void;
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
          onFix={onChooseShell}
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
