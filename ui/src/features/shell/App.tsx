// The page's frame: title bar, sidebar, main pane and status bar, themed by the selected
// profile. It owns the shell state: the selected profile, the two polls, the platform name and
// the profile menu's open requests from the controller.

import {
  type CSSProperties,
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
} from "react";

import {
  type BackendBridge,
  type ControllerState,
  INITIAL_CONTROLLER_STATE,
  INITIAL_WINDOW_CONTEXT,
  type PlatformName,
  type ProfileId,
  SettingsStore,
  type WindowContext,
} from "../../bridge";
import { GearIcon, ProductMark } from "../../components/icons";
import { accentHex, textOn } from "../../lib/color";
import { normalizePlatform } from "../../lib/platform";
import { Poller } from "../../lib/poller";
import { profileInfo, profileTheme } from "../../lib/profiles";
import { VERSION_LABEL } from "../../lib/version";
import { ControllerCard, ControllerView, ProfileSwitcher, scanActionEvents } from "../controller";
import { type DictationUsageEvent, DictationOverlay, VoiceInputCard } from "../dictation";
import { AiEnhancementCard, AiSettingsSection, useVoiceInput } from "../enhancement";
import { EngineControl, MappingToggle } from "../engine";
import { HelpPanel } from "../help";
import { ActiveWindowCard } from "../window-context";
import { AdapterSection, ToolAdapterModel } from "../adapters";
import { SettingsDialog } from "../settings";
import { ControllerSetupWizard } from "../setup";
import { UsageCounters, isCountableAction } from "../usage";

export const WIZARD_DELAY_MS = 1500;

export const CONTROLLER_POLL_MS = 16;
/** The controller poll rests after this long without a change, until "controller:changed". */
export const CONTROLLER_IDLE_MS = 1000;
export const WINDOW_POLL_MS = 500;

export function createControllerPoll(bridge: BackendBridge): Poller<ControllerState> {
  return new Poller<ControllerState>(bridge, {
    command: "get_controller_state",
    intervalMs: CONTROLLER_POLL_MS,
    initial: INITIAL_CONTROLLER_STATE,
    failureMessage: "Failed to get controller state:",
    idleAfterMs: CONTROLLER_IDLE_MS,
    wakeEvent: "controller:changed",
  });
}

export function createWindowPoll(bridge: BackendBridge): Poller<WindowContext> {
  return new Poller<WindowContext>(bridge, {
    command: "get_window_context",
    intervalMs: WINDOW_POLL_MS,
    initial: INITIAL_WINDOW_CONTEXT,
    failureMessage: "Failed to get window context:",
  });
}

function themeStyle(profile: ProfileId): CSSProperties {
  const info = profileInfo(profile);
  const theme = profileTheme(profile);
  return {
    "--accent": info.accent,
    "--accent-2": info.accent2 ?? info.accent,
    "--window-from": theme.windowFrom,
    "--window-to": theme.windowTo,
    "--title-from": theme.titleFrom,
    "--title-to": theme.titleTo,
    "--sidebar-from": theme.sidebarFrom,
    "--sidebar-to": theme.sidebarTo,
    "--card-from": theme.cardFrom,
    "--card-to": theme.cardTo,
  } as CSSProperties;
}

