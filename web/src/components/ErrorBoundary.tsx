import { TriangleAlert } from "lucide-react";
import { Component, type ErrorInfo, type ReactNode } from "react";

interface Crash {
  text: string;
  componentStack: string;
}

const explanation =
  "Giao diện đã gặp sự cố không mong muốn (Render Crash) và không thể tiếp tục hiển thị. Xin lỗi vì sự bất tiện này.";

/**
 * Catches a failure while drawing the page and shows what went wrong in place of the whole
 * window. A reload starts the page afresh; the program and the speech server keep running.
 */
export class ErrorBoundary extends Component<{ children: ReactNode }, { crash: Crash | null }> {
  state = { crash: null as Crash | null };

  static getDerivedStateFromError(error: unknown) {
    return { crash: { text: String(error), componentStack: "" } };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error("Uncaught error:", error, info.componentStack);
    const componentStack = info.componentStack ?? "";
    this.setState(({ crash }) => ({ crash: crash && { ...crash, componentStack } }));
  }

  render() {
    const { crash } = this.state;
    if (!crash) return this.props.children;
    return (
      <div className="flex h-screen flex-col items-center justify-center gap-4 overflow-hidden bg-background p-8 text-foreground select-none">
        <TriangleAlert className="size-12 text-destructive" aria-hidden />
        <h1 className="text-xl font-semibold">Đã xảy ra lỗi hệ thống nghiêm trọng</h1>
        <p className="max-w-xl text-center text-sm text-muted-foreground">{explanation}</p>
        <pre className="max-h-64 w-full max-w-3xl shrink overflow-auto rounded-lg border border-border bg-card p-4 font-mono text-xs whitespace-pre-wrap text-destructive select-text">
          {crash.text}
          {crash.componentStack}
        </pre>
        <button
          type="button"
          onClick={() => window.location.reload()}
          className="rounded-lg bg-primary px-5 py-2 text-sm font-medium text-primary-foreground hover:bg-primary/90"
        >
          Khởi động lại ứng dụng
        </button>
      </div>
    );
  }
}
