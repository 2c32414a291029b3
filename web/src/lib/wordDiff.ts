// The difference between a text before and after normalisation, word by word. Lengths are
// UTF-16 code units, as the page's text functions count them.
//
// This module has no imports at run time: the diff benchmark loads it in plain Node.

import type { DiffSegment } from "../app/types";

export type { DiffSegment };

/**
 * The largest token table the diff fills whole. Above it the middle part is cut into stretches
 * between runs of tokens that occur once in both texts, each stretch diffed on its own; 4
 * million cells of two bytes keep a table at 8 MB.
 */
const DIFF_TABLE_LIMIT = 4_000_000;

/** Recursion depth of the anchoring before a stretch is cut into aligned pieces. */
const ANCHOR_DEPTH = 32;

/** Cells of all the tables of one stretch cut into pieces, which bounds its time. */
const PIECES_BUDGET = 10_000_000;

const isHighSurrogate = (unit: number) => unit >= 0xd800 && unit <= 0xdbff;
const isLowSurrogate = (unit: number) => unit >= 0xdc00 && unit <= 0xdfff;

// Token kinds: runs of letters and digits, of white space, and of anything else.
const WORD = 1;
const SPACE = 2;
const OTHER = 3;
const WORD_CHARACTER = /[\p{L}\p{N}]/u;
const SPACE_CHARACTER = /\s/u;

/** The kind of each code point, learnt on first sight: a scan by the table is fast. */
const basicKinds = new Uint8Array(0x10000);
const astralKinds = new Map<number, number>();

function kindOf(character: string): number {
  return WORD_CHARACTER.test(character) ? WORD : SPACE_CHARACTER.test(character) ? SPACE : OTHER;
}

/** Segments in text order, empty texts dropped and neighbours of one type merged. */
class SegmentList {
  readonly segments: DiffSegment[] = [];

  push(type: DiffSegment["type"], text: string) {
    if (!text) return;
    const last = this.segments[this.segments.length - 1];
    if (last?.type === type) last.text += text;
    else this.segments.push({ type, text });
  }
}

/** The tokens of both middle parts, each token as a number shared by equal tokens. */
interface Tokens {
  texts: string[];
  old: Int32Array;
  new: Int32Array;
}

/** How many code units the character at `at` takes. */
const unitsAt = (text: string, at: number) =>
  isHighSurrogate(text.charCodeAt(at)) && isLowSurrogate(text.charCodeAt(at + 1)) ? 2 : 1;

/** The kind of the character at `at`. */
function kindAt(text: string, at: number): number {
  const unit = text.charCodeAt(at);
  if (unitsAt(text, at) === 2) {
    const point = text.codePointAt(at)!;
    let kind = astralKinds.get(point);
    if (kind === undefined) astralKinds.set(point, (kind = kindOf(String.fromCodePoint(point))));
    return kind;
  }
  let kind = basicKinds[unit];
  if (kind === 0) basicKinds[unit] = kind = kindOf(String.fromCharCode(unit));
  return kind;
}

function tokenize(oldMiddle: string, newMiddle: string): Tokens {
  const ids = new Map<string, number>();
  const texts: string[] = [];
  const idsOf = (middle: string) => {
    const found = new Int32Array(middle.length);
    let count = 0;
    let at = 0;
    while (at < middle.length) {
      const start = at;
      const kind = kindAt(middle, at);
      at += unitsAt(middle, at);
      while (at < middle.length && kindAt(middle, at) === kind) at += unitsAt(middle, at);
      const token = middle.slice(start, at);
      let id = ids.get(token);
      if (id === undefined) {
        id = texts.length;
        ids.set(token, id);
        texts.push(token);
      }
      found[count++] = id;
    }
    return found.subarray(0, count);
  };
  return { texts, old: idsOf(oldMiddle), new: idsOf(newMiddle) };
}

/** A stretch of both token lists: old tokens [oldFrom, oldTo), new tokens [newFrom, newTo). */
interface Stretch {
  oldFrom: number;
  oldTo: number;
  newFrom: number;
  newTo: number;
}

const cellsOf = (s: Stretch) => (s.oldTo - s.oldFrom + 1) * (s.newTo - s.newFrom + 1);

