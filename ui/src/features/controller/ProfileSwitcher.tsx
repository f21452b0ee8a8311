// The title bar's profile pill and its menu. With `onAutomatic` the menu starts with
// "Automatic" (the profile follows the focused terminal) and the pill reads "Auto · <profile>"
// while it is chosen; choosing a profile by hand pins it. The menu lies on a full-window layer (a child of
// the body, so no ancestor's filter or stacking context can confine it); a click on
// the layer outside the menu closes it. Opening places it 8 px below the pill with their right
// edges aligned (at least 8 px from the window's right edge) and focuses the first item.

import {
  type KeyboardEvent,
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
} from "react";

import type { ProfileId } from "../../bridge";
import { createPortal } from "react-dom";

import { ChevronDownIcon, MonitorIcon, ProfileIcon } from "../../components/icons";
import { PROFILES, profileInfo } from "../../lib/profiles";
import { pillLabel } from "./profilePicker";

export interface ProfileSwitcherProps {
  /** The profile in effect (while Automatic, the one detected). */
  selected: ProfileId;
  onSelect: (profile: ProfileId) => void;
  /** Every change of this counter opens the menu on the next animation frame. */
  openRequests: number;
  /** Whether the profile follows the focused terminal. */
  automatic?: boolean;
  /** Chooses Automatic; without it the menu has no Automatic entry. */
  onAutomatic?: () => void;
  /** The controller's presses while the menu is open: each new sequence acts once. */
  controllerNav?: MenuNav | null;
}

/** D-pad up and down move, ✕ / A chooses, ○ / B closes. */
export interface MenuNav {
  sequence: number;
  action: "up" | "down" | "choose" | "close";
}

interface MenuPosition {
  top: number;
  right: number;
}

const GAP = 8;

/** The next item index for a navigation key, or null when the key is not one. */
export function nextMenuIndex(key: string, current: number, count: number): number | null {
  switch (key) {
    case "ArrowDown":
      return (current + 1) % count;
    case "ArrowUp":
      return (current - 1 + count) % count;
    case "Home":
      return 0;
    case "End":
      return count - 1;
    default:
      return null;
  }
}

