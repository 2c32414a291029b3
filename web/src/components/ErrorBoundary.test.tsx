import { render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";

import { ErrorBoundary } from "./ErrorBoundary";

function Broken(): never {
  throw new Error("voices is undefined");
}

describe("ErrorBoundary", () => {
  it("replaces the page with the error screen and logs the error with its component stack", () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    render(
      <ErrorBoundary>
        <Broken />
      </ErrorBoundary>,
    );
    expect(screen.getByRole("heading")).toHaveTextContent("Đã xảy ra lỗi hệ thống nghiêm trọng");
    expect(
      screen.getByText(
        "Giao diện đã gặp sự cố không mong muốn (Render Crash) và không thể tiếp tục hiển thị. Xin lỗi vì sự bất tiện này.",
      ),
    ).toBeInTheDocument();
    expect(screen.getByRole("button")).toHaveTextContent("Khởi động lại ứng dụng");
    const details = screen.getByText(/Error: voices is undefined/);
    expect(details).toHaveTextContent(/at Broken/);

    const [, error, stack] = logged.mock.calls.find(([prefix]) => prefix === "Uncaught error:")!;
    expect(error).toBeInstanceOf(Error);
    expect(stack).toMatch(/at Broken/);
  });
});
