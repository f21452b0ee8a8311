import { memo } from "react";

import { PowerIcon } from "../../components/icons";

export const MappingToggle = memo(function MappingToggle({
  enabled,
  onToggle,
}: {
  enabled: boolean;
  onToggle: () => void;
}) {
  return (
    <button
      type="button"
      className={`pill mapping-toggle${enabled ? " on" : ""}`}
      title={
        enabled
          ? "Mapping is active. Click to pause controller input."
          : "Mapping is paused. Click to resume controller input."
      }
      aria-pressed={enabled}
      data-testid="mapping-toggle"
      onClick={onToggle}
    >
      <PowerIcon size={14} />
      <span>{enabled ? "Mapping on" : "Mapping paused"}</span>
    </button>
  );
});
