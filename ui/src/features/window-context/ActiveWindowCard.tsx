import { memo } from "react";

import {
  AppWindowGlyph,
  BellAlertIcon,
  ChatIcon,
  CodeGlyph,
  DesignMark,
  FileIcon,
  GlobeIcon,
  MonitorIcon,
  TerminalGlyph,
} from "../../components/icons";
import { logger } from "../../lib/logger";
import { useBridge, usePlatform, useWindowContext } from "../../lib/pageContext";
import {
  type AppGlyph,
  SCREEN_RECORDING_SETTINGS,
  appGlyph,
  displayTitle,
  fileBadge,
  needsScreenRecordingNotice,
} from "./windowContext";

const GLYPHS: Record<AppGlyph, typeof CodeGlyph> = {
  code: CodeGlyph,
  terminal: TerminalGlyph,
  globe: GlobeIcon,
  chat: ChatIcon,
  design: DesignMark,
  window: AppWindowGlyph,
};

/** The sidebar's card for the focused window, fed by the window poll. */
export const ActiveWindowCard = memo(function ActiveWindowCard() {
  const context = useWindowContext();
  const platform = usePlatform().name;
  const bridge = useBridge();
  const Glyph = GLYPHS[appGlyph(context.app_id)];
  const badge = fileBadge(context.file_extension);
  const openSettings = () => {
    bridge
      .openExternal(SCREEN_RECORDING_SETTINGS)
      .catch((error: unknown) => logger.error("Failed to open settings:", error));
  };
  return (
    <section
      className="card glass window-card"
      aria-label="Active Window"
      data-testid="window-card"
    >
      <div className="card-head">
        <MonitorIcon size={18} className="accent" />
        <div className="card-title">Active Window</div>
      </div>
      {needsScreenRecordingNotice(platform, context.app_name, context.window_title) ? (
        <button type="button" className="notice" onClick={openSettings}>
          <BellAlertIcon size={16} />
          <span className="notice-text">
            <strong>Screen Recording permission needed</strong>
            <span>Enable to see window titles and current files</span>
          </span>
          <span className="notice-action">Open Settings</span>
        </button>
      ) : null}
      <div className="app-row">
        <Glyph size={18} data-glyph={appGlyph(context.app_id)} />
        <strong className="truncate" data-testid="app-name">
          {context.app_name}
        </strong>
      </div>
      {context.reason ? (
        <div className="muted wrap-anywhere" data-testid="window-reason">
          {context.reason}
        </div>
      ) : null}
      {context.detected ? (
        <div className="detected truncate" title="Detected in this window" data-testid="detected">
          {context.detected}
        </div>
      ) : null}
      {context.window_title !== "" ? (
        <div
          className="window-title wrap-anywhere"
          title={context.window_title}
          data-testid="window-title"
        >
          {displayTitle(context.window_title)}
        </div>
      ) : null}
      {context.file_name ? (
        <div className="file-box">
          <FileIcon
            size={14}
            style={{ color: badge ? `rgb(${badge.rgb})` : undefined }}
            className={badge ? undefined : "muted"}
          />
          <span className="mono truncate selectable" title={context.file_name}>
            {context.file_name}
          </span>
          {badge ? (
            <span
              className="file-badge"
              style={{
                color: `rgb(${badge.rgb})`,
                background: `rgb(${badge.rgb} / 0.15)`.replace(/,/g, " "),
                borderColor: `rgb(${badge.rgb} / 0.35)`.replace(/,/g, " "),
              }}
            >
              {badge.label}
            </span>
          ) : null}
        </div>
      ) : null}
      <div className="app-id">
        <span className="muted">App ID:</span>
        <code className="mono-chip">{context.app_id}</code>
      </div>
    </section>
  );
});
