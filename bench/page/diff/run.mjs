// The editor's diff on long texts normalised throughout: time (min / median / max) and peak
// memory of computeDiff for texts of 1,000, 10,000 and 100,000 characters, each size measured
// in a process of its own so that its peak is its own. Floors at 100,000 characters: a median
// under 100 ms and a peak under 50 MB. The page pays one such call at the end of a
// normalisation and one for each edit while the diff shows, on a thread of its own.
//
//     node bench/page/diff/run.mjs        (from the repository; web/node_modules installed)

import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { texts } from "./texts.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const web = join(here, "..", "..", "..", "web");
const SIZES = [1_000, 10_000, 100_000];
const RUNS = 21;
const FLOOR_MS = 100;
const FLOOR_MB = 50;

/** The page's module as plain JavaScript, through the page's own TypeScript. */
async function loadWordDiff() {
  const ts = createRequire(join(web, "package.json"))("typescript");
  const source = readFileSync(join(web, "src", "lib", "wordDiff.ts"), "utf8");
  const { outputText } = ts.transpileModule(source, {
    compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
  });
  return import(`data:text/javascript;base64,${Buffer.from(outputText).toString("base64")}`);
}

async function child(size) {
  const { computeDiff } = await loadWordDiff();
  const [old, normalised] = texts(size);
  globalThis.gc();
  const before = process.memoryUsage().rss;
  // The first call also compiles the code: reported apart, as the page pays it once.
  let start = performance.now();
  let segments = computeDiff(old, normalised).length;
  const first = performance.now() - start;
  const times = [];
  for (let run = 0; run < RUNS; run++) {
    start = performance.now();
    segments = computeDiff(old, normalised).length;
    times.push(performance.now() - start);
  }
  // The largest resident size of the process, in kB; the texts were made before `before`.
  const peakMb = (process.resourceUsage().maxRSS * 1024 - before) / 2 ** 20;
  times.sort((x, y) => x - y);
  console.log(JSON.stringify({ size, oldSize: old.length, newSize: normalised.length, segments, first, times, peakMb }));
}

function main() {
  console.log("computeDiff, text normalised throughout (numbers, dates, units as words)");
  console.log(`a first call, then ${RUNS} runs; peak = growth of the resident size over all calls`);
  console.log("chars old/new        segments first ms   min ms  median ms   max ms   peak MB");
  let within = true;
  let floors = "";
  for (const size of SIZES) {
    const script = fileURLToPath(import.meta.url);
    const line = execFileSync(process.execPath, ["--expose-gc", script, String(size)], { encoding: "utf8" });
    const { oldSize, newSize, segments, first, times, peakMb } = JSON.parse(line);
    const median = times[Math.floor(times.length / 2)];
    const fmt = (ms) => ms.toFixed(1).padStart(8);
    const sizes = `${oldSize}/${newSize}`.padEnd(20);
    const timing = `${fmt(first)} ${fmt(times[0])} ${fmt(median).padStart(10)} ${fmt(times[times.length - 1])}`;
    console.log(`${sizes} ${String(segments).padStart(8)} ${timing} ${peakMb.toFixed(1).padStart(9)}`);
    if (size === 100_000) {
      within = median < FLOOR_MS && peakMb < FLOOR_MB;
      floors = `median ${median.toFixed(1)} ms (floor ${FLOOR_MS} ms), peak ${peakMb.toFixed(1)} MB (floor ${FLOOR_MB} MB)`;
    }
  }
  console.log(`at 100,000 characters: ${floors}: ${within ? "met" : "MISSED"}`);
  process.exitCode = within ? 0 : 1;
}

if (process.argv[2]) await child(Number(process.argv[2]));
else main();
