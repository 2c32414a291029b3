import productIcon from "../assets/sorelvian-icon.ico";

/** The window's own title bar: the window has no system frame. */
export function TitleBar() {
  return (
    <header className="flex h-10 shrink-0 items-center gap-2 border-b border-border/50 bg-[#0b0c0e] px-4 select-none">
      <img src={productIcon} alt="Sorelvian" className="size-5" draggable={false} />
      <span className="text-[13px] font-semibold tracking-wide text-foreground">Sorelvian</span>
    </header>
  );
}
