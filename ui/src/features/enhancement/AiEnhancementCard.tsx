// The sidebar card summarising AI enhancement. It says "Gemini connected" only once the
// provider has accepted the key, and what is wrong with a key that cannot work.

import { memo } from "react";

import { BrainGlyph } from "../../components/icons";
import { AI_MODELS, type KeyStatus } from "./aiSettings";

export interface AiEnhancementCardProps {
  configured: boolean;
  keyStatus: KeyStatus;
  model: string;
  onConfigure: () => void;
}

function statusText(configured: boolean, keyStatus: KeyStatus): string {
  if (configured) return keyStatus === "valid" ? "Gemini connected" : "API key not checked yet";
  if (keyStatus === "malformed") return "API key has the wrong format";
  if (keyStatus === "rejected") return "Gemini refused the API key";
  return "Not configured";
}

export const AiEnhancementCard = memo(function AiEnhancementCard({
  configured,
  keyStatus,
  model,
  onConfigure,
}: AiEnhancementCardProps) {
  const name = AI_MODELS.find((m) => m.id === model)?.name ?? model;
  const problem = !configured && (keyStatus === "malformed" || keyStatus === "rejected");
  return (
    <section className="card glass ai-card" aria-label="AI Enhancement" data-testid="ai-card">
      <div className="card-head">
        <BrainGlyph size={18} className={configured ? "accent" : "muted"} />
        <div className="card-title">AI Enhancement</div>
        {configured ? <span className="badge badge-on">ON</span> : null}
      </div>
      <div className={problem ? "card-subtitle amber-text" : "card-subtitle"}>
        {statusText(configured, keyStatus)}
      </div>
      {configured ? (
        <div className="card-subtitle">Model: {name}</div>
      ) : (
        <button type="button" className="outline-button full-width" onClick={onConfigure}>
          Configure AI
        </button>
      )}
    </section>
  );
});
