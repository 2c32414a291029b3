import { Info, Minus, Settings, Square, X } from "lucide-react";
import { useContext, useEffect, useRef, useState, type MouseEvent, type ReactNode } from "react";

import { useTitleBarInfo } from "../app/useTitleBarInfo";
import { useUpdateFlow } from "../app/useUpdateFlow";
import productIcon from "../assets/sorelvian-icon.ico";
import { FacilitiesContext, type Facilities } from "../shell/facilities";
import { IconButton } from "./ui/IconButton";
import { DrawnOnceOpened, loadedOnFirstUse } from "./ui/OnFirstUse";

// The dialogs are loaded when they first open.
const AboutDialog = loadedOnFirstUse(() => import("./AboutDialog"), "AboutDialog");
const UpdateDialog = loadedOnFirstUse(() => import("./UpdateDialog"), "UpdateDialog");
const SystemSettingsDialog = loadedOnFirstUse(
  () => import("./SystemSettingsDialog"),
  "SystemSettingsDialog",
);

/** A press on one of these (or inside one) is the control's own, never a window move. */
const ownsPress = 'button, a, input, [role="button"], [data-no-drag]';

type WindowOps = NonNullable<Awaited<ReturnType<Facilities["window"]>>>;

/**
 * The window has no system frame: this bar moves it, holds its buttons and the dialogs about
 * the program, its updates and the machine. The dialogs are the bar's own, so a press on a plain
 * part of one moves the window too.
 */
export function TitleBar() {
  const facilities = useContext(FacilitiesContext);
  const info = useTitleBarInfo();
  const [aboutOpen, setAboutOpen] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  // Where the focus goes back to when a dialog closes that no control of the page opened (the
  // update found at start), or whose opener has gone.
  const aboutButton = useRef<HTMLButtonElement>(null);
  const settingsButton = useRef<HTMLButtonElement>(null);
  const { state: updates, checkForUpdates, installUpdate, setDialogOpen } = useUpdateFlow();

  // The quiet check when the bar is first shown; the version, folder and devices load beside.
  useEffect(() => {
    void checkForUpdates(true);
  }, [checkForUpdates]);

  async function onWindow(operation: (ops: WindowOps) => Promise<unknown>) {
    const ops = await facilities.window();
    if (!ops) return;
    try {
      await operation(ops);
    } catch (failure) {
      console.error("Window operation failed:", failure);
    }
  }

  function startMove(event: MouseEvent) {
    if (event.button !== 0) return;
    if (event.target instanceof Element && event.target.closest(ownsPress)) return;
    void onWindow((ops) => ops.startDragging());
  }

  const toggleMaximized = () =>
    onWindow(async (ops) => ((await ops.isMaximized()) ? ops.unmaximize() : ops.maximize()));

  return (
    <header
      onMouseDown={startMove}
      className={
        "flex h-10 shrink-0 items-center justify-between border-b border-border/50 " +
        "bg-[#0b0c0e] px-4 select-none"
      }
    >
      <img src={productIcon} alt="Sorelvian" className="size-5" draggable={false} />
      <div className="flex items-center gap-1">
        <IconButton
          ref={aboutButton}
          label="Thông tin ứng dụng"
          onClick={() => setAboutOpen(true)}
          className={barButton}
        >
          <Info className="size-4" aria-hidden />
          {updates.status === "available" && <UpdateDot />}
        </IconButton>
        <IconButton
          ref={settingsButton}
          label="Cài đặt"
          onClick={() => setSettingsOpen(true)} className={barButton}>
          <Settings className="size-4" aria-hidden />
        </IconButton>
        <WindowButton label="Thu nhỏ" onClick={() => onWindow((ops) => ops.minimize())}>
          <Minus className="size-4" aria-hidden />
        </WindowButton>
        <WindowButton label="Phóng to" onClick={toggleMaximized}>
          <Square className="size-3.5" aria-hidden />
        </WindowButton>
        <WindowButton closes label="Đóng cửa sổ" onClick={() => onWindow((ops) => ops.close())}>
          <X className="size-4" aria-hidden />
        </WindowButton>
      </div>

      <DrawnOnceOpened open={aboutOpen}>
        <AboutDialog
          open={aboutOpen}
          onOpenChange={setAboutOpen}
          returnFocusTo={aboutButton}
          version={info.version}
          updateStatus={updates.status}
          newVersion={updates.newVersion}
          onCheckForUpdates={() => void checkForUpdates(false)}
          onShowUpdate={() => setDialogOpen(true)}
        />
      </DrawnOnceOpened>
      <DrawnOnceOpened open={updates.dialogOpen}>
        <UpdateDialog
          open={updates.dialogOpen}
          onOpenChange={setDialogOpen}
          returnFocusTo={aboutButton}
          status={updates.status}
          newVersion={updates.newVersion}
          releaseNotes={updates.update?.body}
          percent={updates.percent}
          error={updates.error}
          onInstall={() => void installUpdate()}
          onRetry={() => void checkForUpdates(false)}
        />
      </DrawnOnceOpened>
      <DrawnOnceOpened open={settingsOpen}>
        <SystemSettingsDialog
          open={settingsOpen}
          onOpenChange={setSettingsOpen}
          returnFocusTo={settingsButton}
          storageFolder={info.storageFolder}
          onStorageFolderChange={info.setStorageFolder}
          hardware={info.hardware}
          selectedDevice={info.selectedDevice}
          onSelectDevice={info.setSelectedDevice}
        />
      </DrawnOnceOpened>
    </header>
  );
}

const buttonShape =
  "relative flex size-8 items-center justify-center rounded-md text-muted-foreground " +
  "transition-colors";
const barButton = `${buttonShape} hover:bg-secondary hover:text-foreground`;
const closeButton = `${buttonShape} hover:bg-destructive hover:text-destructive-foreground`;

/** The window's own buttons carry no tooltip: their icons are the ones every window has. */
function WindowButton({
  label,
  onClick,
  closes = false,
  children,
}: {
  label: string;
  onClick: () => void;
  closes?: boolean;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      aria-label={label}
      onClick={onClick}
      className={closes ? closeButton : barButton}
    >
      {children}
    </button>
  );
}

/** On the about button while a newer version waits. */
function UpdateDot() {
  return (
    <span
      data-testid="update-dot"
      className="pointer-events-none absolute top-1 right-1 flex size-2"
    >
      <span
        className={
          "absolute inline-flex size-full animate-ping rounded-full bg-destructive opacity-75"
        }
      />
      <span className="relative inline-flex size-2 rounded-full bg-destructive" />
    </span>
  );
}
