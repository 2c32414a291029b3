/** The voice, format and prosody choices between the editor and the list, at its own height. */
export function VoiceControlPanel() {
  return (
    <section className="flex shrink-0 flex-col rounded-lg border border-border bg-card px-4 py-3">
      <h2 className="text-xs font-semibold tracking-wider text-muted-foreground uppercase">
        Bảng Điều Khiển Tạo Giọng Nói
      </h2>
    </section>
  );
}
