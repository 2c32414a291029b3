import { act, renderHook, waitFor } from "@testing-library/react";
import { useCallback } from "react";
import { beforeEach, describe, expect, it } from "vitest";

import { computeDiff } from "../lib/wordDiff";
import { FakeShell } from "../test/fakeShell";
import { typedState } from "../test/normalizeState";
import { usePatchState } from "./pageState";
import { useNormalize } from "./useNormalize";

const EVENT = "tts-normalize-progress";

let shell: FakeShell;

// The events of a normalisation find the diff loaded, as the flow loads it before it starts.

beforeEach(() => {
  shell = new FakeShell().install();
});

/** Counts the changes the hook makes to the state; the test's own changes go straight in. */
function renderNormalize(text = "") {
  const changes = { count: 0 };
  const view = renderHook(() => {
    const [state, update] = usePatchState(typedState(text));
    const counted = useCallback<typeof update>(
      (patch) => {
        changes.count++;
        update(patch);
      },
      [update],
    );
    return { state, update, ...useNormalize(state, counted) };
  });
  return Object.assign(view, { changes });
}

/** Waits for the next animation frame, which applies the events received since the last. */
const nextFrame = () =>
  act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));

/** Emits the events, then lets their frame come. */
async function emitInFrame(...payloads: object[]) {
  act(() => payloads.forEach((payload) => shell.emit(EVENT, payload)));
  await nextFrame();
}

type View = ReturnType<typeof renderNormalize>;

/** The server's answer to one call, given when the test says so. */
function heldAnswer() {
  let answer!: (value: unknown) => void;
  let fail!: (failure: unknown) => void;
  shell.answers.set(
    "tts_normalize",
    () =>
      new Promise((resolve, reject) => {
        answer = resolve;
        fail = reject;
      }),
  );
  return { answer: (value: unknown) => answer(value), fail: (failure: unknown) => fail(failure) };
}

const normalizeCalls = () => shell.calls.filter((call) => call.command === "tts_normalize");
const listening = () => waitFor(() => expect(shell.listenerCount(EVENT)).toBe(1));

async function normalize(view: View) {
  await act(() => view.result.current.onNormalize());
}

describe("normalisation", () => {
  it("sends the source with the prosody, then shows the result against it, marked normalised", async () => {
    shell.answers.set("tts_normalize", () => ({ status: "ok", normalized_text: "Có mười lăm người." }));
    const view = renderNormalize("Có 15 người.");
    await normalize(view);

    expect(normalizeCalls().map((call) => call.args)).toEqual([
      { text: "Có 15 người.", emotion: 50, emphasis: 0, pause: 30 },
    ]);
    expect(view.result.current.state).toMatchObject({
      text: "Có mười lăm người.",
      lastNormalizedText: "Có mười lăm người.",
      sourceText: "Có 15 người.",
      diffSegments: computeDiff("Có 15 người.", "Có mười lăm người."),
      isNormalized: true,
      isNormalizing: false,
      statusMessage: "Đang chuẩn hóa văn bản (áp dụng cảm xúc & nhấn giọng)...",
    });
  });

  it("raises the busy flag and clears the last error and diff while it runs", async () => {
    const held = heldAnswer();
    const view = renderNormalize("Có 15 người.");
    act(() => view.result.current.update({ pageError: "cũ", diffSegments: [{ type: "equal", text: "x" }] }));
    let running!: Promise<void>;
    act(() => {
      running = view.result.current.onNormalize();
    });
    await waitFor(() => expect(view.result.current.state.isNormalizing).toBe(true));
    expect(view.result.current.state).toMatchObject({ pageError: null, diffSegments: null });
    held.answer({ status: "ok", normalized_text: "Có mười lăm người." });
    await act(() => running);
    expect(view.result.current.state.isNormalizing).toBe(false);
  });

  it("starts twice in a row from the text before the first, also after a prosody change", async () => {
    shell.answers.set("tts_normalize", (args) => ({
      status: "ok",
      normalized_text: `${(args as { text: string }).text} | đã chuẩn hóa`,
    }));
    const view = renderNormalize("Ngày 2/9.");
    await normalize(view);
    await normalize(view);
    act(() => view.result.current.update({ emotion: 80, isNormalized: false }));
    await normalize(view);

    expect(normalizeCalls().map((call) => (call.args as { text: string }).text)).toEqual([
      "Ngày 2/9.",
      "Ngày 2/9.",
      "Ngày 2/9.",
    ]);
    expect(view.result.current.state.sourceText).toBe("Ngày 2/9.");
  });

  it("puts the source back when the reply holds no text: one equal segment", async () => {
    shell.answers.set("tts_normalize", () => ({ status: "ok", normalized_text: "" }));
    const view = renderNormalize("Xin chào...");
    await normalize(view);
    expect(view.result.current.state).toMatchObject({
      text: "Xin chào...",
      diffSegments: [{ type: "equal", text: "Xin chào..." }],
      isNormalized: true,
    });
  });

  it.each([
    ["an empty text", ""],
    ["a text of white space", "  \n\t"],
  ])("does nothing with %s", async (_, text) => {
    const view = renderNormalize(text);
    const before = view.result.current.state;
    await normalize(view);
    expect(normalizeCalls()).toHaveLength(0);
    expect(view.result.current.state).toBe(before);
  });

  it("keeps what the events showed when the call fails, and says why", async () => {
    const held = heldAnswer();
    const view = renderNormalize("Có 15 người. Và 3 con.");
    await listening();
    let running!: Promise<void>;
    act(() => {
      running = view.result.current.onNormalize();
    });
    await waitFor(() => expect(normalizeCalls()).toHaveLength(1));
    act(() => shell.emit(EVENT, { event: "chunk_done", text: "Có mười lăm người. Và 3 con." }));
    held.fail("Lỗi kết nối tới server");
    await act(() => running);

    expect(view.result.current.state).toMatchObject({
      text: "Có mười lăm người. Và 3 con.",
      diffSegments: computeDiff("Có 15 người. Và 3 con.", "Có mười lăm người. Và 3 con."),
      isNormalized: false,
      isNormalizing: false,
      pageError: "Lỗi kết nối tới server",
      statusMessage: "Lỗi chuẩn hóa: Lỗi kết nối tới server",
    });
  });
});

