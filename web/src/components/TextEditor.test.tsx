import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { UserEvent } from "@testing-library/user-event";
import { afterEach, beforeAll, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";

import { textEditorProps } from "../app/componentProps";
import { usePatchState } from "../app/pageState";
import { loadDiff } from "../app/diffOnDemand";
import { useNormalize } from "../app/useNormalize";
import { caretCount, shownText } from "../lib/editableText";
import { userOnFakeClock } from "../test/fakeClock";
import { FakeShell } from "../test/fakeShell";
import { typedState } from "../test/normalizeState";
import { TextEditor } from "./TextEditor";
import { TooltipProvider } from "./ui/IconButton";

const EVENT = "tts-normalize-progress";
let shell: FakeShell;
let user: UserEvent;

/** The editor as the page holds it: the page's state and the normalise flow behind it. */
function Workspace({ text = "" }: { text?: string }) {
  const [state, update] = usePatchState(typedState(text));
  const { onTextChange, onClearDiff, onNormalize } = useNormalize(state, update);
  return (
    <TooltipProvider>
      <TextEditor {...textEditorProps(state, { onTextChange, onClearDiff })} />
      <button type="button" onClick={() => void onNormalize()}>
        Chuẩn hóa văn bản
      </button>
      <input aria-label="elsewhere" />
      <output data-testid="state-text">{state.text}</output>
    </TooltipProvider>
  );
}

const editor = () => screen.getByRole("textbox", { name: "Biên Tập Văn Bản" });
const stateText = () => screen.getByTestId("state-text").textContent;
const marker = (name: string) => screen.getByRole("button", { name });
/** The content of the editor that shows each line as a block. */
const lineBlocks = (...lines: string[]) =>
  lines.map((line) => `<div class="editor-line">${line || "<br>"}</div>`).join("");
const textNodes = () => {
  const walker = document.createTreeWalker(editor(), NodeFilter.SHOW_TEXT);
  const nodes: Node[] = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) nodes.push(node);
  return nodes;
};

function selectText(node: Node, start: number, end = start) {
  const range = document.createRange();
  range.setStart(node, start);
  range.setEnd(node, end);
  getSelection()!.removeAllRanges();
  getSelection()!.addRange(range);
}

/**
 * The browser's editing commands as far as the editor uses them; jsdom has none. Inserted text
 * goes in at the selection as typing would, and fires an input.
 */
function browserCommands(history: { undo?: () => void; redo?: () => void } = {}) {
  const execCommand = vi.fn((command: string, _ui?: boolean, value?: string) => {
    if (command === "insertText") {
      const range = getSelection()!.getRangeAt(0);
      range.deleteContents();
      const node = document.createTextNode(value ?? "");
      range.insertNode(node);
      selectText(node, node.nodeValue!.length);
    } else {
      history[command as "undo" | "redo"]?.();
    }
    editor().dispatchEvent(new InputEvent("input", { bubbles: true }));
    return true;
  });
  Object.defineProperty(document, "execCommand", { value: execCommand, configurable: true });
  return execCommand;
}

// The events of a normalisation find the diff loaded, as the flow loads it before it starts.
beforeAll(() => loadDiff());

beforeEach(() => {
  user = userOnFakeClock();
  shell = new FakeShell().install();
});

afterEach(() => {
  delete (document as { execCommand?: unknown }).execCommand;
});

