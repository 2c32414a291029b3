// When a synthesis event asks for a rescan of the audio library, and how soon.

/**
 * How an event of a synthesis asks for a rescan: a progress event only moves a running job's
 * percent chip, which a scan now and then keeps current; every other event (a segment or a
 * paragraph that makes the job folder known, done, error, or a kind this page does not know)
 * may add, finish or fail a row and rescans at once.
 */
export function rescanUrgency(event: unknown): "now" | "soon" {
  return event === "progress" ? "soon" : "now";
}

/** The shortest time between two rescans asked for by progress events. */
export const progressRescanPeriodMs = 250;

/**
 * The task run at once for asks that must not wait, and for the others at most once per
 * period: an ask within the period after the last run is kept for the end of the period, where
 * every such ask shares one run. `cancel` drops a kept run.
 */
export function paced(task: () => void, periodMs: number) {
  let lastRun = Number.NEGATIVE_INFINITY;
  let kept: ReturnType<typeof setTimeout> | undefined;
  const now = () => {
    clearTimeout(kept);
    kept = undefined;
    lastRun = Date.now();
    task();
  };
  const soon = () => {
    if (kept !== undefined) return;
    const wait = lastRun + periodMs - Date.now();
    if (wait <= 0) now();
    else kept = setTimeout(now, wait);
  };
  return { now, soon, cancel: () => clearTimeout(kept) };
}
