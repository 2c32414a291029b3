// A task that must not overlap itself, yet must run again after every ask.

/**
 * The task, run at most once at a time: asks while it runs share one further run that starts
 * when it ends, so a burst of asks costs two runs and the last run sees everything asked for.
 * Each ask settles when a run that started after it has ended.
 */
export function oneAtATime(task: () => Promise<void>): () => Promise<void> {
  let running: Promise<void> | null = null;
  let queued: Promise<void> | null = null;
  const start = () => {
    running = task().finally(() => {
      running = null;
    });
    return running;
  };
  return () => {
    if (!running) return start();
    queued ??= running.then(() => {
      queued = null;
      return start();
    });
    return queued;
  };
}
