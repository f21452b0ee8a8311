import { type CSSProperties, memo } from "react";

import { MicIcon } from "../../components/icons";
import { lighten, textOn } from "../../lib/color";
import type { LegendEntry } from "./legend";
import { type ButtonPlacement, keyCapLabel } from "./legendLayout";

export interface LegendChipProps {
  entry: LegendEntry;
  placement: ButtonPlacement;
  slot: number;
  active: boolean;
  /** The accent's six-digit hex value. */
  accent: string;
  /** Opens where the missing shell choice is made, for entries waiting on it. */
  onFix?: () => void;
}

/** The reason that a setting fixes: the Terminal profile without a chosen shell. */
export const SHELL_REASON = "Select a Terminal shell first";

/** One legend chip, centred on its slot; re-renders only when its own inputs change. */
export const LegendChip = memo(function LegendChip({
  entry,
  placement,
  slot,
  active,
  accent,
  onFix,
}: LegendChipProps) {
  const unavailable = entry.available === false;
  const side = placement.position;
  // The active look (the key cap's fill, the chip's ring, glow and fill) sits in layers of
  // its own that only fade in and out, so a press repaints nothing: the colours are set
  // here once per accent, and the state switches one class.
  const highlight = {
    "--chip-accent": accent,
    "--chip-fill": `${accent}1f`,
    "--chip-glow": `${accent}55`,
    "--keycap-text": textOn(accent),
  } as CSSProperties;
  const twoNames = placement.ps !== placement.xbox;
  return (
    <div
      className={`legend-row legend-${side}`}
      style={{ top: `${slot}%` }}
      data-testid={`legend-${entry.id}`}
      data-active={active ? "true" : undefined}
      data-available={unavailable ? "false" : undefined}
    >
      <div
        className={`legend-chip${unavailable ? " unavailable" : ""}${active ? " active" : ""}`}
        data-control={entry.id}
        style={highlight}
        title={entry.unavailableReason}
      >
        <kbd className="keycap" aria-label={keyCapLabel(placement)}>
          <span>{placement.ps}</span>
          {twoNames ? (
            <>
              <span className="keycap-sep">{"\u00a0/\u00a0"}</span>
              <span>{placement.xbox}</span>
            </>
          ) : null}
        </kbd>
        <div className="legend-text">
          <div className="legend-primary-row">
            {placement.showMic ? (
              <MicIcon size={12} className={`legend-mic${active ? " pulsing" : ""}`} />
            ) : null}
            <span
              className="legend-primary"
              style={active && !unavailable ? { color: lighten(accent, 0.5) } : undefined}
            >
              {entry.primary}
            </span>
            {entry.modifier ? <span className="badge">{entry.modifier}</span> : null}
            {unavailable ? <span className="badge badge-na">N/A</span> : null}
          </div>
          {entry.secondary ? <div className="legend-secondary">{entry.secondary}</div> : null}
          {unavailable && entry.unavailableReason ? (
            entry.unavailableReason === SHELL_REASON && onFix ? (
              <button
                type="button"
                className="legend-reason legend-fix"
                data-testid={`legend-fix-${entry.id}`}
                onClick={onFix}
              >
                {entry.unavailableReason}
              </button>
            ) : (
              <div className="legend-reason">{entry.unavailableReason}</div>
            )
          ) : null}
        </div>
      </div>
    </div>
  );
});
