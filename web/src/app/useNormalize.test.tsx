import { act, renderHook, waitFor } from "@testing-library/react";
import { beforeAll, beforeEach, describe, expect, it } from "vitest";

import { computeDiff } from "../lib/wordDiff";
import { FakeShell } from "../test/fakeShell";
import { typedState } from "../test/normalizeState";
import { loadDiff } from "./diffOnDemand";
import { usePatchState } from "./pageState";
import { useNormalize } from "./useNormalize";

const EVENT = "tts-normalize-progress";

let shell: FakeShell;

// The events of a normalisation find the diff loaded, as the flow loads it before it starts.
beforeAll(() => loadDiff());

beforeEach(() => {
  shell = new FakeShell().install();
});

function renderNormalize(text = "") {
  return renderHook(() => {
    const [state, update] = usePatchState(typedState(text));
    return { state, update, ...useNormalize(state, update) };
  });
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
  it("show the chunk, then each finished text against the source, until done", async () => {
    const view = renderNormalize("Có 15 người.\nVà 3 con.");
    await listening();
    const state = () => view.result.current.state;

    act(() => shell.emit(EVENT, { event: "scanning", chunk: "Có 15 người." }));
    expect(state().analyzingChunk).toBe("Có 15 người.");
    act(() => shell.emit(EVENT, { event: "chunk_done", text: "Có mười lăm người.\nVà 3 con." }));
    expect(state()).toMatchObject({
      text: "Có mười lăm người.\nVà 3 con.",
      lastNormalizedText: "Có mười lăm người.\nVà 3 con.",
      diffSegments: computeDiff("Có 15 người.\nVà 3 con.", "Có mười lăm người.\nVà 3 con."),
      analyzingChunk: "Có 15 người.",
    });
    act(() => shell.emit(EVENT, { event: "done" }));
    expect(state().analyzingChunk).toBeNull();

    act(() => shell.emit(EVENT, { event: "scanning", chunk: "Và 3 con." }));
    act(() => shell.emit(EVENT, { event: "error", message: "hỏng" }));
    expect(state().analyzingChunk).toBeNull();
  });

  it("diff against the last given text when there is no source", async () => {
    const view = renderNormalize("");
    await listening();
    act(() => view.result.current.update({ lastNormalizedText: "Số 7" }));
    act(() => shell.emit(EVENT, { event: "chunk_done", text: "Số bảy" }));
    expect(view.result.current.state.diffSegments).toEqual(computeDiff("Số 7", "Số bảy"));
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
    act(() => shell.emit(EVENT, payload));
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

  it("keep the source while a diff shows, and the diff follows the edit", async () => {
    shell.answers.set("tts_normalize", () => ({ status: "ok", normalized_text: "Có mười lăm" }));
    const view = renderNormalize("Có 15");
    await normalize(view);
    act(() => view.result.current.onTextChange("Có mười lăm người"));
    expect(view.result.current.state).toMatchObject({
      text: "Có mười lăm người",
      sourceText: "Có 15",
      diffSegments: computeDiff("Có 15", "Có mười lăm người"),
      isNormalized: false,
    });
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
