// The controller setup wizard: a full-window overlay that walks a user without a connected
// controller through the platform's setup, connecting, troubleshooting or choosing a controller.
// Every opening starts at Welcome with Bluetooth chosen and the permission boxes unmarked.

import { type ReactNode, useState } from "react";

import type { BackendBridge, PlatformName } from "../../bridge";
import {
  ArrowLeftIcon,
  GamepadIcon,
  MonitorIcon,
  ProductMark,
  RefreshIcon,
} from "../../components/icons";
import { logger } from "../../lib/logger";
import {
  BUYING_GUIDE_URL,
  CONTROLLER_OFFERS,
  type ConnectionMethod,
  DEEP_LINKS,
  ISSUE_TRACKER_URL,
  type WizardMove,
  type WizardStep,
  filledSegments,
  machineNoun,
  nextStep,
  platformLabel,
  troubleshootingTips,
} from "./wizardSteps";
import { InputPathBox } from "./InputPathBox";
import { InputPathSelect } from "./InputPathSelect";

export interface ControllerSetupWizardProps {
  /** `invoke` asks the backend for the input path on the Linux step; without it the step says nothing of it. */
  bridge: Pick<BackendBridge, "openExternal"> & Partial<Pick<BackendBridge, "invoke">>;
  /** null while the platform is still being asked for. */
  platform: PlatformName | null;
  onSkip: () => void;
  /** One controller poll at once. */
  onCheck: () => void;
}

/** Opens an address outside the page; when that fails, in a new page window instead. */
export function openAddress(bridge: Pick<BackendBridge, "openExternal">, url: string): void {
  bridge.openExternal(url).catch((error: unknown) => {
    logger.error("Failed to open URL:", error);
    window.open(url, "_blank", "noopener,noreferrer");
  });
}

export function ControllerSetupWizard({
  bridge,
  platform,
  onSkip,
  onCheck,
}: ControllerSetupWizardProps) {
  const [step, setStep] = useState<WizardStep>("welcome");
  const [method, setMethod] = useState<ConnectionMethod>("bluetooth");
  const move = (to: WizardMove) => setStep((current) => nextStep(current, to));
  const open = (url: string) => openAddress(bridge, url);

  if (platform === null) {
    return (
      <div className="wizard-overlay" data-testid="setup-wizard">
        <RefreshIcon size={28} className="spin" />
      </div>
    );
  }

  return (
    <div className="wizard-overlay" data-testid="setup-wizard" data-step={step}>
      <div className="wizard-card" role="dialog" aria-modal="true" aria-label="Controller Setup">
        <header className="wizard-header">
          <span className="wizard-badge">
            <GamepadIcon size={22} />
          </span>
          <div>
            <h2 className="wizard-title">Controller Setup</h2>
            <p className="wizard-subtitle">Let&apos;s get your controller connected</p>
          </div>
        </header>
        <div className="wizard-progress" aria-hidden="true">
          {filledSegments(step).map((filled, index) => (
            <span key={index} className={`wizard-segment${filled ? " filled" : ""}`} />
          ))}
        </div>
        <div className="wizard-body" key={step}>
          {step === "welcome" && <Welcome platform={platform} move={move} />}
          {step === "platform" && (
            <PlatformStep platform={platform} move={move} open={open} bridge={bridge} />
          )}
          {step === "connection" && (
            <Connection method={method} setMethod={setMethod} move={move} onCheck={onCheck} />
          )}
          {step === "troubleshooting" && (
            <Troubleshooting
              platform={platform}
              method={method}
              move={move}
              open={open}
              onCheck={onCheck}
            />
          )}
          {step === "buying" && <BuyingGuide move={move} open={open} />}
        </div>
        <footer className="wizard-footer">
          <button type="button" className="button-text" onClick={onSkip}>
            Skip setup
          </button>
          <button type="button" className="button-secondary" onClick={onCheck}>
            <RefreshIcon size={14} /> Check connection
          </button>
        </footer>
      </div>
    </div>
  );
}

type Move = (to: WizardMove) => void;