describe("typing", () => {
  it("never replaces the content, also in text of several lines", async () => {
    render(<Workspace text={"Dòng một\nDòng hai"} />);
    const [first, second] = textNodes();
    await user.click(editor());
    selectText(second, second.nodeValue!.length);
    await user.keyboard(" có 5 người");

    expect(stateText()).toBe("Dòng một\nDòng hai có 5 người");
    expect(first.isConnected && second.isConnected).toBe(true);
    expect(editor().innerHTML).toBe(lineBlocks("Dòng một", "Dòng hai có 5 người"));
    expect(caretCount(editor())).toBe("Dòng mộtDòng hai có 5 người".length);
  });

  it("shows the placeholder while empty and counts UTF-16 code units", async () => {
    render(<Workspace />);
    expect(screen.getByText("Nhập hoặc dán văn bản cần chuyển đổi...")).toBeInTheDocument();
    expect(screen.getByText("0 ký tự")).toBeInTheDocument();
    await user.type(editor(), "Vui 😀");
    expect(screen.queryByText("Nhập hoặc dán văn bản cần chuyển đổi...")).toBeNull();
    expect(screen.getByText("6 ký tự")).toBeInTheDocument();
  });

  it.each(["b", "I", "u"])("swallows Ctrl and Cmd with %s", async (key) => {
    render(<Workspace text="chữ" />);
    const seen: boolean[] = [];
    const watch = (event: KeyboardEvent) => {
      if (event.key === key) seen.push(event.defaultPrevented);
    };
    window.addEventListener("keydown", watch);
    onTestFinished(() => window.removeEventListener("keydown", watch));
    await user.click(editor());
    await user.keyboard(`{Control>}${key}{/Control}{Meta>}${key}{/Meta}`);
    await user.keyboard(key);
    expect(seen).toEqual([true, true, false]);
  });

  it("pastes only the plain text, as typed text", async () => {
    const execCommand = browserCommands();
    render(<Workspace text="Xin " />);
    await user.click(editor());
    selectText(textNodes()[0], 4);
    const clipboardData = {
      types: ["text/html", "text/plain"],
      getData: (type: string) => (type === "text/html" ? "<b>chào</b> <i>bạn</i>" : "chào bạn"),
    };
    fireEvent.paste(editor(), { clipboardData });

    expect(execCommand).toHaveBeenCalledWith("insertText", false, "chào bạn");
    expect(editor().querySelector("b, i")).toBeNull();
    expect(stateText()).toBe("Xin chào bạn");
  });

  it("drops formatting the browser put in when the editor is left", async () => {
    render(<Workspace text="a" />);
    await user.click(editor());
    editor().innerHTML = "a<b>đậm</b><div>dòng</div>";
    await user.click(screen.getByLabelText("elsewhere"));
    expect(stateText()).toBe("ađậm\ndòng");
    expect(editor().innerHTML).toBe(lineBlocks("ađậm", "dòng"));
  });

  it("undoes and redoes through the browser's history, keeping the focus", async () => {
    let undone = 0;
    let redone = 0;
    browserCommands({ undo: () => undone++, redo: () => redone++ });
    render(<Workspace text="a" />);
    await user.pointer({ keys: "[MouseLeft>]", target: screen.getByRole("button", { name: "Hoàn tác (Ctrl+Z)" }) });
    await user.pointer({ keys: "[MouseLeft>]", target: screen.getByRole("button", { name: "Làm lại (Ctrl+Y)" }) });
    expect([undone, redone]).toEqual([1, 1]);
    expect(document.activeElement).toBe(editor());
  });
});

describe("marker buttons", () => {
  it.each([
    ["| Dừng ngắn", "Một  |  ba", 7],
    ["... Dừng dài", "Một ...  ba", 8],
    ["! Biểu cảm", "Một !  ba", 6],
  ])("%s replaces the selection and leaves the caret after it", async (name, expected, caret) => {
    render(<Workspace text="Một hai ba" />);
    await user.click(editor());
    selectText(textNodes()[0], 4, 7);
    await user.pointer({ keys: "[MouseLeft>]", target: marker(name) });

    expect(stateText()).toBe(expected);
    expect(document.activeElement).toBe(editor());
    expect(caretCount(editor())).toBe(caret);
  });

  it("appends at the end when the caret is outside the editor", async () => {
    render(<Workspace text={"Một\nhai"} />);
    await user.click(screen.getByLabelText("elsewhere"));
    await user.pointer({ keys: "[MouseLeft>]", target: marker("... Dừng dài") });

    expect(stateText()).toBe("Một\nhai... ");
    expect(document.activeElement).toBe(editor());
    expect(caretCount(editor())).toBe("Mộthai... ".length);
  });
});

