// The interface's icons, drawn for this program on a 24-unit grid. Each takes a size in pixels
// and draws in the current text colour unless told otherwise.

import type { ReactNode, SVGProps } from "react";

import type { ProfileId } from "../bridge";

export interface IconProps extends Omit<SVGProps<SVGSVGElement>, "children"> {
  size?: number;
}

function Icon({ size = 16, children, ...rest }: IconProps & { children: ReactNode }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
      {...rest}
    >
      {children}
    </svg>
  );
}

/** The product mark: a thumb pad over a deck of two cards. */
export function ProductMark(props: IconProps) {
  return (
    <Icon {...props}>
      <rect x="3" y="7" width="18" height="12" rx="6" />
      <path d="M7.5 11v4M5.5 13h4" />
      <circle cx="16.5" cy="11.5" r="1" fill="currentColor" stroke="none" />
      <circle cx="18" cy="14.5" r="1" fill="currentColor" stroke="none" />
      <path d="M8 4h8" />
    </Icon>
  );
}

/** A twelve-ray burst. */
export function ClaudeMark(props: IconProps) {
  const rays = Array.from({ length: 12 }, (_, i) => {
    const angle = (i * Math.PI) / 6;
    const inner = i % 2 === 0 ? 3 : 4.5;
    const outer = i % 2 === 0 ? 10 : 8;
    const x1 = 12 + Math.cos(angle) * inner;
    const y1 = 12 + Math.sin(angle) * inner;
    const x2 = 12 + Math.cos(angle) * outer;
    const y2 = 12 + Math.sin(angle) * outer;
    return `M${x1.toFixed(2)} ${y1.toFixed(2)}L${x2.toFixed(2)} ${y2.toFixed(2)}`;
  }).join("");
  return (
    <Icon {...props} strokeWidth={2.2}>
      <path d={rays} />
    </Icon>
  );
}

/** A four-point spark with concave sides, in the profile's two colours. */
export function GeminiMark(props: IconProps) {
  return (
    <Icon {...props} stroke="none">
      <defs>
        <linearGradient id="gemini-mark-fill" x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stopColor="#4285f4" />
          <stop offset="1" stopColor="#ea4335" />
        </linearGradient>
      </defs>
      <path
        d="M12 2C12.6 7.4 16.6 11.4 22 12C16.6 12.6 12.6 16.6 12 22C11.4 16.6 7.4 12.6 2 12C7.4 11.4 11.4 7.4 12 2Z"
        fill="url(#gemini-mark-fill)"
      />
    </Icon>
  );
}

/** A hexagonal ring around a short prompt stroke. */
export function CodexMark(props: IconProps) {
  return (
    <Icon {...props}>
      <path d="M12 2.5l8.2 4.75v9.5L12 21.5l-8.2-4.75v-9.5z" />
      <path d="M8.5 10l2.5 2-2.5 2M12.5 14.5h3" />
    </Icon>
  );
}

/** A prompt: chevron and underline. */
export function PromptGlyph(props: IconProps) {
  return (
    <Icon {...props}>
      <path d="M5 7l5 5-5 5M12 18h7" />
    </Icon>
  );
}

export function ProfileIcon({ profile, ...props }: IconProps & { profile: ProfileId }) {
  switch (profile) {
    case "gemini":
      return <GeminiMark {...props} />;
    case "codex":
      return <CodexMark {...props} />;
    case "terminal":
      return <PromptGlyph {...props} />;
    case "claude":
    default:
      return <ClaudeMark {...props} />;
  }
}

export const GearIcon = (props: IconProps) => (
  <Icon {...props}>
    <circle cx="12" cy="12" r="3.2" />
    <path
      strokeWidth={1.7}
      d="M9.53 4.39 9.75 1.74h4.5l.22 2.65 1.16.48 2.03-1.71 3.18 3.18-1.71 2.03.48 1.16 2.65.22v4.5l-2.65.22-.48 1.16 1.71 2.03-3.18 3.18-2.03-1.71-1.16.48-.22 2.65h-4.5l-.22-2.65-1.16-.48-2.03 1.71-3.18-3.18 1.71-2.03-.48-1.16-2.65-.22v-4.5l2.65-.22.48-1.16-1.71-2.03 3.18-3.18 2.03 1.71z"
    />
  </Icon>
);

