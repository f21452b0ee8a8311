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
import {
  ControllerCard,
  ControllerView,
  type MenuNav,
  ProfileSwitcher,
  menuActionFrom,
  scanActionEvents,
} from "../controller";
import {
  type DictationUsageEvent,
  DictationOverlay,
  VoiceInputCard,
  capabilityOf,
} from "../dictation";
import { AiEnhancementCard, AiSettingsSection, keyStatusOf, useVoiceInput } from "../enhancement";
import { EngineControl, MappingToggle } from "../engine";
import { HelpPanel } from "../help";
import { ActiveWindowCard } from "../window-context";
import { AdapterSection, ToolAdapterModel, adapterModeFor } from "../adapters";
import { SettingsDialog, type SettingsSection } from "../settings";
import { ControllerSetupWizard } from "../setup";
import { UsageCounters, isCountableAction } from "../usage";
import { FirstRunHint } from "./FirstRunHint";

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
  const [chosenProfile, setProfile] = useState<ProfileId>("claude");
  const [openRequests, setOpenRequests] = useState(0);
  // Where the settings dialog is open: at its top, at a named section, or not at all.
  const [settingsAt, setSettingsAt] = useState<"top" | SettingsSection | null>(null);
  const [wizardOpen, setWizardOpen] = useState(false);
  const [wizardDismissed, setWizardDismissed] = useState(false);

  const controller = useSyncExternalStore(controllerPoll.subscribe, controllerPoll.getSnapshot);
  const windowContext = useSyncExternalStore(windowPoll.subscribe, windowPoll.getSnapshot);
  const engineState = useSyncExternalStore(engine.subscribe, engine.getSnapshot);
  // While the profile follows the focused terminal (Automatic) the page shows the backend's.
  const automatic = engineState.isReady && engineState.automaticProfile;
  const profile = automatic ? engineState.activeProfile : chosenProfile;
  const adapterState = useSyncExternalStore(adapters.subscribe, adapters.getSnapshot);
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
    // Snapshots the backend sends when the profile follows the focused terminal.
    let stopFollowing: (() => void) | undefined;
    void engine.follow().then((stop) => (live ? (stopFollowing = stop) : stop()));
    return () => {
      live = false;
      stopFollowing?.();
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

  // The backend's profile follows the page's selection: at start and on every change, unless
  // it follows the focused terminal (Automatic).
  useEffect(() => {
    if (!engineState.isReady || engineState.automaticProfile) return;
    void engine.setActiveProfile(chosenProfile);
  }, [engine, chosenProfile, engineState.isReady, engineState.automaticProfile]);
  // A profile chosen by hand pins it, also when it is the one already shown.
  const chooseProfile = useCallback(
    (chosen: ProfileId) => {
      setProfile(chosen);
      if (automatic) void engine.setActiveProfile(chosen);
    },
    [engine, automatic],
  );
  const chooseAutomatic = useCallback(() => void engine.setAutomaticProfile(true), [engine]);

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

  // Presses that drive an open profile menu. When this window is the frontmost one the engine's
  // own keys (arrows, Return, Escape) already reach the menu, so the page leaves them to it.
  const [menuNav, setMenuNav] = useState<MenuNav | null>(null);
  const previousButtons = useRef<Record<string, boolean>>({});
  const frontmostIsSelf = /thumbdeck/i.test(windowContext.app_name);
  useEffect(() => {
    const action = menuActionFrom(previousButtons.current, controller.buttons);
    previousButtons.current = controller.buttons;
    if (action && !frontmostIsSelf) {
      setMenuNav((last) => ({ sequence: (last?.sequence ?? 0) + 1, action }));
    }
  }, [controller.buttons, frontmostIsSelf]);

  const toggleMapping = useCallback(() => void engine.toggleEnabled(), [engine]);
  const openWizard = useCallback(() => setWizardOpen(true), []);
  const closeSettings = useCallback(() => setSettingsAt(null), []);
  const openSettings = useCallback(() => setSettingsAt("top"), []);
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
          <ProfileSwitcher
            selected={profile}
            onSelect={chooseProfile}
            openRequests={openRequests}
            automatic={automatic}
            onAutomatic={chooseAutomatic}
            controllerNav={menuNav}
          />
          <button
            type="button"
            className="icon-button"
            aria-label="Settings"
            title="Settings"
            onClick={openSettings}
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
              platform={platform}
              paused={!engineState.enabled}
            />
            <AiEnhancementCard
              configured={voice.configured}
              keyStatus={keyStatusOf(voice.ai)}
              model={voice.ai.record.model}
              onConfigure={() => setSettingsAt("ai")}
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
          <DictationOverlay
            speech={voice.speech}
            active={voice.gesture.active}
            locked={voice.gesture.locked}
            accent={accent}
            textColor={textOn(accent)}
          />
          <FirstRunHint onOpenSettings={openSettings} />
          <ControllerView
            profile={profile}
            state={controller}
            terminalVariant={engineState.terminalVariant}
            adapterMode={adapterModeFor(
              adapterState.statuses,
              profile,
              engineState.activeAdapterMode,
            )}
            accent={accent}
            platform={platform}
            dictationLocked={voice.gesture.locked}
            paused={!engineState.enabled}
            onResume={toggleMapping}
            dictationUnavailable={
              !engineState.enabled
                ? "Mapping is paused"
                : capabilityOf(voice.speech) === "unsupported"
                  ? "Dictation is unavailable"
                  : null
            }
            onChooseShell={openSettings}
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
      {settingsAt !== null && (
        <SettingsDialog
          onClose={closeSettings}
          usage={usage}
          bridge={bridge}
          initialSection={settingsAt === "top" ? undefined : settingsAt}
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
