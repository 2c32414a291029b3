// What the status bar is told about the page.

import type { PageState } from "./pageState";
import type { MainScreenStatus } from "./types";

type StatusBarSource = Pick<
  PageState,
  "isGenerating" | "isNormalizing" | "statusMessage" | "pageError" | "progressPercent"
> & { connectionStatus: MainScreenStatus };

export interface StatusBarInputs {
  modelStatus: string;
  serverReady: boolean;
  connectionStatus: MainScreenStatus;
  errorMessage: string | undefined;
  progressPercent: number;
}

function modelStatusOf(page: StatusBarSource): string {
  if (page.isGenerating) return page.statusMessage || "Đang tạo audio...";
  if (page.isNormalizing) return page.statusMessage || "Đang chuẩn hóa...";
  if (page.connectionStatus === "ready") return "Sorelvian Model sẵn sàng";
  if (page.connectionStatus === "error") return "Lỗi hệ thống";
  return page.statusMessage || "Đang tải model...";
}

/** The activity line, the connection, the error to offer and the progress of the page. */
export function statusBarInputs(page: StatusBarSource): StatusBarInputs {
  return {
    modelStatus: modelStatusOf(page),
    serverReady: page.connectionStatus === "ready",
    connectionStatus: page.connectionStatus,
    errorMessage:
      page.pageError ?? (page.connectionStatus === "error" ? page.statusMessage : undefined),
    progressPercent: page.progressPercent,
  };
}