/**
 * The longest-common-subsequence table over the stretch, walked back from its end: equal last
 * tokens are taken as equal, and on a tie "added" wins, so replaced tokens come out as the
 * removed ones followed by the added ones.
 */
function diffByTable(tokens: Tokens, s: Stretch, out: SegmentList) {
  const n = s.oldTo - s.oldFrom;
  const m = s.newTo - s.newFrom;
  const a = tokens.old.subarray(s.oldFrom, s.oldTo);
  const b = tokens.new.subarray(s.newFrom, s.newTo);
  const width = m + 1;
  // A length never exceeds the shorter list, which the default cell limit keeps below 2,000.
  const table = new (Math.min(n, m) < 0xffff ? Uint16Array : Uint32Array)((n + 1) * width);
  for (let i = 1; i <= n; i++) {
    const row = i * width;
    const above = row - width;
    const token = a[i - 1];
    for (let j = 1; j <= m; j++) {
      table[row + j] =
        token === b[j - 1]
          ? table[above + j - 1] + 1
          : Math.max(table[above + j], table[row + j - 1]);
    }
  }

  // Walked backwards: each step is a token index of one list with its type.
  const steps: number[] = [];
  const EQUAL = 0;
  const ADDED = 1;
  const REMOVED = 2;
  let i = n;
  let j = m;
  while (i > 0 || j > 0) {
    if (i > 0 && j > 0 && a[i - 1] === b[j - 1]) {
      steps.push(EQUAL, --j);
      i--;
    } else if (j > 0 && (i === 0 || table[i * width + j - 1] >= table[(i - 1) * width + j])) {
      steps.push(ADDED, --j);
    } else {
      steps.push(REMOVED, --i);
    }
  }
  for (let k = steps.length - 2; k >= 0; k -= 2) {
    const index = steps[k + 1];
    if (steps[k] === REMOVED) out.push("removed", tokens.texts[a[index]]);
    else out.push(steps[k] === ADDED ? "added" : "equal", tokens.texts[b[index]]);
  }
}

/** Indices into pairs of a longest run whose second members increase (patience sorting). */
function longestIncreasing(seconds: number[]): number[] {
  const tails: number[] = [];
  const previous = new Int32Array(seconds.length);
  for (let k = 0; k < seconds.length; k++) {
    let low = 0;
    let high = tails.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (seconds[tails[middle]] < seconds[k]) low = middle + 1;
      else high = middle;
    }
    previous[k] = low > 0 ? tails[low - 1] : -1;
    tails[low] = k;
  }
  const run: number[] = [];
  for (let k = tails.length ? tails[tails.length - 1] : -1; k >= 0; k = previous[k]) run.push(k);
  return run.reverse();
}

/** Equal tokens taken as fixed points: `length` tokens from oldAt in the old list and newAt. */
interface Anchor {
  oldAt: number;
  newAt: number;
  length: number;
}

/**
 * A fingerprint of the run of `length` token ids from `at`, small enough to be a small integer
 * for the maps; two runs that share one are compared token by token before they anchor.
 */
function runKey(ids: Int32Array, at: number, length: number): number {
  let hash = 0x811c9dc5;
  for (let k = at; k < at + length; k++) hash = Math.imul(hash ^ ids[k], 0x01000193);
  return hash >>> 2;
}

function sameRun(tokens: Tokens, oldAt: number, newAt: number, length: number): boolean {
  for (let k = 0; k < length; k++) {
    if (tokens.old[oldAt + k] !== tokens.new[newAt + k]) return false;
  }
  return true;
}

/**
 * Where each fingerprint was first seen, or -1 once seen again: open addressing over typed
 * arrays, which a text of a hundred thousand tokens fills in a few milliseconds.
 */
class FirstSeen {
  private readonly keys: Int32Array;
  private readonly places: Int32Array;
  private readonly mask: number;

  constructor(entries: number) {
    let size = 16;
    while (size < entries * 2) size *= 2;
    this.keys = new Int32Array(size).fill(-1);
    this.places = new Int32Array(size);
    this.mask = size - 1;
  }

