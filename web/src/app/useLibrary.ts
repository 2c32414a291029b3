// The audio library: the rows of the output folder, rescanned whenever they may have changed.

import { useCallback, useContext, useEffect, useLayoutEffect, useMemo } from "react";

import { toAudioListItems } from "../lib/audioList";
import { paced, progressRescanPeriodMs, rescanUrgency } from "../lib/libraryRescan";
import { existingSelection, mergeScan } from "../lib/libraryRows";
import { oneAtATime } from "../lib/oneAtATime";
import type { EventPayload } from "../lib/tts";
import { FacilitiesContext } from "../shell/facilities";
import type { PageState, Update } from "./pageState";
import { useShellEvent } from "./useShellEvent";

/**
 * Rescans when the output folder changes and on the synthesis events, one scan at a time. A
 * rescan keeps the rows it finds unchanged and takes the others from the scan; the selection
 * and the active file are held by path and outlive it, but the selection loses the ids of
 * rows that are gone, so that nothing unseen stays ticked. Without an output folder there is
 * nothing to scan. Gives the rescan, for the flows that change the folder.
 */
export function useLibrary(
  outputDir: string,
  update: Update<Pick<PageState, "files" | "selectedFileIds">>,
) {
  const facilities = useContext(FacilitiesContext);

  const scan = useCallback(async () => {
    if (!outputDir) return;
    const commands = await facilities.commands();
    if (!commands) return;
    try {
      const entries = await commands.scanAudioFiles({ outputDir });
      const scanned = toAudioListItems(entries, await facilities.assetUrl(), Date.now());
      update((current) => {
        const files = mergeScan(current.files, scanned);
        return { files, selectedFileIds: existingSelection(current.selectedFileIds, files) };
      });
    } catch (failure) {
      console.error("Lỗi khi quét thư mục audio:", failure);
    }
  }, [outputDir, facilities, update]);
  // A synthesis sends many events: scans never overlap, and one more follows those asked for
  // meanwhile.
  const rescan = useMemo(() => oneAtATime(scan), [scan]);

  // Asked for with the commit that brings the folder, not after the frame that paints it: the
  // first rows wait for nothing but the scan.
  useLayoutEffect(() => {
    void rescan();
  }, [rescan]);

  // An event that makes a job folder known, ends or fails a job rescans at once; the percents
  // in between, which only move a running job's chip, rescan at most every 250 ms, the last
  // of them included. The listener follows the output folder.
  const pacedRescan = useMemo(() => paced(() => void rescan(), progressRescanPeriodMs), [rescan]);
  useEffect(() => pacedRescan.cancel, [pacedRescan]);
  const onSynthesisEvent = useCallback(
    (payload: EventPayload) => pacedRescan[rescanUrgency(payload?.event)](),
    [pacedRescan],
  );
  useShellEvent("tts-progress", onSynthesisEvent);
  return rescan;
}
