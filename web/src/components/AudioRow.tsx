import * as Checkbox from "@radix-ui/react-checkbox";
import { Check, Clock, FileAudio, FolderOpen, Pause, Play, Trash2 } from "lucide-react";
import { memo, type KeyboardEvent } from "react";

import type { AudioListItem } from "../app/types";
import { rowCreatedAt, rowDuration, rowFormat, statusChip } from "../lib/audioList";
import { IconButton } from "./ui/IconButton";
import { IsolatedText } from "./ui/IsolatedText";
import { hintAttribute } from "./ui/SharedHint";

/** The height of one row in pixels: the list places the rows on screen by it. */
export const rowHeight = 37;

export function TickBox(props: {
  checked: boolean;
  label: string;
  onChange: (checked: boolean) => void;
}) {
  return (
    <Checkbox.Root
      checked={props.checked}
      onCheckedChange={(checked) => props.onChange(checked === true)}
      aria-label={props.label}
      className="flex size-4 items-center justify-center rounded border border-border bg-background data-[state=checked]:border-primary data-[state=checked]:bg-primary"
    >
      <Checkbox.Indicator>
        <Check className="size-3 text-primary-foreground" aria-hidden />
      </Checkbox.Indicator>
    </Checkbox.Root>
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

function RowIcon({ row, active, isPlaying }: { row: AudioListItem; active: boolean; isPlaying: boolean }) {
  if (row.format === "PLANNING") return <Clock className="size-4 shrink-0 text-amber-500" aria-hidden />;
  if (!active) return <FileAudio className="size-4 shrink-0 text-muted-foreground" aria-hidden />;
  return isPlaying ? (
    <Pause className="size-4 shrink-0 animate-pulse text-primary" aria-hidden />
  ) : (
    <Play className="size-4 shrink-0 text-primary" aria-hidden />
  );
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
  key: (event: KeyboardEvent<HTMLTableRowElement>, row: AudioListItem, index: number) => void;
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

/**
 * One row of the library. Only rows whose values changed render again: a rescan keeps the rows
 * it finds unchanged, and the actions stay the same. Its tooltips are the list's shared one.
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
  return (
    <tr
      data-testid="audio-row"
      data-index={index}
      aria-rowindex={index + 2}
      aria-current={active || undefined}
      tabIndex={tabStop ? 0 : -1}
      onFocus={(event) => event.target === event.currentTarget && actions.focused(index)}
      onKeyDown={(event) => event.target === event.currentTarget && actions.key(event, row, index)}
      onClick={() => !planning && actions.play(row)}
      className={`border-b border-l-2 border-b-border/60 outline-none focus-visible:bg-primary/5 focus-visible:[&>td]:shadow-[inset_0_2px_0_var(--ring),inset_0_-2px_0_var(--ring)] ${
        active ? "border-l-primary bg-primary/10" : "border-l-transparent hover:bg-muted/40"
      } ${planning ? "" : "cursor-pointer"}`}
      style={{ height: rowHeight }}
    >
      <td className="px-3 py-2" onClick={(event) => event.stopPropagation()}>
        <TickBox
          checked={selected}
          label={`Chọn ${row.name}`}
          onChange={(checked) => actions.select(row, checked)}
        />
      </td>
      <td className="px-2 py-2">
        <div className="flex min-w-0 items-center gap-2">
          <RowIcon row={row} active={active} isPlaying={isPlaying} />
          <span className={`truncate ${active ? "font-bold text-primary" : ""}`}>
            <IsolatedText text={row.name} />
          </span>
        </div>
      </td>
      <td className="px-2 py-2">
        {row.text ? (
          <span {...{ [hintAttribute]: row.text }} className="block truncate text-muted-foreground">
            {row.text}
          </span>
        ) : (
          <span className="text-muted-foreground/50 italic">Không có nội dung</span>
        )}
      </td>
      <td className="px-2 py-2">
        <div className="flex min-w-0 items-center">
          <span className="truncate">
            <IsolatedText text={row.speaker} />
          </span>
          <StatusChip row={row} />
        </div>
      </td>
      <td className="px-2 py-2 font-mono text-xs tabular-nums">{rowDuration(row)}</td>
      <td className="px-2 py-2 text-xs">{rowFormat(row)}</td>
      <td className="px-2 py-2 text-xs text-muted-foreground tabular-nums">{rowCreatedAt(row)}</td>
      <td className="px-2 py-2" onClick={(event) => event.stopPropagation()}>
        <div className="flex items-center justify-end gap-1">
          {!planning && (
            <IconButton
              label="Mở thư mục chứa file"
              ownHint={false}
              onClick={() => actions.showInFolder(row)}
              className="rounded p-1 text-muted-foreground hover:bg-muted hover:text-foreground"
            >
              <FolderOpen className="size-4" aria-hidden />
            </IconButton>
          )}
          <IconButton
            label="Xóa file"
            ownHint={false}
            onClick={() => actions.remove(row, index)}
            className="rounded p-1 text-muted-foreground hover:bg-destructive/15 hover:text-destructive"
          >
            <Trash2 className="size-4" aria-hidden />
          </IconButton>
        </div>
      </td>
    </tr>
  );
});
