import { Redo2, Undo2 } from "lucide-react";
import {
  useLayoutEffect,
  useRef,
  type ClipboardEvent,
  type KeyboardEvent,
  type MouseEvent,
} from "react";

import type { DiffSegment } from "../app/types";
import {
  caretCount,
  endOf,
  placeCaret,
  selectRange,
  selectionInside,
  showLines,
  shownText,
} from "../lib/editableText";
import { chunkLines, chunkPattern, diffLines, markedLines, plainLines } from "../lib/textMarkup";
import { Hint } from "./ui/Hint";
import { IconButton } from "./ui/IconButton";

export interface TextEditorProps {
  text: string;
  /** The chunk the server is analysing, swept in the text while it is set. */
  analyzingChunk: string | null;
  /** The diff against the text before normalisation, shown while not empty. */
  diffSegments: DiffSegment[] | null;
  /** A diff is owed to the text, worked out once the analysed chunk goes. */
  diffOwed: boolean;
  isNormalizing: boolean;
  onTextChange: (text: string) => void;
  onClearDiff: () => void;
}

const MARKERS = [
  {
    label: "| Dừng ngắn",
    hint: "Dừng ngắn (|) - Chèn khoảng nghỉ ngắn giữa các cụm từ (30ms - 100ms)",
    insert: " | ",
    caret: 3,
  },
  {
    label: "... Dừng dài",
    hint: "Dừng dài (...) - Chèn khoảng nghỉ dài giữa các câu hoặc đoạn (480ms)",
    insert: "... ",
    caret: 4,
  },
  {
    label: "! Biểu cảm",
    hint: "Biểu cảm (!) - Tăng ngữ điệu biểu cảm mạnh mẽ ở cuối câu",
    insert: "! ",
    caret: 2,
  },
];

// Lines of a diff drawn a frame, when its text is already shown with its chips.
const DIFF_SLICE = 40;

// The strips that draw the frame's pulse, beneath the text (the editor comes after them).
const GLOW_EDGES = ["top", "right", "bottom", "left"] as const;

const FORMATTING_KEYS = new Set(["b", "i", "u"]);

/** Whether the content shows more than plain text: the sweep, a highlight or a marker chip. */
const showsMarkup = (editor: HTMLElement) =>
  !!editor.querySelector(".scanning-wipe, mark, [class^='punc-marker']");

/**
 * The text to be spoken, a line a block. Its content is rebuilt from `text` only where the
 * rendering must change, and then only the lines that changed: while the user types into plain
 * text nothing is replaced, so the caret and the browser's undo history stay.
 */