  private slot(key: number): number {
    let slot = key & this.mask;
    while (this.keys[slot] !== -1 && this.keys[slot] !== key) slot = (slot + 1) & this.mask;
    return slot;
  }

  note(key: number, place: number) {
    const slot = this.slot(key);
    if (this.keys[slot] === key) this.places[slot] = -1;
    else {
      this.keys[slot] = key;
      this.places[slot] = place;
    }
  }

  /** The one place of the key, or -1 when it was not seen or seen more than once. */
  onlyPlace(key: number): number {
    const slot = this.slot(key);
    return this.keys[slot] === key ? this.places[slot] : -1;
  }
}

/**
 * The runs of `length` tokens that occur exactly once in each side of the stretch, as the
 * longest sequence of them that is in order on both sides and does not overlap.
 */
function uniqueRuns(tokens: Tokens, s: Stretch, length: number): Anchor[] {
  const newRuns = Math.max(0, s.newTo - s.newFrom - length + 1);
  const oldRuns = Math.max(0, s.oldTo - s.oldFrom - length + 1);
  const inNew = new FirstSeen(newRuns);
  for (let k = s.newFrom; k < s.newFrom + newRuns; k++) {
    inNew.note(runKey(tokens.new, k, length), k);
  }
  const inOld = new FirstSeen(oldRuns);
  const oldKeys = new Int32Array(oldRuns);
  for (let r = 0; r < oldRuns; r++) {
    oldKeys[r] = runKey(tokens.old, s.oldFrom + r, length);
    inOld.note(oldKeys[r], s.oldFrom + r);
  }
  // In the order of the old side, as the longest run in order needs them.
  const pairs: Anchor[] = [];
  for (let r = 0; r < oldRuns; r++) {
    const oldAt = s.oldFrom + r;
    if (inOld.onlyPlace(oldKeys[r]) !== oldAt) continue;
    const newAt = inNew.onlyPlace(oldKeys[r]);
    if (newAt >= 0 && sameRun(tokens, oldAt, newAt, length)) pairs.push({ oldAt, newAt, length });
  }
  const anchors: Anchor[] = [];
  for (const k of longestIncreasing(pairs.map((pair) => pair.newAt))) {
    const pair = pairs[k];
    const last = anchors[anchors.length - 1];
    const sameDiagonal = last && pair.oldAt - last.oldAt === pair.newAt - last.newAt;
    if (!last) anchors.push({ ...pair });
    else if (sameDiagonal && pair.oldAt <= last.oldAt + last.length) {
      // The same run of equal tokens, one token on: the anchor grows.
      last.length = pair.oldAt + length - last.oldAt;
    } else if (pair.oldAt >= last.oldAt + last.length && pair.newAt >= last.newAt + last.length) {
      anchors.push({ ...pair });
    }
  }
  return anchors;
}

/**
 * Runs of tokens tried as anchors, longest first: three words with the two spaces between them
 * are rarely repeated even in a text of few words; a single token is the last try.
 */
const ANCHOR_RUNS = [5, 1];

/**
 * The diff of a stretch in bounded memory: runs of tokens that occur exactly once in both sides
 * of the stretch, kept where they stay in order, are taken as equal, and the stretches between
 * them are diffed the same way, by the table once they fit it.
 */
class BoundedDiff {
  constructor(
    private readonly tokens: Tokens,
    private readonly tableLimit: number,
    private readonly out: SegmentList,
  ) {}

  diff(s: Stretch, depth = 0) {
    const { old: a, new: b, texts } = this.tokens;
    // Equal tokens at the end are what the table's walk takes first anyway.
    let { oldTo, newTo } = s;
    let tail = 0;
    while (oldTo > s.oldFrom && newTo > s.newFrom && a[oldTo - 1] === b[newTo - 1]) {
      oldTo--;
      newTo--;
      tail++;
    }

    const inner = { oldFrom: s.oldFrom, oldTo, newFrom: s.newFrom, newTo };
    if (cellsOf(inner) <= this.tableLimit) diffByTable(this.tokens, inner, this.out);
    else if (depth < ANCHOR_DEPTH) this.anchored(inner, depth);
    else this.inPieces(inner);

    for (let k = oldTo; k < oldTo + tail; k++) this.out.push("equal", texts[a[k]]);
  }

