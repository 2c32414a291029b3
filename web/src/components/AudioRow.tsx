import { memo, type KeyboardEvent } from "react";

import type { AudioListItem } from "../app/types";
import { rowCreatedAt, rowDuration, rowFormat, statusChip } from "../lib/audioList";
import { IconButton } from "./ui/IconButton";
import { IsolatedText } from "./ui/IsolatedText";
import { SpriteIcon, type SpriteIconName } from "./ui/IconSprite";
import { hintAttribute } from "./ui/SharedHint";

/**
 * The height of one row in pixels, by which the list places the rows: the action buttons'
 * 24 px with 8 px above and below, and the 1 px line under the row.
 */
export const rowHeight = 41;

/**
 * The columns of the heading and of every row, as a table of fixed layout would share them:
 * tick, name, text (the rest), voice, length, format, date, actions. The 2 px left edge that
 * marks the active row is part of every row, the heading's too, so the columns line up.
 */
export const rowColumns =
  "grid grid-cols-[2.5rem_22%_minmax(0,1fr)_16%_6rem_6rem_9rem_5rem] items-center border-l-2";

/**
 * A check box: a button with the check box role, which Space and a click tick or untick and
 * Enter leaves alone, as a desktop one. Light enough for every row of a long list.
 */
export function TickBox(props: {
  checked: boolean;
  label: string;
  onChange: (checked: boolean) => void;
}) {
  const { checked } = props;
  return (
    <button
      type="button"
      role="checkbox"
      aria-checked={checked}
      aria-label={props.label}
      data-state={checked ? "checked" : "unchecked"}
      onClick={() => props.onChange(!checked)}
      onKeyDown={(event) => event.key === "Enter" && event.preventDefault()}
      className="flex size-4 items-center justify-center rounded border border-border bg-background data-[state=checked]:border-primary data-[state=checked]:bg-primary"
    >
      {checked && <SpriteIcon name="check" className="size-3 text-primary-foreground" />}
    </button>
  );
}

function StatusChip({ row }: { row: AudioListItem }) {
  const chip = statusChip(row);
  if (!chip) return null;
  const look = chip.failed
    ? "bg-destructive/15 text-destructive"
    : "animate-pulse bg-primary/15 text-primary";
  return (
    <span
      {...{ [hintAttribute]: row.statusLog ?? "" }}
      className={`ml-2 shrink-0 rounded-full px-1.5 py-0.5 text-[10px] font-semibold ${look}`}
    >
      {chip.text}
    </span>
  );
}

function rowIcon(row: AudioListItem, active: boolean, isPlaying: boolean): [SpriteIconName, string] {
  if (row.format === "PLANNING") return ["clock", "text-amber-500"];
  if (!active) return ["file-audio", "text-muted-foreground"];
  return isPlaying ? ["pause", "animate-pulse text-primary"] : ["play", "text-primary"];
}

/** What a row does; the list keeps these the same from render to render. */
export interface RowActions {
  play: (row: AudioListItem) => void;
  select: (row: AudioListItem, checked: boolean) => void;
  showInFolder: (row: AudioListItem) => void;
  remove: (row: AudioListItem, index: number) => void;
  /** The row took the focus: the list's keyboard position follows it. */
  focused: (index: number) => void;
  /** A key on the row itself (not on one of its controls). */
  key: (event: KeyboardEvent<HTMLElement>, row: AudioListItem, index: number) => void;
}

interface AudioRowProps {
  row: AudioListItem;
  index: number;
  active: boolean;
  /** Whether the active row's file plays; false for the others. */
  isPlaying: boolean;
  selected: boolean;
  /** The one row that Tab reaches; the arrow keys move it. */
  tabStop: boolean;
  actions: RowActions;
}

const stopClick = (event: { stopPropagation: () => void }) => event.stopPropagation();

/**
 * One row of the library, a block placed at its index's height. Only rows whose values changed
 * render again: a rescan keeps the rows it finds unchanged, and the actions stay the same. Its
 * tooltips are the list's shared one.
 */
export const AudioRow = memo(function AudioRow({
  row,
  index,
  active,
  isPlaying,
  selected,
  tabStop,
  actions,
}: AudioRowProps) {
  const planning = row.format === "PLANNING";
  const [icon, iconLook] = rowIcon(row, active, isPlaying);
  return (
    <div
      role="row"
      data-testid="audio-row"
      data-index={index}
      aria-rowindex={index + 2}
      aria-current={active || undefined}
      tabIndex={tabStop ? 0 : -1}
      onFocus={(event) => event.target === event.currentTarget && actions.focused(index)}
      onKeyDown={(event) => event.target === event.currentTarget && actions.key(event, row, index)}
      onClick={() => !planning && actions.play(row)}
      className={`${rowColumns} absolute top-0 left-0 w-full [contain:strict] border-b border-b-border/60 text-sm outline-none focus-visible:bg-primary/5 focus-visible:shadow-[inset_0_2px_0_var(--ring),inset_0_-2px_0_var(--ring)] ${
        active ? "border-l-primary bg-primary/10" : "border-l-transparent hover:bg-muted/40"
      } ${planning ? "" : "cursor-pointer"}`}
      style={{ height: rowHeight, transform: `translateY(${index * rowHeight}px)` }}
    >
      <div role="cell" className="px-3" onClick={stopClick}>
        <TickBox
          checked={selected}
          label={`Chọn ${row.name}`}
          onChange={(checked) => actions.select(row, checked)}
        />
      </div>
      <div role="cell" className="flex min-w-0 items-center gap-2 px-2">
        <SpriteIcon name={icon} className={`size-4 shrink-0 ${iconLook}`} />
        <span className={`truncate ${active ? "font-bold text-primary" : ""}`}>
          <IsolatedText text={row.name} />
        </span>
      </div>
      <div role="cell" className="min-w-0 px-2">
        {row.text ? (
          <span {...{ [hintAttribute]: row.text }} className="block truncate text-muted-foreground">
            {row.text}
          </span>
        ) : (
          <span className="text-muted-foreground/50 italic">Không có nội dung</span>
        )}
      </div>
      <div role="cell" className="flex min-w-0 items-center px-2">
        <span className="truncate">
          <IsolatedText text={row.speaker} />
        </span>
        <StatusChip row={row} />
      </div>
      <div role="cell" className="px-2 font-mono text-xs tabular-nums">
        {rowDuration(row)}
      </div>
      <div role="cell" className="px-2 text-xs">
        {rowFormat(row)}
      </div>
      <div role="cell" className="px-2 text-xs text-muted-foreground tabular-nums">
        {rowCreatedAt(row)}
      </div>
      <div role="cell" className="flex items-center justify-end gap-1 px-2" onClick={stopClick}>
        {!planning && (
          <IconButton
            label="Mở thư mục chứa file"
            ownHint={false}
            onClick={() => actions.showInFolder(row)}
            className="rounded p-1 text-muted-foreground hover:bg-muted hover:text-foreground"
          >
            <SpriteIcon name="folder-open" className="size-4" />
          </IconButton>
        )}
        <IconButton
          label="Xóa file"
          ownHint={false}
          onClick={() => actions.remove(row, index)}
          className="rounded p-1 text-muted-foreground hover:bg-destructive/15 hover:text-destructive"
        >
          <SpriteIcon name="trash" className="size-4" />
        </IconButton>
      </div>
    </div>
  );
});