/**
 * One step: its head (title and back arrow) and its navigation row stay in place; only the
 * content between them scrolls when the window is small.
 */
function StepFrame({
  title,
  onBack,
  actions,
  testId,
  children,
}: {
  title?: string;
  onBack?: () => void;
  actions?: ReactNode;
  testId?: string;
  children: ReactNode;
}) {
  return (
    <div className="wizard-step" data-testid={testId}>
      {title !== undefined && <StepHead title={title} onBack={onBack} />}
      <div className="wizard-step-content">{children}</div>
      {actions !== undefined && <div className="wizard-step-actions">{actions}</div>}
    </div>
  );
}

function StepHead({ title, onBack }: { title: string; onBack?: () => void }) {
  return (
    <div className="step-head">
      {onBack && (
        <button type="button" className="icon-button" aria-label="Back" onClick={onBack}>
          <ArrowLeftIcon size={18} />
        </button>
      )}
      <h3 className="step-title">{title}</h3>
    </div>
  );
}

function Welcome({ platform, move }: { platform: PlatformName; move: Move }) {
  return (
    <StepFrame>
      <span className="platform-badge">
        <MonitorIcon size={14} /> {platformLabel(platform)} detected
      </span>
      <div className="welcome-mark">
        <ProductMark size={40} />
      </div>
      <h3 className="step-title center">Welcome to Thumbdeck</h3>
      <p className="step-text center">No controller detected. Let&apos;s get you set up.</p>
      <div className="choice-grid">
        <button type="button" className="choice" onClick={() => move("have-controller")}>
          <strong>I have a controller</strong>
          <span>Help me connect it to my {machineNoun(platform)}</span>
        </button>
        <button type="button" className="choice" onClick={() => move("need-controller")}>
          <strong>I need a controller</strong>
          <span>Show me recommended controllers with Hall Effect sticks</span>
        </button>
      </div>
      <div className="info-box">
        <strong>Supported Controllers</strong>
        <p>
          PlayStation (DualSense, DualShock 4), Xbox (Series X|S, Elite), Nintendo (Pro Controller),
          8BitDo (Ultimate, Pro 2), and any SDL2-compatible gamepad.
        </p>
      </div>
    </StepFrame>
  );
}

function PlatformStep({
  platform,
  move,
  open,
  bridge,
}: {
  platform: PlatformName;
  move: Move;
  open: (url: string) => void;
  bridge: Partial<Pick<BackendBridge, "invoke">>;
}) {
  const back = () => move("back");
  const next = (
    <button type="button" className="button-primary wide" onClick={() => move("continue")}>
      Continue
    </button>
  );
  if (platform === "macos") return <MacSetup back={back} next={next} open={open} />;
  if (platform === "linux") {
    return <LinuxSetup back={back} next={next} invoke={bridge.invoke} />;
  }
  return (
    <StepFrame title="Platform Setup" onBack={back} actions={next}>
      <p className="step-text">
        We couldn&apos;t detect your operating system. Most modern controllers should work via USB
        or Bluetooth.
      </p>
    </StepFrame>
  );
}

function LinuxSetup({
  back,
  next,
  invoke,
}: {
  back: () => void;
  next: ReactNode;
  invoke: BackendBridge["invoke"] | undefined;
}) {
  return (
    <StepFrame title="Linux Setup" onBack={back} actions={next} testId="linux-setup">
      <div className="guide-box">
        <strong>Controllers over USB or Bluetooth</strong>
        <p>
          Controllers work through SDL&apos;s controller database: PlayStation, Xbox, Nintendo and
          8BitDo pads are recognised without extra drivers. Pair a Bluetooth controller in your
          desktop&apos;s Bluetooth settings (or with bluetoothctl).
        </p>
      </div>
      {invoke && <InputPathBox invoke={invoke} />}
      {invoke && <InputPathSelect invoke={invoke} />}
      <div className="guide-box">
        <strong>Another program may hold the controller</strong>
        <p>
          A game launcher&apos;s input layer (such as Steam Input) can take the controller for
          itself. Close it, or turn its controller support off, while you use Thumbdeck.
        </p>
      </div>
      <div className="guide-box">
        <strong>No permissions to grant</strong>
        <p>
          Linux has no permission panes to open. If the controller still is not seen, check that
          your user may read the controller&apos;s device (your distribution&apos;s udev rules for
          game controllers).
        </p>
      </div>
    </StepFrame>
  );
}