export const PowerIcon = (props: IconProps) => (
  <Icon {...props}>
    <path d="M12 3v8" />
    <path d="M6.3 6.8a8 8 0 1 0 11.4 0" />
  </Icon>
);

export const ChevronDownIcon = (props: IconProps) => (
  <Icon {...props}>
    <path d="M6 9l6 6 6-6" />
  </Icon>
);

export const MonitorIcon = (props: IconProps) => (
  <Icon {...props}>
    <rect x="3" y="4" width="18" height="12" rx="2" />
    <path d="M8 20h8M12 16v4" />
  </Icon>
);

export const CodeGlyph = (props: IconProps) => (
  <Icon {...props}>
    <path d="M8 7l-5 5 5 5M16 7l5 5-5 5M14 4l-4 16" />
  </Icon>
);

export const TerminalGlyph = (props: IconProps) => (
  <Icon {...props}>
    <rect x="2.5" y="4" width="19" height="16" rx="2" />
    <path d="M6.5 9.5l3 2.5-3 2.5M11.5 15h5" />
  </Icon>
);

export const GlobeIcon = (props: IconProps) => (
  <Icon {...props}>
    <circle cx="12" cy="12" r="9" />
    <path d="M3 12h18M12 3c2.5 2.6 3.7 5.6 3.7 9s-1.2 6.4-3.7 9c-2.5-2.6-3.7-5.6-3.7-9S9.5 5.6 12 3z" />
  </Icon>
);

export const ChatIcon = (props: IconProps) => (
  <Icon {...props}>
    <path d="M4 5h16v11H9l-5 4z" />
  </Icon>
);

/** A design tool's mark: three stacked rounded blocks and a circle. */
export const DesignMark = (props: IconProps) => (
  <Icon {...props}>
    <path d="M12 3H9a3 3 0 0 0 0 6h3zM12 9H9a3 3 0 0 0 0 6h3zM12 15H9a3 3 0 1 0 3 3zM12 3h3a3 3 0 0 1 0 6h-3z" />
    <circle cx="15" cy="12" r="3" />
  </Icon>
);

export const AppWindowGlyph = (props: IconProps) => (
  <Icon {...props}>
    <rect x="3" y="4" width="18" height="16" rx="2" />
    <path d="M3 9h18M6.5 6.5h.01M9 6.5h.01" />
  </Icon>
);

export const FileIcon = (props: IconProps) => (
  <Icon {...props}>
    <path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z" />
    <path d="M14 3v5h5" />
  </Icon>
);

export const GamepadIcon = (props: IconProps) => (
  <Icon {...props}>
    <path d="M7 8h10a4 4 0 0 1 4 4l.6 4.2a2.2 2.2 0 0 1-3.9 1.7L15.5 15h-7l-2.2 2.9a2.2 2.2 0 0 1-3.9-1.7L3 12a4 4 0 0 1 4-4z" />
    <path d="M8 10.5v3M6.5 12h3" />
    <circle cx="15.5" cy="11" r=".6" fill="currentColor" />
    <circle cx="17.5" cy="13" r=".6" fill="currentColor" />
  </Icon>
);

export function BatteryIcon({ level, ...props }: IconProps & { level: "low" | "half" | "full" }) {
  const fill = level === "low" ? 3 : level === "half" ? 7 : 12;
  return (
    <Icon {...props}>
      <rect x="2" y="7" width="17" height="10" rx="2" />
      <path d="M22 11v2" />
      <rect x="4" y="9" width={fill} height="6" rx="1" fill="currentColor" stroke="none" />
    </Icon>
  );
}

export const QuestionIcon = (props: IconProps) => (
  <Icon {...props}>
    <circle cx="12" cy="12" r="9" />
    <path d="M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-.6.3-1 .9-1 1.6v.6M12 17h.01" />
  </Icon>
);

export const MicIcon = (props: IconProps) => (
  <Icon {...props}>
    <rect x="9" y="3" width="6" height="11" rx="3" />
    <path d="M5.5 11a6.5 6.5 0 0 0 13 0M12 17.5V21" />
  </Icon>
);

export const DotIcon = (props: IconProps) => (
  <Icon {...props} stroke="none">
    <circle cx="12" cy="12" r="5" fill="currentColor" />
  </Icon>
);

export const BellAlertIcon = (props: IconProps) => (
  <Icon {...props}>
    <path d="M12 3l9.5 17h-19z" />
    <path d="M12 10v4M12 17h.01" />
  </Icon>
);