describe("normalisation view", () => {
  // Events are applied at the next animation frame.
  const emit = async (payload: object) => {
    act(() => shell.emit(EVENT, payload));
    act(() => {
      vi.advanceTimersToNextFrame();
    });
  };
  const listening = () => waitFor(() => expect(shell.listenerCount(EVENT)).toBe(1));

  it("sweeps the chunk, shows each finished text, then highlights what was added", async () => {
    render(<Workspace text={"Có 15 người | đi....\nHết 2 ngày!"} />);
    await listening();

    await emit({ event: "scanning", chunk: "Có 15 người | đi...." });
    const wipe = editor().querySelector(".scanning-wipe")!;
    expect(wipe.textContent).toBe("Có 15 người | đi....");
    expect(wipe.querySelector(".punc-marker-pipe")).toHaveTextContent("|");
    expect(wipe.querySelectorAll(".punc-marker-ellipsis")).toHaveLength(1);

    // The chunk as written is no longer in the text: all of it with chips, no sweep.
    await emit({ event: "chunk_done", text: "Có mười lăm người | đi....\nHết 2 ngày!" });
    expect(editor().querySelector(".scanning-wipe")).toBeNull();
    expect(editor().querySelector("mark")).toBeNull();
    expect(editor().querySelector(".punc-marker-excl")).toHaveTextContent("!");
    expect(screen.getByText("Xóa Highlight")).toBeInTheDocument();

    // White space in the chunk matches any run of it in the text.
    await emit({ event: "scanning", chunk: "Hết  2\nngày!" });
    expect(editor().querySelector(".scanning-wipe")?.textContent).toBe("Hết 2 ngày!");
    await emit({ event: "chunk_done", text: "Có mười lăm người | đi....\nHết hai ngày!" });
    await emit({ event: "done" });

    const marks = [...editor().querySelectorAll("mark")].map((mark) => mark.textContent);
    expect(marks).toEqual(["mười lăm", "hai"]);
    expect(editor().textContent).toBe("Có mười lăm người | đi....Hết hai ngày!");
    expect(editor().querySelector(".punc-marker-pipe")).not.toBeNull();

    await user.click(screen.getByText("Xóa Highlight"));
    expect(editor().querySelector("mark, [class^='punc-marker']")).toBeNull();
    expect(editor().innerHTML).toBe(lineBlocks("Có mười lăm người | đi....", "Hết hai ngày!"));
    expect(screen.queryByText("Xóa Highlight")).toBeNull();
    // The button went with the highlights: the focus is on the text, not on the page's body.
    expect(editor()).toHaveFocus();
  });

  it("keeps the block of a line that neither the sweep nor a highlight touches, chunk to diff", async () => {
    render(<Workspace text={"Có 15 người.\nHết!\nCòn 2."} />);
    await listening();
    await emit({ event: "scanning", chunk: "Có 15 người." });
    const [, chipped, plain] = editor().children;
    expect(chipped.querySelector(".punc-marker-excl")).toHaveTextContent("!");

    await emit({ event: "chunk_done", text: "Có mười lăm người.\nHết!\nCòn 2." });
    await emit({ event: "done" });

    await waitFor(() => expect(editor().querySelector("mark")).toHaveTextContent("mười lăm"));
    expect(editor().children[1]).toBe(chipped);
    expect(editor().children[2]).toBe(plain);
    expect(stateText()).toBe("Có mười lăm người.\nHết!\nCòn 2.");
  });

  it("does not highlight an addition of punctuation only", async () => {
    render(<Workspace text="Một hai ba" />);
    await listening();
    await emit({ event: "chunk_done", text: "Một, | hai ba" });
    expect(editor().querySelector("mark")).toBeNull();
    expect(editor().querySelector(".punc-marker-pipe")).not.toBeNull();
  });

  it("glows while normalising, and puts the caret back by count when the content changes", async () => {
    let answer!: (value: unknown) => void;
    shell.answers.set("tts_normalize", () => new Promise((resolve) => (answer = resolve)));
    render(<Workspace text="Có 15 người đi chợ." />);
    await listening();
    const frame = editor().parentElement!;
    expect(frame).toHaveClass("border-transparent");
    await user.click(screen.getByRole("button", { name: "Chuẩn hóa văn bản" }));
    await waitFor(() => expect(frame).toHaveClass("siri-glow-active"));
    await user.click(editor());
    selectText(textNodes()[0], 3);
    await act(async () => answer({ status: "ok", normalized_text: "Có mười lăm người đi chợ." }));

    expect(frame).not.toHaveClass("siri-glow-active");
    expect(editor().querySelector("mark")).toHaveTextContent("mười lăm");
    expect(caretCount(editor())).toBe(3);
  });

  it("shows the diff a line a block; an edit drops it, replacing only the blocks it marked", async () => {
    shell.answers.set("tts_normalize", () => ({ status: "ok", normalized_text: "Có một.\nCó hai.\n\nCó ba." }));
    render(<Workspace text={"Có 1.\nCó 2.\n\nCó ba."} />);
    await user.click(screen.getByRole("button", { name: "Chuẩn hóa văn bản" }));
    await waitFor(() => expect(editor().querySelectorAll("mark")).toHaveLength(2));
    const before = [...editor().children];
    expect(before.map((line) => line.textContent)).toEqual(["Có một.", "Có hai.", "", "Có ba."]);

    // Typed into the second line, as the browser does it.
    const typedInto = before[1].querySelector("mark")!.firstChild!;
    typedInto.nodeValue = "hai mươi";
    fireEvent.input(editor());

    expect(stateText()).toBe("Có một.\nCó hai mươi.\n\nCó ba.");
    expect(editor().innerHTML).toBe(lineBlocks("Có một.", "Có hai mươi.", "", "Có ba."));
    expect(screen.queryByText("Xóa Highlight")).toBeNull();
    const after = [...editor().children];
    for (const kept of [2, 3]) expect(after[kept]).toBe(before[kept]);
  });

  describe("the diff of a long text", () => {
    const lines = (count: number, number: string) =>
      Array.from({ length: count }, (_, k) => `Dòng ${k}: ${number} người.`);
    const source = lines(100, "5").join("\n");
    const normalised = lines(100, "năm");
    const markedLines = () => [...editor().children].filter((line) => line.querySelector("mark")).length;
    const nextFrame = () =>
      act(() => {
        vi.advanceTimersToNextFrame();
      });

    beforeEach(async () => {
      shell.answers.set("tts_normalize", () => ({ status: "ok", normalized_text: normalised.join("\n") }));
      render(<Workspace text={source} />);
      await user.click(screen.getByRole("button", { name: "Chuẩn hóa văn bản" }));
      await waitFor(() => expect(markedLines()).toBeGreaterThan(0));
    });

    it("is drawn a slice of lines a frame from the top, the text the same all along", async () => {
      expect(editor().children[39].querySelector("mark")).toHaveTextContent("năm");
      expect(editor().children[40].querySelector("mark")).toBeNull();
      expect(shownText(editor())).toBe(normalised.join("\n"));
      nextFrame();
      expect(markedLines()).toBe(80);
      nextFrame();
      expect(markedLines()).toBe(100);
      expect([...editor().children].map((line) => line.textContent)).toEqual(normalised);
      expect(stateText()).toBe(normalised.join("\n"));
    });

    it("stops at an edit made on the way, which stays", async () => {
      // A line the diff has not reached yet, typed over.
      editor().children[60].firstChild!.nodeValue = "Sửa";
      fireEvent.input(editor());
      const edited = normalised.map((line, k) => (k === 60 ? "Sửa" : line));
      expect(stateText()).toBe(edited.join("\n"));
      nextFrame();
      nextFrame();
      expect(editor().querySelector("mark")).toBeNull();
      expect(editor().innerHTML).toBe(lineBlocks(...edited));
    });
  });

  it("leaves the content as it is when the chunk cannot become a pattern", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    render(<Workspace text="Có 15 người" />);
    await listening();
    const before = editor().innerHTML;
    vi.spyOn(globalThis, "RegExp").mockImplementationOnce(function () {
      throw new SyntaxError("bad pattern");
    });
    await emit({ event: "scanning", chunk: "15" });
    expect(editor().innerHTML).toBe(before);
    expect(logged).toHaveBeenCalledWith("Regex highlighting failed:", expect.any(SyntaxError));
  });
});

