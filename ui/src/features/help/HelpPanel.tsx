// The "Help" button and its dialog with the embedded support chat. The frame is sandboxed and
// sent no referrer; it is created on the first opening and kept afterwards. It can never reach
// the backend: the native host exists only in the top frame's script world and checks a secret
// the frame cannot see, and the dev host's token lives in the top page's fragment.

import { memo, useCallback, useEffect, useRef, useState } from "react";

import type { BackendBridge } from "../../bridge";
import { type SupportConfig, SUPPORT_CONFIG } from "../../lib/config";
import { logger } from "../../lib/logger";
import {
  canEmbedSupport,
  contactLink,
  isCloseMessage,
  supportOrigin,
  supportPageUrl,
} from "./helpConfig";

export interface HelpPanelProps {
  bridge: BackendBridge;
  config?: SupportConfig;
  /** The page's own origin; the support page is embedded only from another one. */
  pageOrigin?: string;
}

export const FRAME_SANDBOX = "allow-scripts allow-same-origin allow-forms allow-popups";

export const HelpPanel = memo(function HelpPanel({
  bridge,
  config = SUPPORT_CONFIG,
  pageOrigin = window.location.origin,
}: HelpPanelProps) {
  const [open, setOpen] = useState(false);
  const [frameCreated, setFrameCreated] = useState(false);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const frameRef = useRef<HTMLIFrameElement>(null);
  const address = supportPageUrl(config);
  const origin = supportOrigin(config);
  const embed = canEmbedSupport(config, pageOrigin);
  const contact = contactLink(config);

  const close = useCallback(() => {
    setOpen(false);
    buttonRef.current?.focus();
  }, []);

  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") close();
    };
    const onMessage = (event: MessageEvent) => {
      if (isCloseMessage(event, origin, frameRef.current?.contentWindow ?? null)) close();
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("message", onMessage);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("message", onMessage);
    };
  }, [open, origin, close]);

  const openInBrowser = (url: string) => (event: React.MouseEvent) => {
    event.preventDefault();
    bridge.openExternal(url).catch((error: unknown) => logger.error("Failed to open URL:", error));
  };

  return (
    <>
      <button
        ref={buttonRef}
        type="button"
        className="help-button"
        data-testid="help-button"
        onClick={() => {
          setFrameCreated(true);
          setOpen(true);
        }}
      >
        Help
      </button>
      <div
        role="dialog"
        aria-modal="true"
        aria-label="Help"
        className="help-dialog"
        hidden={!open}
        data-testid="help-dialog"
      >
        <div className="help-header">
          <h2>Help</h2>
          <button type="button" className="help-close" aria-label="Close help" onClick={close}>
            ×
          </button>
        </div>
        <div className={`help-frame-box${contact ? " with-contact" : ""}`}>
          {frameCreated && embed ? (
            <iframe
              ref={frameRef}
              title="Support chat"
              src={address}
              sandbox={FRAME_SANDBOX}
              referrerPolicy="no-referrer"
              allow=""
            />
          ) : null}
        </div>
        <div className="help-links">
          <a href={address} onClick={openInBrowser(address)} rel="noreferrer">
            Not loading? Open help in a new tab
          </a>
          {contact ? (
            <a href={contact} onClick={openInBrowser(contact)} rel="noreferrer">
              Contact support directly
            </a>
          ) : null}
        </div>
      </div>
    </>
  );
});
