/** The text to be spoken, at the top of the work area; it shares the height with the list. */
export function TextEditor() {
  return (
    <section className="flex min-h-[150px] flex-1 flex-col overflow-hidden rounded-lg border border-border bg-card">
      <header className="flex h-11 shrink-0 items-center border-b border-border px-4">
        <h2 className="text-xs font-semibold tracking-wider text-muted-foreground uppercase">
          Biên Tập Văn Bản
        </h2>
      </header>
    </section>
  );
}