describe("progress events", () => {
  it("show the chunk, then the finished text, and its diff against the source once the chunk goes", async () => {
    const view = renderNormalize("Có 15 người.\nVà 3 con.");
    await listening();
    const state = () => view.result.current.state;

    await emitInFrame({ event: "scanning", chunk: "Có 15 người." });
    expect(state().analyzingChunk).toBe("Có 15 người.");
    await emitInFrame({ event: "chunk_done", text: "Có mười lăm người.\nVà 3 con." });
    // The chunk hides the diff: it is owed until the chunk goes.
    expect(state()).toMatchObject({
      text: "Có mười lăm người.\nVà 3 con.",
      lastNormalizedText: "Có mười lăm người.\nVà 3 con.",
      diffSegments: null,
      analyzingChunk: "Có 15 người.",
    });
    await emitInFrame({ event: "done" });
    expect(state()).toMatchObject({
      analyzingChunk: null,
      diffSegments: computeDiff("Có 15 người.\nVà 3 con.", "Có mười lăm người.\nVà 3 con."),
      diffBase: null,
    });

    await emitInFrame({ event: "scanning", chunk: "Và 3 con." });
    await emitInFrame({ event: "error", message: "hỏng" });
    expect(state().analyzingChunk).toBeNull();
  });

  it("of a frame are applied in one change: the last text, its exact diff, the chunk cleared", async () => {
    const words = Array.from({ length: 300 }, (_, k) => `câu ${k}.`);
    const source = words.join("\n");
    const view = renderNormalize(source);
    await listening();
    // Each finished chunk carries the whole text so far, as the server sends it.
    const events: object[] = [];
    let text = source;
    words.forEach((word, k) => {
      events.push({ event: "scanning", chunk: word });
      text = text.replace(word, `câu số ${k}.`);
      events.push({ event: "chunk_done", text });
    });
    events.push({ event: "done" });
    view.changes.count = 0;

    await emitInFrame(...events);
    // One for the frame's events, one for the diff they owed.
    expect(view.changes.count).toBe(2);
    expect(view.result.current.state).toMatchObject({
      text,
      lastNormalizedText: text,
      analyzingChunk: null,
      diffSegments: computeDiff(source, text),
    });
  });

  it("of a frame diff the last text against the one before it when there is no source", async () => {
    const view = renderNormalize("");
    await listening();
    act(() => view.result.current.update({ lastNormalizedText: "Số 7" }));
    await emitInFrame({ event: "chunk_done", text: "Số bảy" });
    expect(view.result.current.state.diffSegments).toEqual(computeDiff("Số 7", "Số bảy"));
    await emitInFrame(
      { event: "chunk_done", text: "Số bảy, 8" },
      { event: "chunk_done", text: "Số bảy, tám" },
    );
    expect(view.result.current.state.diffSegments).toEqual(computeDiff("Số bảy, 8", "Số bảy, tám"));
  });

  it("still waiting for their frame are applied before the reply, which comes last", async () => {
    const held = heldAnswer();
    const view = renderNormalize("Có 15 người.");
    await listening();
    let running!: Promise<void>;
    act(() => {
      running = view.result.current.onNormalize();
    });
    await waitFor(() => expect(normalizeCalls()).toHaveLength(1));
    act(() => {
      shell.emit(EVENT, { event: "scanning", chunk: "Có 15 người." });
      shell.emit(EVENT, { event: "chunk_done", text: "Có mười lăm người" });
    });
    held.answer({ status: "ok", normalized_text: "Có mười lăm người." });
    await act(() => running);
    await nextFrame();
    // The chunk still shows: the diff is owed until it goes.
    expect(view.result.current.state).toMatchObject({
      text: "Có mười lăm người.",
      analyzingChunk: "Có 15 người.",
      diffSegments: null,
      diffBase: "Có 15 người.",
    });
    await emitInFrame({ event: "done" });
    expect(view.result.current.state).toMatchObject({
      text: "Có mười lăm người.",
      diffSegments: computeDiff("Có 15 người.", "Có mười lăm người."),
      diffBase: null,
    });
  });

  it.each([
    ["scanning without a chunk", { event: "scanning" }],
    ["scanning with an empty chunk", { event: "scanning", chunk: "" }],
    ["chunk_done without a text", { event: "chunk_done" }],
    ["chunk_done with a text that is not one", { event: "chunk_done", text: 5 }],
    ["an unknown event", { event: "progress", text: "khác" }],
  ])("ignore %s", async (_, payload) => {
    const view = renderNormalize("Có 15 người.");
    await listening();
    const before = view.result.current.state;
    await emitInFrame(payload);
    expect(view.result.current.state).toEqual(before);
  });

  it("are listened to once while shown, and no more after", async () => {
    const view = renderNormalize("a");
    await listening();
    view.rerender();
    act(() => view.result.current.onTextChange("ab"));
    expect(shell.listenerCount(EVENT)).toBe(1);
    view.unmount();
    expect(shell.listenerCount(EVENT)).toBe(0);
  });
});

