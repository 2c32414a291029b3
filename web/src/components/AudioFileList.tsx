import { useVirtualizer } from "@tanstack/react-virtual";
import { FileAudio } from "lucide-react";
import {
  useCallback,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
} from "react";

import { callLoggingFailure } from "../app/loggedCommand";
import type { AudioListItem } from "../app/types";
import { isActiveRow, playerRow } from "../lib/audioList";
import { FacilitiesContext } from "../shell/facilities";
import { AudioRow, rowHeight, TickBox, type RowActions } from "./AudioRow";
import { PlayerBar, type PlayerBarProps } from "./PlayerBar";
import { focusFirstOf } from "./ui/focusBack";
import { Hint } from "./ui/Hint";
import { useSharedHint } from "./ui/SharedHint";

/** With the player bar's inputs but its URL, which is the player row's. */
export interface AudioFileListProps extends Omit<PlayerBarProps, "audioUrl"> {
  files: AudioListItem[];
  selectedFileIds: string[];
  onSelectionChange: (ids: string[]) => void;
  activeFilePath: string;
  onPlayFile: (row: AudioListItem) => void;
  onDelete: (row: AudioListItem) => void;
}

/** Rows drawn beyond the edges of the view, so that a short scroll shows no gap. */
const overscan = 5;

/** The row the arrow keys, Home and End move to from the row at index, of count rows. */
function rowAfterKey(key: string, index: number, count: number): number | null {
  if (key === "ArrowDown") return Math.min(index + 1, count - 1);
  if (key === "ArrowUp") return Math.max(index - 1, 0);
  if (key === "Home") return 0;
  if (key === "End") return count - 1;
  return null;
}

/**
 * The files of the output folder and the scheduled jobs, with the active file's player. Only
 * the rows in view (and a few beyond) are in the page; the table's heading and its keyboard use
 * stay those of a whole table: Tab reaches one row, the arrow keys, Home and End move between
 * the rows, and Enter or Space plays the row as a click does.
 */