describe("untrusted text", () => {
  const hostile = "<img src=x onerror=alert(1)> &lt; 5";

  it("stays text when typed", async () => {
    render(<Workspace />);
    await user.click(editor());
    await user.keyboard(hostile);
    await user.click(screen.getByLabelText("elsewhere"));
    expect(stateText()).toBe(hostile);
    expect(editor().querySelector("img")).toBeNull();
    expect(editor().textContent).toBe(hostile);
  });

  it("stays text when the server returns it, in every rendering", async () => {
    shell.answers.set("tts_normalize", () => ({ status: "ok", normalized_text: `${hostile} | năm` }));
    render(<Workspace text={hostile} />);
    await waitFor(() => expect(shell.listenerCount(EVENT)).toBe(1));
    act(() => shell.emit(EVENT, { event: "scanning", chunk: hostile }));
    await waitFor(() => expect(editor().querySelector(".scanning-wipe")).toHaveTextContent(hostile));
    act(() => shell.emit(EVENT, { event: "done" }));
    await waitFor(() => expect(editor().querySelector(".scanning-wipe")).toBeNull());
    await user.click(screen.getByRole("button", { name: "Chuẩn hóa văn bản" }));
    await waitFor(() => expect(editor().querySelector("mark")).not.toBeNull());
    expect(editor().querySelector("img")).toBeNull();
    expect(editor().textContent).toBe(`${hostile} | năm`);
  });
});
