import { describe, expect, it } from "vitest";

import {
  estimateSpeed,
  fastestDevice,
  featureTooltip,
  preferredDevice,
  roundToTenth,
  type HardwareEntry,
} from "./speedEstimate";

const gpu = (features: string[], id = "cuda:0"): HardwareEntry => ({
  id,
  name: "NVIDIA GeForce",
  device_type: "gpu",
  vram_gb: 8,
  features,
});
const cpu = (features: string[]): HardwareEntry => ({
  id: "cpu",
  name: "AMD Ryzen",
  device_type: "cpu",
  ram_gb: 16,
  features,
});

describe("estimateSpeed", () => {
  // Every feature list the device list produces, and each CPU class on both sides of 8 cores.
  it.each([
    ["GPU Ada Lovelace", gpu(["Ada Lovelace", "TF32"]), 0.6, 2, 1.3, 4.4],
    ["GPU Ampere", gpu(["Ampere", "TF32"]), 1, 3.2, 2, 6.7],
    ["GPU Turing", gpu(["Turing"]), 1.7, 5.3, 3.3, 10.8],
    ["GPU RTX Tensor", gpu(["RTX Tensor"]), 2.5, 8, 5, 16],
    ["GPU Legacy (No Tensor)", gpu(["Legacy (No Tensor)"]), 2.5, 8, 5, 16],
    ["GPU without features", gpu([]), 2.5, 8, 5, 16],
    ["CPU without AVX, 8 cores", cpu(["8 Cores"]), 12.5, 40, 25, 78],
    ["CPU without AVX, no cores label", cpu([]), 12.5, 40, 25, 78],
    ["CPU without AVX, 9 cores (0.2 + 0.1)", cpu(["9 Cores"]), 8.3, 26.7, 16.7, 52.2],
    ["CPU with AVX2, 8 cores", cpu(["AVX2", "8 Cores"]), 8.3, 26.7, 16.7, 52.2],
    ["CPU with AVX2, 16 cores", cpu(["AVX2", "16 Cores"]), 6.3, 20, 12.5, 39.3],
    ["CPU with AVX-512, 8 cores", cpu(["AVX-512", "8 Cores"]), 5.6, 17.8, 11.1, 35],
    ["CPU with AVX-512, 32 cores", cpu(["AVX-512", "32 Cores"]), 4.5, 14.5, 9.1, 28.6],
  ])("%s", (_, entry, qwen, pell, rvc, total) => {
    expect(estimateSpeed(entry)).toEqual({ qwen, pell, rvc, n_rvc: 1, t_overhead: 0.5, total });
  });

  it.each([
    // Only the first count in the joined labels decides, and it must be followed by "cores".
    ["a second count later", ["4 Cores", "16 Cores"], 78],
    ["digits glued to the word", ["16Cores"], 78],
    ["a count in another label", ["AVX2 16", "Cores"], 39.3],
    ["upper-case labels", ["AVX2", "12 CORES"], 39.3],
  ])("cores rule: %s", (_, features, total) => {
    expect(estimateSpeed(cpu(features)).total).toBe(total);
  });

  it("reads a GPU's architecture and a CPU's instruction set only on their own kind", () => {
    expect(estimateSpeed(gpu(["AVX-512", "16 Cores"])).total).toBe(16);
    expect(estimateSpeed(cpu(["Ada Lovelace"])).total).toBe(78);
  });
});

describe("roundToTenth", () => {
  it.each([
    [1.25, 1.3],
    [6.25, 6.3],
    [0.625, 0.6],
    // Below the halfway point in binary, though written as one.
    [8.35, 8.3],
    [1.45, 1.4],
    [2.5 / (0.2 + 0.1), 8.3],
    [39.25, 39.3],
  ])("%s gives %s", (value, rounded) => {
    expect(roundToTenth(value)).toBe(rounded);
  });
});

describe("featureTooltip", () => {
  const instructionSet =
    "Tập lệnh nâng cao của CPU giúp tăng tốc độ tính toán ma trận, rút ngắn đáng kể thời gian sinh audio.";
  const tensor =
    "Nhân Tensor (Tensor Cores) chuyên dụng của GPU, giúp tăng tốc cực nhanh các phép tính AI.";
  const architecture = "Thế hệ kiến trúc GPU. Kiến trúc càng mới tốc độ suy luận càng nhanh.";
  const cores = "Số lượng nhân xử lý vật lý. Tác động trực tiếp tới khả năng xử lý song song.";
  const other = "Thông số kỹ thuật phần cứng";

  it.each([
    ["AVX-512", instructionSet],
    ["AVX2", instructionSet],
    ["TF32", tensor],
    ["RTX Tensor", tensor],
    ["Legacy (No Tensor)", tensor],
    ["Ada Lovelace", architecture],
    ["Ampere", architecture],
    ["Turing", architecture],
    ["12 Cores", cores],
    ["8 Cores", cores],
    // The first rule that matches wins: "Tensor Core" is a tensor label, not a cores label.
    ["Tensor Core", tensor],
    ["AVX", other],
    ["", other],
  ])("%j", (feature, text) => {
    expect(featureTooltip(feature)).toBe(text);
  });
});

describe("fastestDevice", () => {
  it.each([
    ["nothing for an empty list", [], null],
    ["the GPU over a 16-core AVX2 CPU", [cpu(["AVX2", "16 Cores"]), gpu(["Turing"])], "cuda:0"],
    ["the first of equals", [gpu(["Ampere"], "cuda:0"), gpu(["Ampere"], "cuda:1")], "cuda:0"],
    [
      "a later, strictly faster one",
      [gpu(["Turing"], "cuda:0"), cpu([]), gpu(["Ada Lovelace"], "cuda:1")],
      "cuda:1",
    ],
  ])("%s", (_, entries, id) => {
    expect(fastestDevice(entries)).toBe(id);
  });
});

describe("preferredDevice", () => {
  it.each([
    ["the GPU after the CPU", [cpu([]), gpu([], "cuda:0"), gpu([], "cuda:1")], "cuda:0"],
    ["the CPU alone", [cpu([])], "cpu"],
    ["nothing for an empty list", [], null],
  ])("%s", (_, entries, id) => {
    expect(preferredDevice(entries)).toBe(id);
  });
});
