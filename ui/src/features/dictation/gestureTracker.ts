// Reads R2 press timing as hold-to-talk, a single tap, or a double tap that locks recording
// hands-free (and the same double tap again to unlock). Pure: every operation takes the time.

/** A press no longer than this is a tap (ms). */
export const TAP_LIMIT_MS = 220;
/** The next press must come no later than this after a tap's release (ms). */
export const DOUBLE_TAP_WINDOW_MS = 320;

export interface GestureDecision {
  startCapture?: boolean;
  stopCapture?: boolean;
  lockChanged?: boolean;
}

export class DictationGestureTracker {
  isRecording = false;
  isLocked = false;
  private pressedAt: number | null = null;
  private pendingReleaseAt: number | null = null;
  private secondTapArmed = false;
  private lockedReleaseAt: number | null = null;
  private lockedSecondTapArmed = false;

  get nextDeadline(): number | null {
    if (this.pressedAt !== null) return null;
    const base = this.isLocked ? this.lockedReleaseAt : this.pendingReleaseAt;
    return base === null ? null : base + DOUBLE_TAP_WINDOW_MS;
  }

  press(t: number): GestureDecision {
    if (this.pressedAt !== null) return {};
    this.pressedAt = t;
    if (this.isLocked) {
      this.lockedSecondTapArmed =
        this.lockedReleaseAt !== null && t - this.lockedReleaseAt <= DOUBLE_TAP_WINDOW_MS;
      return {};
    }
    this.secondTapArmed =
      this.pendingReleaseAt !== null && t - this.pendingReleaseAt <= DOUBLE_TAP_WINDOW_MS;
    if (this.isRecording) return {};
    this.isRecording = true;
    return { startCapture: true };
  }

  release(t: number): GestureDecision {
    if (this.pressedAt === null) return {};
    const held = t - this.pressedAt;
    this.pressedAt = null;
    if (this.isLocked) return this.releaseWhileLocked(t, held);
    if (this.secondTapArmed) {
      this.secondTapArmed = false;
      this.pendingReleaseAt = null;
      if (held <= TAP_LIMIT_MS) {
        this.isLocked = true;
        return { lockChanged: true };
      }
      this.isRecording = false;
      return { stopCapture: true };
    }
    if (held > TAP_LIMIT_MS) {
      this.pendingReleaseAt = null;
      this.isRecording = false;
      return { stopCapture: true };
    }
    this.pendingReleaseAt = t;
    return {};
  }

  flush(t: number): GestureDecision {
    if (this.pressedAt !== null) return {};
    if (
      !this.isLocked &&
      this.pendingReleaseAt !== null &&
      t - this.pendingReleaseAt >= DOUBLE_TAP_WINDOW_MS
    ) {
      this.pendingReleaseAt = null;
      this.isRecording = false;
      return { stopCapture: true };
    }
    if (
      this.isLocked &&
      this.lockedReleaseAt !== null &&
      t - this.lockedReleaseAt >= DOUBLE_TAP_WINDOW_MS
    ) {
      this.lockedReleaseAt = null;
    }
    return {};
  }

  cancel(): GestureDecision {
    const decision: GestureDecision = {};
    if (this.isRecording) decision.stopCapture = true;
    if (this.isLocked) decision.lockChanged = true;
    this.isRecording = false;
    this.isLocked = false;
    this.pressedAt = null;
    this.pendingReleaseAt = null;
    this.secondTapArmed = false;
    this.lockedReleaseAt = null;
    this.lockedSecondTapArmed = false;
    return decision;
  }

  private releaseWhileLocked(t: number, held: number): GestureDecision {
    if (this.lockedSecondTapArmed && held <= TAP_LIMIT_MS) {
      this.lockedSecondTapArmed = false;
      this.lockedReleaseAt = null;
      this.isLocked = false;
      this.isRecording = false;
      return { stopCapture: true, lockChanged: true };
    }
    this.lockedSecondTapArmed = false;
    this.lockedReleaseAt = held <= TAP_LIMIT_MS ? t : null;
    return {};
  }
}
