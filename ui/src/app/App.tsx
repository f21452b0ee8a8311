// The page's frame: title bar, sidebar, main pane and status bar, themed by the shown profile.
// This is where the features meet: AppProviders holds the page's state, the hooks beside this
// file turn it into what the frame shows, and each feature reads the rest itself.

// The frame's sheet loads before the features' own, in the order they are imported here.
import "./App.css";

import { useCallback, useMemo, useState, useSyncExternalStore } from "react";

import type { BackendBridge } from "../bridge";
import { GearIcon, ProductMark } from "../components/icons";
import { ActiveWindowCard } from "../features/window-context";
import { ControllerCard, ControllerView, ProfileSwitcher } from "../features/controller";
import { MappingToggle, detectedShell, useEngine } from "../features/engine";
import { HelpPanel } from "../features/help";
import { SettingsDialog, type SettingsSection } from "../features/settings";
import { AdapterSection, adapterModeFor } from "../features/adapters";
import { ControllerSetupWizard } from "../features/setup";
import {
  type DictationUsageEvent,
  DictationOverlay,
  SpeechModelSection,
  VoiceInputCard,
  capabilityOf,
} from "../features/dictation";
import { AiEnhancementCard, AiSettingsSection, keyStatusOf } from "../features/enhancement";
import { accentHex, textOn } from "../lib/color";
import {
  useBridge,
  useControllerSource,
  useControllerValue,
  usePlatform,
} from "../lib/pageContext";
import { profileInfo } from "../lib/profiles";
import { VERSION_LABEL } from "../lib/version";
import { AppProviders, usePageModels } from "./AppProviders";
import { FirstRunHint } from "./FirstRunHint";
import { themeStyle } from "./theme";
import { useControllerRequests } from "./useControllerRequests";
import { useProfileChoice } from "./useProfileChoice";
import { useSetupWizard } from "./useSetupWizard";
import { useUsageCounting } from "./useUsageCounting";
import { useVoiceInput } from "./useVoiceInput";

export function App({ bridge }: { bridge: BackendBridge }) {
  return (
    <AppProviders bridge={bridge}>
      <Frame />
    </AppProviders>
  );
}

function Frame() {
  const bridge = useBridge();
  const platform = usePlatform();
  const controllerPoll = useControllerSource();
  // The frame shows only these of the controller record; the card and the view read the rest.
  const connected = useControllerValue((state) => state.connected);
  const controllerName = useControllerValue((state) => state.name);
  const { control: engine, state: engineState } = useEngine();
  const { usage, adapters } = usePageModels();
  const adapterState = useSyncExternalStore(adapters.subscribe, adapters.getSnapshot);
  const choice = useProfileChoice();
  const { profile } = choice;
  const wizard = useSetupWizard();
  const requests = useControllerRequests();
  useUsageCounting(usage);

  // Where the settings dialog is open: at its top, at a named section, or not at all.
  const [settingsAt, setSettingsAt] = useState<"top" | SettingsSection | null>(null);
  const countDictation = useCallback(
    (event: DictationUsageEvent) => void usage.count(event),
    [usage],
  );
  const voice = useVoiceInput(bridge, profile, controllerPoll, engineState.enabled, {
    count: countDictation,
  });

  const toggleMapping = useCallback(() => void engine.toggleEnabled(), [engine]);
  const closeSettings = useCallback(() => setSettingsAt(null), []);
  const openSettings = useCallback(() => setSettingsAt("top"), []);
  const openModelSettings = useCallback(() => setSettingsAt("dictation"), []);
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
            onSelect={choice.choose}
            openRequests={requests.openRequests}
            automatic={choice.automatic}
            onAutomatic={choice.chooseAutomatic}
            controllerNav={requests.menuNav}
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
            <ControllerCard onSetupHelp={wizard.open} />
            <ActiveWindowCard />
            <VoiceInputCard
              speech={voice.speech}
              active={voice.gesture.active}
              locked={voice.gesture.locked}
              enhancement={voice.enhancement}
              onRequestPermission={() => void voice.capture.requestPermission()}
              platform={platform.name}
              paused={!engineState.enabled}
              models={voice.speechModels}
              onOpenModelSettings={openModelSettings}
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
            terminalVariant={engineState.terminalVariant}
            adapterMode={adapterModeFor(
              adapterState.statuses,
              profile,
              engineState.activeAdapterMode,
            )}
            accent={accent}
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
          <span className={`status-dot${connected ? " on" : ""}`} aria-hidden="true" />
          <span>{connected ? controllerName : "No controller"}</span>
        </span>
        <span className="status-right">
          {voice.enhancement.isProcessing ? <span className="muted">Processing...</span> : null}
          <span className="muted" data-testid="platform" hidden>
            {platform.name}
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
              savedVariant={engineState.savedTerminalVariant}
              detectedVariant={detectedShell(engineState)}
              onTerminalVariant={(variant) => void engine.setTerminalVariant(variant)}
            />
          }
          dictationSection={<SpeechModelSection catalogue={voice.models} bridge={bridge} />}
          aiSection={<AiSettingsSection settings={voice.settings} bridge={bridge} />}
        />
      )}
      {wizard.isOpen && (
        <ControllerSetupWizard
          bridge={bridge}
          platform={platform.known ? platform.name : null}
          onSkip={wizard.skip}
          onCheck={wizard.check}
        />
      )}
    </div>
  );
}