export function TextEditor({
  text,
  analyzingChunk,
  diffSegments,
  diffOwed,
  isNormalizing,
  onTextChange,
  onClearDiff,
}: TextEditorProps) {
  const editorRef = useRef<HTMLDivElement>(null);
  // The diff the content shows, so that the same list given again changes nothing.
  const shownDiff = useRef<DiffSegment[] | null>(null);
  // The lines the content shows as blocks, so that the next rendering replaces only the
  // lines that changed; null once the user's typing may have changed them.
  const shownLines = useRef<string[] | null>(null);
  // The next slice of a diff being drawn a slice a frame; any other rendering ends it.
  const nextSlice = useRef<number | null>(null);
  const hasDiff = !!diffSegments?.length || diffOwed;

  useLayoutEffect(() => {
    const editor = editorRef.current!;
    const caret = () => (document.activeElement === editor ? caretCount(editor) : null);
    const caretBefore = caret();
    const show = (lines: string[], caretAt: number | null) => {
      showLines(editor, lines, shownLines.current);
      shownLines.current = lines;
      if (caretAt !== null) placeCaret(editor, caretAt);
    };
    const stopSlices = () => {
      if (nextSlice.current !== null) cancelAnimationFrame(nextSlice.current);
      nextSlice.current = null;
    };
    const showByLine = (lines: string[]) => {
      stopSlices();
      show(lines, caretBefore);
    };
    // The diff of a long text marks nearly every line: drawn at once, its blocks cost the
    // browser one frame of several hundred milliseconds on a busy machine. Over the same text
    // with its chips, it goes in a slice of lines a frame, from the top; the text stays as it is.
    const showDiffByLine = (lines: string[]) => {
      const shown = shownLines.current;
      if (lines.length <= DIFF_SLICE || shown?.length !== lines.length) return showByLine(lines);
      let drawn = 0;
      const drawSlice = () => {
        drawn = Math.min(lines.length, drawn + DIFF_SLICE);
        const caretAt = caret();
        show(drawn < lines.length ? [...lines.slice(0, drawn), ...shown.slice(drawn)] : lines, caretAt);
        nextSlice.current = drawn < lines.length ? requestAnimationFrame(drawSlice) : null;
      };
      stopSlices();
      drawSlice();
    };

    if (analyzingChunk) {
      let pattern: RegExp;
      try {
        pattern = chunkPattern(analyzingChunk);
      } catch (failure) {
        console.error("Regex highlighting failed:", failure);
        return;
      }
      shownDiff.current = null;
      showByLine(chunkLines(text, pattern));
    } else if (diffSegments?.length) {
      if (diffSegments === shownDiff.current) return;
      shownDiff.current = diffSegments;
      showDiffByLine(diffLines(diffSegments));
    } else if (diffOwed) {
      // The diff comes in a moment and marks the same chips: showing the plain text meanwhile
      // would draw every line twice.
      shownDiff.current = null;
      showByLine(markedLines(text));
    } else {
      shownDiff.current = null;
      const shown = shownText(editor);
      const differs = shown !== text && text !== `${shown}\n`;
      if (showsMarkup(editor) || differs) showByLine(plainLines(text));
      else shownLines.current = null;
    }
  }, [text, diffSegments, analyzingChunk, diffOwed]);
  useLayoutEffect(
    () => () => {
      if (nextSlice.current !== null) cancelAnimationFrame(nextSlice.current);
    },
    [],
  );

  const editor = () => editorRef.current!;

  const readInput = () => {
    const shown = shownText(editor());
    if (shown !== text) onTextChange(shown);
  };

  const onBlur = () => {
    readInput();
    // Drops whatever formatting the browser put in while the user typed.
    if (!hasDiff) {
      const lines = plainLines(shownText(editor()));
      showLines(editor(), lines, null);
      shownLines.current = lines;
    }
  };

  const onPaste = (event: ClipboardEvent) => {
    event.preventDefault();
    // As typed text: it joins the undo history and fires an input.
    document.execCommand("insertText", false, event.clipboardData.getData("text/plain"));
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if ((event.ctrlKey || event.metaKey) && FORMATTING_KEYS.has(event.key.toLowerCase())) {
      event.preventDefault();
    }
  };

  // Buttons act on mouse-down with the default prevented, so the editor keeps its selection.
  const insertMarker = (event: MouseEvent, marker: string, caretAt: number) => {
    event.preventDefault();
    const target = editor();
    // Taken before the focus, which may move a selection that lies outside.
    const range = selectionInside(target)
      ? window.getSelection()!.getRangeAt(0).cloneRange()
      : endOf(target);
    target.focus();
    range.deleteContents();
    const inserted = document.createTextNode(marker);
    range.insertNode(inserted);
    const caret = document.createRange();
    caret.setStart(inserted, caretAt);
    caret.collapse(true);
    selectRange(caret);
    readInput();
  };

  const runHistory = (event: MouseEvent, command: "undo" | "redo") => {
    event.preventDefault();
    editor().focus();
    document.execCommand(command);
    readInput();
  };

  return (
    <section className="flex min-h-[150px] flex-1 flex-col overflow-hidden rounded-lg border border-border bg-card">
      <header className="flex h-11 shrink-0 items-center gap-4 border-b border-border px-4">
        <h2 className="text-xs font-semibold tracking-wider text-muted-foreground uppercase">
          Biên Tập Văn Bản
        </h2>
        <div className="flex items-center gap-1.5" role="toolbar" aria-label="Ngữ Điệu">
          <span className="mr-1 text-[11px] font-semibold tracking-wider text-muted-foreground uppercase">
            Ngữ Điệu:
          </span>
          {MARKERS.map(({ label, hint, insert, caret }) => (
            <Hint key={label} text={hint}>
              <button
                type="button"
                className="rounded-md border border-border bg-secondary px-2 py-0.5 font-mono text-xs text-secondary-foreground hover:border-primary/50 hover:text-primary"
                onMouseDown={(event) => insertMarker(event, insert, caret)}
              >
                {label}
              </button>
            </Hint>
          ))}
        </div>
        <div className="ml-auto flex items-center gap-1">
          {(
            [
              ["Hoàn tác (Ctrl+Z)", "undo", Undo2],
              ["Làm lại (Ctrl+Y)", "redo", Redo2],
            ] as const
          ).map(([label, command, Icon]) => (
            <IconButton
              key={command}
              label={label}
              className="rounded-md p-1.5 text-muted-foreground hover:bg-secondary hover:text-foreground"
              onMouseDown={(event) => runHistory(event, command)}
            >
              <Icon className="size-4" />
            </IconButton>
          ))}
        </div>
      </header>
      <div
        className={`relative m-2 flex min-h-0 flex-1 flex-col rounded-md border ${
          isNormalizing ? "siri-glow-active border-emerald-500" : "border-transparent"
        }`}
      >
        {isNormalizing &&
          GLOW_EDGES.map((edge) => (
            <div key={edge} className="siri-glow-edge" data-edge={edge} aria-hidden="true" />
          ))}
        <div
          ref={editorRef}
          role="textbox"
          aria-multiline="true"
          aria-label="Biên Tập Văn Bản"
          aria-placeholder="Nhập hoặc dán văn bản cần chuyển đổi..."
          contentEditable
          suppressContentEditableWarning
          spellCheck={false}
          // While the diff shows, the text keeps clear of the button that clears it.
          className={`editor-content relative min-h-0 flex-1 overflow-y-auto rounded-md pt-2 pb-1 pl-3 text-sm leading-relaxed break-words whitespace-pre-wrap outline-none select-text focus-visible:ring-2 focus-visible:ring-ring ${
            hasDiff ? "pr-32" : "pr-3"
          }`}
          onInput={readInput}
          onBlur={onBlur}
          onPaste={onPaste}
          onKeyDown={onKeyDown}
        />
        {text === "" && (
          <div className="pointer-events-none absolute top-2 left-3 text-sm text-muted-foreground">
            Nhập hoặc dán văn bản cần chuyển đổi...
          </div>
        )}
        {hasDiff && (
          <Hint text="Nhấn để ẩn các highlight">
            <button
              type="button"
              className="absolute top-2 right-5 rounded-md border border-green-500/40 bg-card/90 px-2 py-0.5 text-xs text-green-400 hover:bg-green-500/10"
              onClick={() => {
                onClearDiff();
                // The button goes with the highlights: the focus goes on to the text.
                editorRef.current?.focus();
              }}
            >
              Xóa Highlight
            </button>
          </Hint>
        )}
        {/* Below the text, never on it. */}
        <div className="pointer-events-none shrink-0 px-3 pb-1 text-right text-[11px] text-muted-foreground">
          {text.length} ký tự
        </div>
      </div>
    </section>
  );
}