export const ProfileSwitcher = memo(function ProfileSwitcher({
  selected,
  onSelect,
  openRequests,
  automatic = false,
  onAutomatic,
  controllerNav = null,
}: ProfileSwitcherProps) {
  const [position, setPosition] = useState<MenuPosition | null>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const itemRefs = useRef<(HTMLButtonElement | null)[]>([]);
  const open = position !== null;
  const info = profileInfo(selected);
  const label = pillLabel(info.label, automatic && onAutomatic !== undefined);
  // The profile items' refs follow the Automatic entry's.
  const first = onAutomatic ? 1 : 0;

  const measure = useCallback((): MenuPosition | null => {
    const button = buttonRef.current;
    if (!button) return null;
    const rect = button.getBoundingClientRect();
    return { top: rect.bottom + GAP, right: Math.max(GAP, window.innerWidth - rect.right) };
  }, []);

  const openMenu = useCallback(() => setPosition(measure()), [measure]);

  const close = useCallback(() => {
    setPosition(null);
    buttonRef.current?.focus();
  }, []);

  // Open requests from the controller: each change opens (or re-places) the menu.
  const seenRequests = useRef(openRequests);
  useEffect(() => {
    if (openRequests === seenRequests.current) return;
    seenRequests.current = openRequests;
    const frame = requestAnimationFrame(openMenu);
    return () => cancelAnimationFrame(frame);
  }, [openRequests, openMenu]);

  useEffect(() => {
    if (!open) return;
    const onResize = () => setPosition(measure());
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, [open, measure]);

  // Focus the first item whenever the menu opens.
  useLayoutEffect(() => {
    if (open) itemRefs.current[0]?.focus();
  }, [open]);

  // The controller drives an open menu as the keyboard does.
  const seenNav = useRef(controllerNav?.sequence ?? 0);
  useEffect(() => {
    if (!controllerNav || controllerNav.sequence === seenNav.current) return;
    seenNav.current = controllerNav.sequence;
    if (!open) return;
    const items = itemRefs.current.filter((item): item is HTMLButtonElement => item !== null);
    const current = Math.max(0, items.indexOf(document.activeElement as HTMLButtonElement));
    if (controllerNav.action === "close") close();
    else if (controllerNav.action === "choose") items[current]?.click();
    else
      items[
        nextMenuIndex(
          controllerNav.action === "up" ? "ArrowUp" : "ArrowDown",
          current,
          items.length,
        ) ?? 0
      ]?.focus();
  }, [controllerNav, open, close]);

  const onMenuKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === "Escape") {
      event.preventDefault();
      close();
      return;
    }
    const items = itemRefs.current.filter((item): item is HTMLButtonElement => item !== null);
    const current = items.indexOf(document.activeElement as HTMLButtonElement);
    const next = nextMenuIndex(event.key, current < 0 ? 0 : current, items.length);
    if (next === null) return;
    event.preventDefault();
    items[next]?.focus();
  };

  return (
    <>
      <button
        ref={buttonRef}
        type="button"
        className="pill profile-pill"
        style={{ color: info.accent }}
        aria-label={`Switch tool profile, current: ${label}`}
        aria-haspopup="menu"
        aria-expanded={open}
        title="Switch the active tool profile"
        data-testid="profile-switcher"
        onClick={() => (open ? close() : openMenu())}
      >
        <ProfileIcon profile={selected} size={16} />
        <span>{label}</span>
        <ChevronDownIcon size={14} className={`chevron${open ? " turned" : ""}`} />
      </button>
      {open
        ? createPortal(
            <div
              className="menu-layer"
              data-testid="profile-menu-layer"
              onMouseDown={(event) => {
                if (event.target === event.currentTarget) close();
              }}
            >
              <div
                role="menu"
                aria-label="Tool profiles"
                className="profile-menu"
                style={{ top: position.top, right: position.right }}
                onKeyDown={onMenuKey}
              >
                {onAutomatic ? (
                  <button
                    ref={(element) => {
                      itemRefs.current[0] = element;
                    }}
                    type="button"
                    role="menuitem"
                    className={`profile-item${automatic ? " selected" : ""}`}
                    style={
                      {
                        "--item-accent": info.accent,
                        borderLeftColor: automatic ? info.accent : undefined,
                      } as React.CSSProperties
                    }
                    data-profile="automatic"
                    onClick={() => {
                      onAutomatic();
                      close();
                    }}
                  >
                    <MonitorIcon size={20} style={{ color: info.accent }} />
                    <span className="profile-item-text">
                      <span className="profile-item-label" style={{ color: info.accent }}>
                        Automatic
                      </span>
                      <span className="profile-item-description">
                        Follows the tool in the focused terminal
                      </span>
                    </span>
                  </button>
                ) : null}
                {PROFILES.map((profile, index) => (
                  <button
                    key={profile.id}
                    ref={(element) => {
                      itemRefs.current[first + index] = element;
                    }}
                    type="button"
                    role="menuitem"
                    className={`profile-item${!automatic && profile.id === selected ? " selected" : ""}`}
                    style={
                      {
                        "--item-accent": profile.accent,
                        borderLeftColor:
                          !automatic && profile.id === selected ? profile.accent : undefined,
                      } as React.CSSProperties
                    }
                    data-profile={profile.id}
                    onClick={() => {
                      onSelect(profile.id);
                      close();
                    }}
                  >
                    <ProfileIcon profile={profile.id} size={20} style={{ color: profile.accent }} />
                    <span className="profile-item-text">
                      <span className="profile-item-label" style={{ color: profile.accent }}>
                        {profile.label}
                      </span>
                      <span className="profile-item-description">{profile.description}</span>
                    </span>
                  </button>
                ))}
              </div>
            </div>,
            document.body,
          )
        : null}
    </>
  );
});
