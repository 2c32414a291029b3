// The program's update flow: a check for a newer version (quiet at start, or asked for), and
// the download, installation and restart of the one found.

import { useCallback, useContext, useReducer } from "react";

import { initialUpdateState, updateReducer, type UpdateState } from "../lib/updateStatus";
import { FacilitiesContext } from "../shell/facilities";
import type { Update } from "../shell/updater";
import { failureText } from "./failureText";

// Here a module that cannot be loaded is a failure the user sees, not a silent absence.
const noUpdater = "the updater module could not be loaded";
const noProcess = "the process module could not be loaded";

export interface UpdateFlow {
  state: UpdateState<Update>;
  /** Quiet: a failure is only logged. Asked for: the failure shows in the update dialog. */
  checkForUpdates: (quiet: boolean) => Promise<void>;
  installUpdate: () => Promise<void>;
  setDialogOpen: (open: boolean) => void;
}

export function useUpdateFlow(): UpdateFlow {
  const facilities = useContext(FacilitiesContext);
  const [state, dispatch] = useReducer(updateReducer<Update>, initialUpdateState);

  const checkForUpdates = useCallback(
    async (quiet: boolean) => {
      if (!quiet) dispatch({ type: "checkStarted" });
      try {
        const updater = await facilities.updater();
        if (!updater) throw new Error(noUpdater);
        const update = await updater.check();
        dispatch(update ? { type: "updateFound", update } : { type: "noUpdate" });
      } catch (failure) {
        console.error("Failed to check for updates:", failure);
        dispatch({ type: "checkFailed", quiet, error: failureText(failure) });
      }
    },
    [facilities],
  );

  const held = state.update;
  const installUpdate = useCallback(async () => {
    if (!held) return;
    dispatch({ type: "installStarted" });
    try {
      await held.downloadAndInstall((event) => dispatch({ type: "downloadProgress", event }));
      const process = await facilities.process();
      if (!process) throw new Error(noProcess);
      await process.relaunch();
    } catch (failure) {
      console.error("Failed to install update:", failure);
      dispatch({ type: "installFailed", error: failureText(failure) });
    }
  }, [held, facilities]);

  const setDialogOpen = useCallback(
    (open: boolean) => dispatch({ type: "dialogOpenChanged", open }),
    [],
  );

  return { state, checkForUpdates, installUpdate, setDialogOpen };
}
