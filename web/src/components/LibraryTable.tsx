import { useVirtualizer } from "@tanstack/react-virtual";
import {
  memo,
  useCallback,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
  type RefObject,
} from "react";

import { callLoggingFailure } from "../app/loggedCommand";
import type { AudioListItem } from "../app/types";
import { isActiveRow } from "../lib/audioList";
import { FacilitiesContext } from "../shell/facilities";
import { AudioRow, rowColumns, rowHeight, TickBox, type RowActions } from "./AudioRow";
import { focusFirstOf } from "./ui/focusBack";
import { Hint } from "./ui/Hint";
import { IconSprite } from "./ui/IconSprite";
import type { SharedHintHandlers } from "./ui/SharedHint";

export interface LibraryTableProps {
  files: AudioListItem[];
  selectedFileIds: string[];
  onSelectionChange: (ids: string[]) => void;
  activeFilePath: string;
  /** The active file's name. */
  fileName: string;
  isPlaying: boolean;
  onPlayFile: (row: AudioListItem) => void;
  onDelete: (row: AudioListItem) => void;
  /** What takes the focus when the last row goes. */
  list: RefObject<HTMLElement | null>;
  /** The rows' shared tooltip, which watches the table. */
  hints: SharedHintHandlers;
}

/**
 * Rows drawn beyond the edges of the view. The rows follow the scroll in the same frame, so
 * these only serve the keyboard's moves to the row next to an edge.
 */
const overscan = 2;

/** The row the arrow keys, Home and End move to from the row at index, of count rows. */
function rowAfterKey(key: string, index: number, count: number): number | null {
  if (key === "ArrowDown") return Math.min(index + 1, count - 1);
  if (key === "ArrowUp") return Math.max(index - 1, 0);
  if (key === "Home") return 0;
  if (key === "End") return count - 1;
  return null;
}

/** The table's heading row, which stays on top as the rows scroll under it. */
const Heading = memo(
  function Heading(props: { allSelected: boolean; onSelectAll: (checked: boolean) => void }) {
    return (
      <div role="rowgroup" className="sticky top-0 z-10 bg-card">
        <div
          role="row"
          aria-rowindex={1}
          className={`${rowColumns} border-b border-border border-l-transparent text-left text-[11px] tracking-wider text-muted-foreground uppercase`}
        >
          <div role="columnheader" className="px-3 py-2">
            <Hint text="Chọn tất cả">
              <span className="inline-flex">
                <TickBox checked={props.allSelected} label="Chọn tất cả" onChange={props.onSelectAll} />
              </span>
            </Hint>
          </div>
          {["Tên File", "Nội Dung", "Giọng Nói", "Thời Lượng", "Định Dạng", "Ngày Tạo"].map((name) => (
            <div key={name} role="columnheader" className="px-2 py-2 font-semibold">
              {name}
            </div>
          ))}
          <div role="columnheader" className="px-2 py-2">
            <span className="sr-only">Thao tác</span>
          </div>
        </div>
      </div>
    );
  },
  // The handler reads the latest rows itself: only the tick's state renders the heading again.
  (before, after) => before.allSelected === after.allSelected,
);

/**
 * The table of the library. Only the rows in view (and a couple beyond) are in the page, each a
 * block at its own height in a box as tall as all rows, so a scroll repaints only the view and
 * moves no other row; the heading stays on top. Its keyboard use is that of a whole table: Tab
 * reaches one row, the arrow keys, Home and End move between the rows, and Enter or Space
 * plays the row as a click does. The player's time does not reach it, so it renders only for
 * its rows, its selection and the scroll.
 */
export const LibraryTable = memo(function LibraryTable(props: LibraryTableProps) {
  const { files, selectedFileIds, activeFilePath, fileName, isPlaying, list } = props;
  const facilities = useContext(FacilitiesContext);
  const allSelected = files.length > 0 && selectedFileIds.length === files.length;
  const selected = useMemo(() => new Set(selectedFileIds), [selectedFileIds]);

  const viewport = useRef<HTMLDivElement>(null);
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
  const drawnRow = (index: number) =>
    viewport.current?.querySelector<HTMLElement>(`[role=row][data-index="${index}"]`);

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
        const last = index === latest.current.files.length - 1;
        const next = last ? index - 1 : index + 1;
        if (!focusFirstOf(next >= 0 ? drawnRow(next) : null, latest.current.list.current))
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

  // A row asked to take the focus does so once it is drawn; with no row left the table goes,
  // and the list takes it.
  useEffect(() => {
    const wanted = focusWanted.current;
    if (wanted === null) return;
    const row = drawnRow(Math.min(wanted, files.length - 1));
    if (row && focusFirstOf(row)) focusWanted.current = null;
  });
  useEffect(
    () => () => {
      if (focusWanted.current !== null) list.current?.focus({ preventScroll: true });
    },
    [list],
  );

  return (
    <div
      ref={viewport}
      role="table"
      aria-labelledby="audio-list-title"
      aria-rowcount={files.length + 1}
      data-list-viewport
      className="min-h-0 flex-1 overflow-auto [contain:strict]"
      {...props.hints}
    >
      <IconSprite />
      <Heading
        allSelected={allSelected}
        onSelectAll={(checked) =>
          latest.current.onSelectionChange(checked ? latest.current.files.map((row) => row.id) : [])
        }
      />
      <div role="rowgroup" className="relative" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((item) => {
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
      </div>
    </div>
  );
});