export const SlidersIcon = (props: IconProps) => (
  <Icon {...props}>
    <path d="M4 6h9M17 6h3M4 12h3M11 12h9M4 18h11M19 18h1" />
    <circle cx="15" cy="6" r="2" />
    <circle cx="9" cy="12" r="2" />
    <circle cx="17" cy="18" r="2" />
  </Icon>
);

export const UndoIcon = (props: IconProps) => (
  <Icon {...props}>
    <path d="M9 14 4 9l5-5" />
    <path d="M4 9h10.5a5.5 5.5 0 0 1 0 11H11" />
  </Icon>
);

export const RefreshIcon = (props: IconProps) => (
  <Icon {...props}>
    <path d="M20 11a8 8 0 0 0-14.9-3.5M4 4v4h4" />
    <path d="M4 13a8 8 0 0 0 14.9 3.5M20 20v-4h-4" />
  </Icon>
);

export const AlertIcon = (props: IconProps) => (
  <Icon {...props}>
    <circle cx="12" cy="12" r="9" />
    <path d="M12 7.5v5.5M12 16.5v.01" />
  </Icon>
);

export const ChartIcon = (props: IconProps) => (
  <Icon {...props}>
    <path d="M4 4v16h16" />
    <path d="M8 16v-4M12 16V8M16 16v-6" />
  </Icon>
);

export const SaveIcon = (props: IconProps) => (
  <Icon {...props}>
    <path d="M5 4h11l3 3v13H5z" />
    <path d="M8 4v5h7V4M8 20v-6h8v6" />
  </Icon>
);

export const ArrowLeftIcon = (props: IconProps) => (
  <Icon {...props}>
    <path d="M19 12H5M11 6l-6 6 6 6" />
  </Icon>
);

export const SpinnerIcon = ({ className, ...props }: IconProps) => (
  <Icon className={`spin${className ? ` ${className}` : ""}`} {...props}>
    <path d="M12 3a9 9 0 1 1-9 9" />
  </Icon>
);

export const MicOffGlyph = (props: IconProps) => (
  <Icon {...props}>
    <path d="M3 3l18 18M9 9v2a3 3 0 0 0 5.1 2.1M15 9.3V6a3 3 0 0 0-5.7-1.3" />
    <path d="M5.5 11a6.5 6.5 0 0 0 10.6 5M18.5 11a6.4 6.4 0 0 1-.4 2.2M12 17.5V21" />
  </Icon>
);

export const BrainGlyph = (props: IconProps) => (
  <Icon {...props}>
    <path d="M9 4a3 3 0 0 0-3 3 3 3 0 0 0-2 5 3 3 0 0 0 2 5 3 3 0 0 0 6 1V6a2 2 0 0 0-3-2z" />
    <path d="M15 4a3 3 0 0 1 3 3 3 3 0 0 1 2 5 3 3 0 0 1-2 5 3 3 0 0 1-6 1" />
  </Icon>
);

export const KeyGlyph = (props: IconProps) => (
  <Icon {...props}>
    <circle cx="8" cy="15" r="4" />
    <path d="M11 12l9-9M17 6l3 3M15 8l2 2" />
  </Icon>
);

export const ExternalGlyph = (props: IconProps) => (
  <Icon {...props}>
    <path d="M14 4h6v6M20 4l-9 9M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5" />
  </Icon>
);

export const EyeGlyph = (props: IconProps) => (
  <Icon {...props}>
    <path d="M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7S2 12 2 12z" />
    <circle cx="12" cy="12" r="3" />
  </Icon>
);

export const EyeOffGlyph = (props: IconProps) => (
  <Icon {...props}>
    <path d="M3 3l18 18M10.6 6.1A9.8 9.8 0 0 1 12 6c6.5 0 10 6 10 6a17 17 0 0 1-3 3.7M6.6 6.6A17 17 0 0 0 2 12s3.5 7 10 7a9.6 9.6 0 0 0 5.4-1.6" />
  </Icon>
);

export const TrashGlyph = (props: IconProps) => (
  <Icon {...props}>
    <path d="M4 7h16M10 11v6M14 11v6M6 7l1 13h10l1-13M9 7V4h6v3" />
  </Icon>
);

export const CheckGlyph = (props: IconProps) => (
  <Icon {...props}>
    <path d="M5 12l5 5 9-10" />
  </Icon>
);
