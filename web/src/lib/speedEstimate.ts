// How long the speech engine needs per minute of audio on each device, what its feature labels
// mean, and which device is the fastest.

/** One device the engine could run on, as `get_hardware_list` gives it. */
export interface HardwareEntry {
  id: string;
  name: string;
  device_type: "cpu" | "gpu";
  /** GPU entries only: video memory in GiB. */
  vram_gb?: number;
  /** The CPU entry only: physical memory in GiB. */
  ram_gb?: number;
  features: string[];
}

/** Seconds of processing per minute of audio; `total` is what the user sees. */
export interface SpeedEstimate {
  qwen: number;
  pell: number;
  rvc: number;
  n_rvc: number;
  t_overhead: number;
  total: number;
}

/**
 * The nearest multiple of 0.1, the larger one when exactly halfway. `toFixed` rounds the exact
 * binary value, so 8.35 (a little below it in binary) gives 8.3 where `Math.round(x * 10)`
 * would give 8.4; a sum such as 0.2 + 0.1 keeps its tiny excess and rounds as 0.3 does.
 */
export function roundToTenth(value: number): number {
  return Number(value.toFixed(1));
}

function gpuFactor(features: string): number {
  if (features.includes("ada")) return 4;
  if (features.includes("ampere")) return 2.5;
  if (features.includes("turing")) return 1.5;
  return 1;
}

function cpuFactor(features: string): number {
  let factor = 0.2;
  if (features.includes("avx-512")) factor = 0.45;
  else if (features.includes("avx2")) factor = 0.3;
  // The device list labels the physical core count as "12 Cores".
  const cores = /(\d+)\s+cores/.exec(features);
  if (cores && Number(cores[1]) > 8) factor += 0.1;
  return factor;
}

export function estimateSpeed(entry: HardwareEntry): SpeedEstimate {
  const features = entry.features.join(" ").toLowerCase();
  const factor = entry.device_type === "gpu" ? gpuFactor(features) : cpuFactor(features);
  const qwen = roundToTenth(2.5 / factor);
  const pell = roundToTenth(8 / factor);
  const rvc = roundToTenth(5 / factor);
  const n_rvc = 1;
  const t_overhead = 0.5;
  const total = roundToTenth(qwen + pell + n_rvc * rvc + t_overhead);
  return { qwen, pell, rvc, n_rvc, t_overhead, total };
}

export function featureTooltip(feature: string): string {
  const label = feature.toLowerCase();
  const holds = (...parts: string[]) => parts.some((part) => label.includes(part));
  if (holds("avx-512", "avx2"))
    return "Tập lệnh nâng cao của CPU giúp tăng tốc độ tính toán ma trận, rút ngắn đáng kể thời gian sinh audio.";
  if (holds("tf32", "tensor"))
    return "Nhân Tensor (Tensor Cores) chuyên dụng của GPU, giúp tăng tốc cực nhanh các phép tính AI.";
  if (holds("ampere", "ada", "turing"))
    return "Thế hệ kiến trúc GPU. Kiến trúc càng mới tốc độ suy luận càng nhanh.";
  if (holds("core"))
    return "Số lượng nhân xử lý vật lý. Tác động trực tiếp tới khả năng xử lý song song.";
  return "Thông số kỹ thuật phần cứng";
}

/** The id of the entry with the smallest total, the earliest of equals; null for no entries. */
export function fastestDevice(entries: readonly HardwareEntry[]): string | null {
  let best: { id: string; total: number } | null = null;
  for (const entry of entries) {
    const total = estimateSpeed(entry).total;
    if (!best || total < best.total) best = { id: entry.id, total };
  }
  return best?.id ?? null;
}

/** The device chosen when the list arrives: the first GPU, else the first entry. */
export function preferredDevice(entries: readonly HardwareEntry[]): string | null {
  return (entries.find((entry) => entry.device_type === "gpu") ?? entries[0])?.id ?? null;
}
