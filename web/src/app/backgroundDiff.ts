// The diff of a long text costs tens of milliseconds, more than a key or a frame may take: it is
// worked out on a thread of its own, one at a time, the newest request replacing any that waits.
// Where the page can start no worker (the tests' document), it is worked out on this thread. A worker
// left without work is ended after a while, so that the memory of its last diffs goes with it.

import { loadDiff, loadedDiff } from "./diffOnDemand";
import type { DiffSegment } from "./types";

type Deliver = (segments: DiffSegment[]) => void;

interface Request {
  oldText: string;
  newText: string;
  deliver: Deliver;
}

/** How long a worker without work is kept for the next request. */
const IDLE_MS = 10_000;

/** Undefined until needed (again); null where no worker can run. */
let worker: Worker | null | undefined;
let idle: ReturnType<typeof setTimeout> | undefined;
let running: Request | null = null;
let waiting: Request | null = null;
/** The last answer: the same two texts asked again get it at once. */
let last: { oldText: string; newText: string; segments: DiffSegment[] } | null = null;

function answer(request: Request, segments: DiffSegment[]) {
  last = { oldText: request.oldText, newText: request.newText, segments };
  request.deliver(segments);
}

/** Works the diff out on this thread: at once once it is loaded, else when it is. */
function computeHere(request: Request) {
  const computeDiff = loadedDiff();
  if (computeDiff) {
    answer(request, computeDiff(request.oldText, request.newText));
    return;
  }
  void loadDiff().then((loaded) => {
    if (loaded) answer(request, loaded(request.oldText, request.newText));
  });
}

function sendNext() {
  running = waiting;
  waiting = null;
  if (running) worker!.postMessage([running.oldText, running.newText]);
  else {
    idle = setTimeout(() => {
      worker?.terminate();
      worker = undefined;
    }, IDLE_MS);
  }
}

/** A worker that fails takes its requests back to this thread, and none is started again. */
function failed() {
  worker?.terminate();
  worker = null;
  for (const request of [running, waiting]) {
    if (request) computeHere(request);
  }
  running = waiting = null;
}

function diffWorker(): Worker | null {
  if (worker !== undefined) return worker;
  try {
    worker = new Worker(new URL("./diffWorker.ts", import.meta.url));
  } catch {
    return (worker = null);
  }
  worker.onmessage = ({ data }: MessageEvent<DiffSegment[]>) => {
    const done = running!;
    sendNext();
    answer(done, data);
  };
  worker.onerror = failed;
  return worker;
}

/**
 * Hands `computeDiff` of the two texts to `deliver`, later or at once. A request still waiting
 * when a newer one comes is dropped: its texts are out of date.
 */
export function requestDiff(oldText: string, newText: string, deliver: Deliver) {
  if (last?.oldText === oldText && last.newText === newText) {
    deliver(last.segments);
    return;
  }
  const thread = typeof Worker === "undefined" ? null : diffWorker();
  if (!thread) {
    computeHere({ oldText, newText, deliver });
    return;
  }
  clearTimeout(idle);
  waiting = { oldText, newText, deliver };
  if (!running) sendNext();
}
