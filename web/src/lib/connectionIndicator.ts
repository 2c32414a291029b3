// What the status bar shows for the connection to the speech server: the dot, its label and
// the colour of the activity line.

export type IndicatorTone = "amber" | "red" | "emerald";

export interface ConnectionIndicator {
  tone: IndicatorTone;
  /** The dot pulses while the system is still starting. */
  pulsing: boolean;
  label: string;
}

const starting: ConnectionIndicator = {
  tone: "amber",
  pulsing: true,
  label: "Hệ thống đang khởi động...",
};
const failed: ConnectionIndicator = {
  tone: "red",
  pulsing: false,
  label: "Lỗi kết nối hệ thống",
};
const ready: ConnectionIndicator = {
  tone: "emerald",
  pulsing: false,
  label: "Hệ thống sẵn sàng",
};

/**
 * "connecting" and "error" speak for themselves; any other status (normally "ready") follows
 * what the server itself last said.
 */
export function connectionIndicator(status: string, serverReady: boolean): ConnectionIndicator {
  if (status === "connecting") return starting;
  if (status === "error") return failed;
  return serverReady ? ready : failed;
}