describe("edits", () => {
  it("follow the text as the source while no diff shows, and clear the mark", () => {
    const view = renderNormalize("Có 15");
    act(() => view.result.current.update({ isNormalized: true }));
    act(() => view.result.current.onTextChange("Có 16"));
    expect(view.result.current.state).toMatchObject({
      text: "Có 16",
      sourceText: "Có 16",
      lastNormalizedText: "Có 16",
      diffSegments: null,
      isNormalized: false,
    });
  });

  it("drop the diff but keep the source while a diff shows; the next edit is the source", async () => {
    shell.answers.set("tts_normalize", () => ({ status: "ok", normalized_text: "Có mười lăm" }));
    const view = renderNormalize("Có 15");
    await normalize(view);
    act(() => view.result.current.onTextChange("Có mười lăm người"));
    expect(view.result.current.state).toMatchObject({
      text: "Có mười lăm người",
      sourceText: "Có 15",
      diffSegments: null,
      diffBase: null,
      isNormalized: false,
    });
    act(() => view.result.current.onTextChange("Có mười lăm người đi"));
    expect(view.result.current.state).toMatchObject({ sourceText: "Có mười lăm người đi", diffSegments: null });
  });

  it("clearing the highlight keeps the source for the next normalisation", async () => {
    shell.answers.set("tts_normalize", () => ({ status: "ok", normalized_text: "Có mười lăm" }));
    const view = renderNormalize("Có 15");
    await normalize(view);
    act(() => view.result.current.onClearDiff());
    expect(view.result.current.state).toMatchObject({
      diffSegments: null,
      isNormalized: false,
      sourceText: "Có 15",
      text: "Có mười lăm",
    });
    await normalize(view);
    expect(normalizeCalls().map((call) => (call.args as { text: string }).text)).toEqual([
      "Có 15",
      "Có 15",
    ]);
  });
});