  private anchored(s: Stretch, depth: number) {
    let anchors: Anchor[] = [];
    for (const run of ANCHOR_RUNS) {
      anchors = uniqueRuns(this.tokens, s, run);
      if (anchors.length) break;
    }
    if (anchors.length === 0) {
      this.inPieces(s);
      return;
    }
    const { old: a, texts } = this.tokens;
    let oldFrom = s.oldFrom;
    let newFrom = s.newFrom;
    for (const { oldAt, newAt, length } of anchors) {
      this.diff({ oldFrom, oldTo: oldAt, newFrom, newTo: newAt }, depth + 1);
      for (let k = oldAt; k < oldAt + length; k++) this.out.push("equal", texts[a[k]]);
      oldFrom = oldAt + length;
      newFrom = newAt + length;
    }
    this.diff({ oldFrom, oldTo: s.oldTo, newFrom, newTo: s.newTo }, depth + 1);
  }

  /**
   * Nothing left to anchor on: the stretch is cut into as many pieces on each side as the
   * table needs, and the pieces are diffed pairwise in order.
   */
  private inPieces(s: Stretch) {
    const n = s.oldTo - s.oldFrom;
    const m = s.newTo - s.newFrom;
    // Pieces as large as the table allows, smaller where the stretch is so long that the
    // tables together would take more than a budget of cells.
    const longer = Math.max(n, m);
    const side = Math.max(
      1,
      Math.min(Math.floor(Math.sqrt(this.tableLimit)) - 1, Math.floor(PIECES_BUDGET / longer)),
    );
    const pieces = Math.ceil(longer / side);
    for (let p = 0; p < pieces; p++) {
      diffByTable(
        this.tokens,
        {
          oldFrom: s.oldFrom + Math.floor((n * p) / pieces),
          oldTo: s.oldFrom + Math.floor((n * (p + 1)) / pieces),
          newFrom: s.newFrom + Math.floor((m * p) / pieces),
          newTo: s.newFrom + Math.floor((m * (p + 1)) / pieces),
        },
        this.out,
      );
    }
  }
}

/**
 * The difference between an old and a new text: the common beginning and end as they are in
 * the old text, and between them the tokens' longest common subsequence. `tableLimit` is the
 * largest token table filled whole; beyond it the diff is computed in bounded memory.
 */
export function computeDiff(
  oldText: string,
  newText: string,
  tableLimit = DIFF_TABLE_LIMIT,
): DiffSegment[] {
  if (oldText === newText) return [{ type: "equal", text: newText }];

  const shorter = Math.min(oldText.length, newText.length);
  let prefix = 0;
  while (prefix < shorter && oldText.charCodeAt(prefix) === newText.charCodeAt(prefix)) prefix++;
  // A character outside the basic plane stays whole: its two code units are never split
  // between the common beginning or end and the middle.
  if (prefix > 0 && isHighSurrogate(oldText.charCodeAt(prefix - 1))) prefix--;
  let suffix = 0;
  const oldEnd = (k: number) => oldText.length - k - 1;
  const newEnd = (k: number) => newText.length - k - 1;
  while (
    oldEnd(suffix) >= prefix &&
    newEnd(suffix) >= prefix &&
    oldText.charCodeAt(oldEnd(suffix)) === newText.charCodeAt(newEnd(suffix))
  ) {
    suffix++;
  }
  if (suffix > 0 && isLowSurrogate(oldText.charCodeAt(oldText.length - suffix))) suffix--;

  const tokens = tokenize(
    oldText.slice(prefix, oldText.length - suffix),
    newText.slice(prefix, newText.length - suffix),
  );
  const out = new SegmentList();
  out.push("equal", oldText.slice(0, prefix));
  const middle = { oldFrom: 0, oldTo: tokens.old.length, newFrom: 0, newTo: tokens.new.length };
  if (cellsOf(middle) <= tableLimit) diffByTable(tokens, middle, out);
  else new BoundedDiff(tokens, tableLimit, out).diff(middle);
  out.push("equal", oldText.slice(oldText.length - suffix));
  return out.segments;
}