function MacSetup({
  back,
  next,
  open,
}: {
  back: () => void;
  next: ReactNode;
  open: (url: string) => void;
}) {
  const [accessibilityDone, setAccessibilityDone] = useState(false);
  const [recordingDone, setRecordingDone] = useState(false);
  return (
    <StepFrame title="macOS Setup" onBack={back} actions={next}>
      <div className={`guide-box ${accessibilityDone ? "done" : "warn"}`}>
        <strong>
          Accessibility Permission <span className="tag">Required</span>
        </strong>
        <p>Needed to send keyboard and mouse inputs to other apps.</p>
        <p>Steps to enable:</p>
        <ol>
          <li>Open System Settings, Privacy &amp; Security</li>
          <li>Click Accessibility in the sidebar</li>
          <li>Click the + button and add Thumbdeck</li>
          <li>Toggle the switch to enable access</li>
        </ol>
        <div className="box-actions">
          <button
            type="button"
            className="button-secondary"
            onClick={() => open(DEEP_LINKS.accessibility)}
          >
            Open System Settings
          </button>
          <button
            type="button"
            className="button-secondary"
            onClick={() => setAccessibilityDone(true)}
          >
            I&apos;ve done this
          </button>
        </div>
      </div>
      <div className={`guide-box ${recordingDone ? "done" : "info"}`}>
        <strong>
          Screen Recording Permission <span className="tag">Recommended</span>
        </strong>
        <p>
          Enables window context tracking - see which app and file you&apos;re working in. This
          powers the AI dictation context feature.
        </p>
        <p>Steps to enable:</p>
        <ol>
          <li>Open System Settings, Privacy &amp; Security</li>
          <li>Click Screen Recording in the sidebar</li>
          <li>Click the + button and add Thumbdeck</li>
          <li>Toggle the switch to enable access</li>
          <li>Restart Thumbdeck for changes to take effect</li>
        </ol>
        <p className="note">
          <strong>Why?</strong> Without this permission, Thumbdeck can detect which app is active
          but cannot read window titles. Window titles are needed to detect the current file in
          VSCode/Cursor.
        </p>
        <div className="box-actions">
          <button
            type="button"
            className="button-secondary"
            onClick={() => open(DEEP_LINKS.screenRecording)}
          >
            Open Screen Recording Settings
          </button>
          <button type="button" className="button-secondary" onClick={() => setRecordingDone(true)}>
            I&apos;ve done this
          </button>
        </div>
      </div>
      <div className="guide-box">
        <strong>Bluetooth Controllers</strong>
        <p>
          macOS has native support for PlayStation and Xbox controllers. No additional drivers
          needed.
        </p>
        <button type="button" className="button-text" onClick={() => open(DEEP_LINKS.bluetooth)}>
          Open Bluetooth Settings
        </button>
      </div>
    </StepFrame>
  );
}

const METHODS: ReadonlyArray<{ id: ConnectionMethod; label: string; text: string }> = [
  { id: "bluetooth", label: "Bluetooth", text: "Wireless, no dongle needed" },
  { id: "usb", label: "USB Cable", text: "Wired, most reliable" },
  { id: "dongle", label: "2.4GHz Wireless", text: "USB dongle required" },
];

