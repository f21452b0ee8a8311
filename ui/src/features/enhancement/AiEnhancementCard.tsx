// The sidebar card summarising AI enhancement.

import { memo } from "react";

import { BrainGlyph } from "../../components/icons";
import { AI_MODELS } from "./aiSettings";

export interface AiEnhancementCardProps {
  configured: boolean;
  model: string;
  onConfigure: () => void;
}

export const AiEnhancementCard = memo(function AiEnhancementCard({
  configured,
  model,
  onConfigure,
}: AiEnhancementCardProps) {
  const name = AI_MODELS.find((m) => m.id === model)?.name ?? model;
  return (
    <section className="card glass ai-card" aria-label="AI Enhancement" data-testid="ai-card">
      <div className="card-head">
        <BrainGlyph size={18} className={configured ? "accent" : "muted"} />
        <div className="card-title">AI Enhancement</div>
        {configured ? <span className="badge badge-on">ON</span> : null}
      </div>
      <div className="card-subtitle">{configured ? "Gemini connected" : "Not configured"}</div>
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