export function AudioFileList(props: AudioFileListProps) {
  const { files, selectedFileIds, activeFilePath, fileName, isPlaying } = props;
  const facilities = useContext(FacilitiesContext);
  const playing = playerRow(files, activeFilePath, fileName);
  const allSelected = files.length > 0 && selectedFileIds.length === files.length;
  const selected = useMemo(() => new Set(selectedFileIds), [selectedFileIds]);

  const viewport = useRef<HTMLDivElement>(null);
  // The rows' tooltips: one for the list, made for the element pointed at or reached.
  const rowHints = useSharedHint();
  const section = useRef<HTMLElement>(null);
  // The rows' places are worked out again only when the rows change, not at every scroll.
  const itemKey = useCallback((index: number) => files[index]?.id ?? index, [files]);
  const virtualizer = useVirtualizer({
    count: files.length,
    getScrollElement: () => viewport.current,
    estimateSize: () => rowHeight,
    getItemKey: itemKey,
    overscan,
  });

  // The row that Tab reaches, and the row that is to take the focus once it is drawn.
  const [tabStop, setTabStop] = useState(0);
  const focusWanted = useRef<number | null>(null);
  const stop = Math.min(tabStop, Math.max(files.length - 1, 0));

  // The handlers of the rows read the latest props through this, so that the rows' actions
  // never change and an unchanged row never renders again.
  const latest = useRef(props);
  useLayoutEffect(() => {
    latest.current = props;
  });

  const actions = useMemo<RowActions>(() => {
    const moveTo = (index: number) => {
      focusWanted.current = index;
      setTabStop(index);
      virtualizer.scrollToIndex(index);
    };
    return {
      play: (row) => latest.current.onPlayFile(row),
      select: (row, checked) => {
        const ids = latest.current.selectedFileIds;
        latest.current.onSelectionChange(
          checked ? [...ids, row.id] : ids.filter((id) => id !== row.id),
        );
      },
      showInFolder: (row) =>
        void callLoggingFailure(
          facilities,
          (commands) => commands.showInFolder({ path: row.filePath }),
          "Lỗi khi mở thư mục:",
        ),
      // The focus goes on before the row goes, so that it never falls to the page's body: to
      // the row that takes the deleted one's place, else to the one before it, else to the list.
      remove: (row, index) => {
        const drawn = (at: number) =>
          viewport.current?.querySelector<HTMLElement>(`tr[data-index="${at}"]`);
        const last = index === latest.current.files.length - 1;
        const next = last ? index - 1 : index + 1;
        if (!focusFirstOf(next >= 0 ? drawn(next) : null, section.current))
          focusWanted.current = index;
        setTabStop(last ? Math.max(index - 1, 0) : index);
        latest.current.onDelete(row);
      },
      focused: setTabStop,
      key: (event: KeyboardEvent, row, index) => {
        if (event.key === "Enter" || event.key === " ") {
          event.preventDefault();
          if (row.format !== "PLANNING") latest.current.onPlayFile(row);
          return;
        }
        const next = rowAfterKey(event.key, index, latest.current.files.length);
        if (next === null) return;
        event.preventDefault();
        moveTo(next);
      },
    };
  }, [facilities, virtualizer]);

  // A row asked to take the focus does so once it is drawn; with no row left, the list does.
  useEffect(() => {
    const wanted = focusWanted.current;
    if (wanted === null) return;
    if (files.length === 0) {
      focusWanted.current = null;
      section.current?.focus({ preventScroll: true });
      return;
    }
    const index = Math.min(wanted, files.length - 1);
    const row = viewport.current?.querySelector<HTMLElement>(`tr[data-index="${index}"]`);
    if (row && focusFirstOf(row)) focusWanted.current = null;
  });

  const items = virtualizer.getVirtualItems();
  const before = items.length ? items[0].start : 0;
  const after = items.length ? virtualizer.getTotalSize() - items[items.length - 1].end : 0;

  return (
    <section
      ref={section}
      tabIndex={-1}
      aria-labelledby="audio-list-title"
      className="flex min-h-[150px] flex-1 flex-col overflow-hidden rounded-lg border border-border bg-card outline-none"
    >
      <header className="flex h-11 shrink-0 items-center gap-4 border-b border-border px-4">
        <h2
          id="audio-list-title"
          className="shrink-0 text-xs font-semibold tracking-wider text-muted-foreground uppercase"
        >
          Danh Sách File Đã Tạo
        </h2>
        <div className="flex min-w-0 flex-1 justify-center">
          {playing ? (
            <PlayerBar
              audioUrl={playing.audioUrl}
              fileName={fileName}
              isPlaying={isPlaying}
              currentTime={props.currentTime}
              duration={props.duration}
              onPlay={props.onPlay}
              onPause={props.onPause}
              onSeek={props.onSeek}
            />
          ) : (
            <p className="text-xs text-muted-foreground italic">Chọn một file bên dưới để phát</p>
          )}
        </div>
      </header>
      {files.length === 0 ? (
        <div className="flex min-h-0 flex-1 flex-col items-center justify-center gap-2 text-muted-foreground">
          <FileAudio className="size-8 opacity-40" aria-hidden />
          <p className="text-sm">Chưa có file âm thanh nào được tạo</p>
        </div>
      ) : (
        <div
          ref={viewport}
          data-list-viewport
          className="min-h-0 flex-1 overflow-auto"
          {...rowHints.handlers}
        >
          <table
            aria-labelledby="audio-list-title"
            aria-rowcount={files.length + 1}
            className="w-full table-fixed border-collapse text-sm"
          >
            <thead className="sticky top-0 z-10 bg-card text-[11px] tracking-wider text-muted-foreground uppercase">
              <tr aria-rowindex={1} className="border-b border-border text-left">
                <th className="w-10 px-3 py-2">
                  <Hint text="Chọn tất cả">
                    <span className="inline-flex">
                      <TickBox
                        checked={allSelected}
                        label="Chọn tất cả"
                        onChange={(checked) =>
                          props.onSelectionChange(checked ? files.map((row) => row.id) : [])
                        }
                      />
                    </span>
                  </Hint>
                </th>
                <th className="w-[22%] px-2 py-2 font-semibold">Tên File</th>
                <th className="px-2 py-2 font-semibold">Nội Dung</th>
                <th className="w-[16%] px-2 py-2 font-semibold">Giọng Nói</th>
                <th className="w-24 px-2 py-2 font-semibold">Thời Lượng</th>
                <th className="w-24 px-2 py-2 font-semibold">Định Dạng</th>
                <th className="w-36 px-2 py-2 font-semibold">Ngày Tạo</th>
                <th className="w-20 px-2 py-2">
                  <span className="sr-only">Thao tác</span>
                </th>
              </tr>
            </thead>
            <tbody>
              {before > 0 && <Spacer height={before} />}
              {items.map((item) => {
                const row = files[item.index];
                const active = isActiveRow(row, activeFilePath, fileName);
                return (
                  <AudioRow
                    key={row.id}
                    row={row}
                    index={item.index}
                    active={active}
                    isPlaying={active && isPlaying}
                    selected={selected.has(row.id)}
                    tabStop={item.index === stop}
                    actions={actions}
                  />
                );
              })}
              {after > 0 && <Spacer height={after} />}
            </tbody>
          </table>
        </div>
      )}
      {rowHints.hint}
    </section>
  );
}

/** Stands for the rows out of view, so that the scroll bar measures the whole list. */
function Spacer({ height }: { height: number }) {
  return (
    <tr aria-hidden style={{ height }}>
      <td colSpan={8} className="p-0" />
    </tr>
  );
}