export function App({ bridge }: { bridge: BackendBridge }) {
  const [controllerPoll] = useState(() => createControllerPoll(bridge));
  const [windowPoll] = useState(() => createWindowPoll(bridge));
  const [engine] = useState(() => new EngineControl(bridge));
  const [platform, setPlatform] = useState<PlatformName>("unknown");
  const [platformKnown, setPlatformKnown] = useState(false);
  const [usage] = useState(() => new UsageCounters(new SettingsStore(bridge)));
  const [adapters] = useState(
    () => new ToolAdapterModel(bridge, (event) => void usage.count(event)),
  );
  const [profile, setProfile] = useState<ProfileId>("claude");
  const [openRequests, setOpenRequests] = useState(0);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [wizardOpen, setWizardOpen] = useState(false);
  const [wizardDismissed, setWizardDismissed] = useState(false);

  const controller = useSyncExternalStore(controllerPoll.subscribe, controllerPoll.getSnapshot);
  const windowContext = useSyncExternalStore(windowPoll.subscribe, windowPoll.getSnapshot);
  const engineState = useSyncExternalStore(engine.subscribe, engine.getSnapshot);
  const countDictation = useCallback(
    (event: DictationUsageEvent) => void usage.count(event),
    [usage],
  );
  const voice = useVoiceInput(bridge, profile, controllerPoll, engineState.enabled, {
    count: countDictation,
  });

  useEffect(() => {
    controllerPoll.start();
    windowPoll.start();
    return () => {
      controllerPoll.stop();
      windowPoll.stop();
    };
  }, [controllerPoll, windowPoll]);

  useEffect(() => {
    let live = true;
    bridge
      .platform()
      .then(
        (name) => live && setPlatform(normalizePlatform(name)),
        () => live && setPlatform("unknown"),
      )
      .finally(() => live && setPlatformKnown(true));
    void engine.load();
    return () => {
      live = false;
    };
  }, [bridge, engine]);

  // Usage counting starts once the statistics switch is read; the adapter statuses are read
  // once per page.
  useEffect(() => {
    void usage.load().then(() => usage.count("app_open"));
    void adapters.refresh();
    return () => adapters.dispose();
  }, [usage, adapters]);

  // Connections count from the moment the statistics switch is known, so a controller that is
  // already connected when the page loads counts once.
  const usageReady = useSyncExternalStore(usage.subscribe, usage.isLoaded);
  const wasConnected = useRef(false);
  useEffect(() => {
    if (!usageReady) return;
    if (controller.connected && !wasConnected.current) void usage.count("controller_connected");
    wasConnected.current = controller.connected;
  }, [controller.connected, usage, usageReady]);

  // A poll that finds a controller closes the setup wizard.
  useEffect(
    () =>
      controllerPoll.subscribe(() => {
        if (controllerPoll.getSnapshot().connected) setWizardOpen(false);
      }),
    [controllerPoll],
  );

  // Without a controller the setup wizard opens after a short wait, unless skipped in this run.
  useEffect(() => {
    if (controller.connected || wizardDismissed || wizardOpen) return;
    const timer = setTimeout(() => setWizardOpen(true), WIZARD_DELAY_MS);
    return () => clearTimeout(timer);
  }, [controller.connected, wizardDismissed, wizardOpen]);

  // The backend's profile follows the page's selection: at start and on every change.
  useEffect(() => {
    void engine.setActiveProfile(profile);
  }, [engine, profile]);

  // Profile-picker requests from the controller's action log, each event handled once.
  const lastHandled = useRef(0);
  useEffect(() => {
    const previous = lastHandled.current;
    const scan = scanActionEvents(previous, controller.action_events);
    lastHandled.current = scan.lastHandled;
    if (usage.isEnabled()) {
      controller.action_events
        .filter((event) => event.sequence > previous && isCountableAction(event))
        .sort((a, b) => a.sequence - b.sequence)
        .forEach((event) => void usage.count("controller_action", event));
    }
    if (scan.requests > 0) setOpenRequests((count) => count + scan.requests);
  }, [controller.action_events, usage]);

  const toggleMapping = useCallback(() => void engine.toggleEnabled(), [engine]);
  const openWizard = useCallback(() => setWizardOpen(true), []);
  const closeSettings = useCallback(() => setSettingsOpen(false), []);
  const skipWizard = useCallback(() => {
    setWizardOpen(false);
    setWizardDismissed(true);
  }, []);
  const checkConnection = useCallback(() => void controllerPoll.pollOnce(), [controllerPoll]);
  const info = profileInfo(profile);
  const accent = accentHex(info.accent);
  const style = useMemo(() => themeStyle(profile), [profile]);

  return (
    <div className={`app profile-${profile}`} style={style} data-profile={profile}>
      <header className="titlebar">
        <div className="brand">
          <ProductMark size={28} />
          <span className="brand-name">Thumbdeck</span>
        </div>
        <div className="titlebar-actions">
          <MappingToggle enabled={engineState.enabled} onToggle={toggleMapping} />
          <ProfileSwitcher selected={profile} onSelect={setProfile} openRequests={openRequests} />
          <button
            type="button"
            className="icon-button"
            aria-label="Settings"
            title="Settings"
            onClick={() => setSettingsOpen(true)}
          >
            <GearIcon size={18} />
          </button>
        </div>
      </header>
      <div className="body">
        <aside className="sidebar">
          <div className="sidebar-cards">
            <ControllerCard state={controller} onSetupHelp={openWizard} />
            <ActiveWindowCard context={windowContext} platform={platform} bridge={bridge} />
            <VoiceInputCard
              speech={voice.speech}
              active={voice.gesture.active}
              locked={voice.gesture.locked}
              enhancement={voice.enhancement}
              onRequestPermission={() => void voice.capture.requestPermission()}
            />
            <AiEnhancementCard
              configured={voice.configured}
              model={voice.ai.record.model}
              onConfigure={() => setSettingsOpen(true)}
            />
          </div>
          <dl className="sidebar-facts">
            <div>
              <dt>Profile</dt>
              <dd className="mono-chip" data-testid="profile-id">
                {profile}
              </dd>
            </div>
            <div>
              <dt>Input mode</dt>
              <dd className="accent">Local</dd>
            </div>
          </dl>
        </aside>
        <main className="main-pane">
          <ControllerView
            profile={profile}
            state={controller}
            terminalVariant={engineState.terminalVariant}
            adapterMode={engineState.activeAdapterMode}
            accent={accent}
            platform={platform}
            dictationLocked={voice.gesture.locked}
          />
          <DictationOverlay
            speech={voice.speech}
            active={voice.gesture.active}
            locked={voice.gesture.locked}
            accent={accent}
            textColor={textOn(accent)}
          />
        </main>
      </div>
      <footer className="statusbar">
        <span className="status-left" data-testid="status-controller">
          <span className={`status-dot${controller.connected ? " on" : ""}`} aria-hidden="true" />
          <span>{controller.connected ? controller.name : "No controller"}</span>
        </span>
        <span className="status-right">
          {voice.enhancement.isProcessing ? <span className="muted">Processing...</span> : null}
          <span className="muted" data-testid="platform" hidden>
            {platform}
          </span>
          <span data-testid="version">{VERSION_LABEL}</span>
        </span>
      </footer>
      <HelpPanel bridge={bridge} />
      {settingsOpen && (
        <SettingsDialog
          onClose={closeSettings}
          usage={usage}
          adapters={
            <AdapterSection
              model={adapters}
              terminalVariant={engineState.terminalVariant}
              onTerminalVariant={(variant) => void engine.setTerminalVariant(variant)}
            />
          }
          aiSection={<AiSettingsSection settings={voice.settings} bridge={bridge} />}
        />
      )}
      {wizardOpen && (
        <ControllerSetupWizard
          bridge={bridge}
          platform={platformKnown ? platform : null}
          onSkip={skipWizard}
          onCheck={checkConnection}
        />
      )}
    </div>
  );
}