function Connection({
  method,
  setMethod,
  move,
  onCheck,
}: {
  method: ConnectionMethod;
  setMethod: (method: ConnectionMethod) => void;
  move: Move;
  onCheck: () => void;
}) {
  return (
    <StepFrame
      title="Connect Your Controller"
      onBack={() => move("back")}
      actions={
        <div className="box-actions">
          <button type="button" className="button-primary" onClick={onCheck}>
            Check Now
          </button>
          <button
            type="button"
            className="button-secondary"
            onClick={() => move("still-not-working")}
          >
            Still not working
          </button>
        </div>
      }
    >
      <p className="step-text">Select your connection method:</p>
      <div className="choice-grid three" role="radiogroup">
        {METHODS.map((option) => (
          <button
            key={option.id}
            type="button"
            role="radio"
            aria-checked={method === option.id}
            className={`choice${method === option.id ? " selected" : ""}`}
            onClick={() => setMethod(option.id)}
          >
            <strong>{option.label}</strong>
            <span>{option.text}</span>
          </button>
        ))}
      </div>
      <div className="info-box">
        {method === "bluetooth" && (
          <>
            <strong>Bluetooth Pairing Steps</strong>
            <ul>
              <li>
                <b>PlayStation:</b> Hold Share + PS button until light flashes
              </li>
              <li>
                <b>Xbox:</b> Hold the pair button on top until logo flashes
              </li>
              <li>
                <b>8BitDo:</b> Hold Start for 3 seconds in pairing mode
              </li>
              <li>Open your system&apos;s Bluetooth settings and select the controller</li>
            </ul>
          </>
        )}
        {method === "usb" && (
          <>
            <strong>USB Connection</strong>
            <p>
              Simply plug in your controller using a USB cable. Most controllers are recognized
              immediately. If not detected, try a different USB port or cable.
            </p>
          </>
        )}
        {method === "dongle" && (
          <>
            <strong>2.4GHz Wireless</strong>
            <p>
              Plug in the wireless USB dongle that came with your controller. Most 8BitDo and Xbox
              controllers offer a dongle mode, but availability and behavior depend on the model.
            </p>
          </>
        )}
      </div>
    </StepFrame>
  );
}

function Troubleshooting({
  platform,
  method,
  move,
  open,
  onCheck,
}: {
  platform: PlatformName;
  method: ConnectionMethod;
  move: Move;
  open: (url: string) => void;
  onCheck: () => void;
}) {
  return (
    <StepFrame
      title="Troubleshooting"
      onBack={() => move("back")}
      actions={
        <>
          <div className="info-box still-stuck">
            <strong>Still stuck?</strong>
            <div className="box-actions">
              <button
                type="button"
                className="button-secondary"
                onClick={() => open(ISSUE_TRACKER_URL)}
              >
                Report Issue
              </button>
              <button
                type="button"
                className="button-secondary"
                onClick={() => move("get-controller")}
              >
                Get a Compatible Controller
              </button>
            </div>
          </div>
          <div className="center">
            <button type="button" className="button-primary" onClick={onCheck}>
              Try Again
            </button>
          </div>
        </>
      }
    >
      <ol className="tips" data-testid="troubleshooting-tips">
        {troubleshootingTips(platform, method).map((tip) => (
          <li key={tip.title}>
            <strong>{tip.title}</strong>
            <span>{tip.text}</span>
          </li>
        ))}
      </ol>
    </StepFrame>
  );
}

function BuyingGuide({ move, open }: { move: Move; open: (url: string) => void }) {
  return (
    <StepFrame
      title="Recommended Controllers"
      onBack={() => move("back")}
      actions={
        <button
          type="button"
          className="button-secondary wide"
          onClick={() => open(BUYING_GUIDE_URL)}
        >
          View Full Buying Guide
        </button>
      }
    >
      <p className="step-text">
        For the best experience, we recommend controllers with Hall Effect sticks; they don&apos;t
        drift and last longer.
      </p>
      <div className="offers">
        {CONTROLLER_OFFERS.map((offer) => (
          <button
            key={offer.name}
            type="button"
            className={`offer${offer.badge ? " highlighted" : ""}`}
            onClick={() => open(`${BUYING_GUIDE_URL}${offer.anchor}`)}
          >
            <span className="offer-text">
              <strong>
                {offer.name} {offer.badge && <span className="tag">{offer.badge}</span>}
              </strong>
              <span className="offer-features">{offer.features.join(" • ")}</span>
            </span>
            <span className="offer-price">{offer.price}</span>
            <span className="offer-view">View</span>
          </button>
        ))}
      </div>
    </StepFrame>
  );
}
