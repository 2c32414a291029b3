// What the title bar shows of the program and the machine: the version for the about dialog,
// and the storage folder and processing devices for the settings dialog. Loaded once when the
// bar is first shown; none of it is saved.

import { useContext, useEffect, useState } from "react";

import { preferredDevice, type HardwareEntry } from "../lib/speedEstimate";
import { FacilitiesContext } from "../shell/facilities";

/** What the folder field shows when the program cannot name the documents folder. */
const fallbackStorageFolder = "C:\\Sorelvian";

export function useTitleBarInfo() {
  const facilities = useContext(FacilitiesContext);
  const [version, setVersion] = useState("0.1.0");
  const [storageFolder, setStorageFolder] = useState("");
  const [hardware, setHardware] = useState<HardwareEntry[]>([]);
  const [selectedDevice, setSelectedDevice] = useState("cpu");

  // Side by side; each applies its own result when it comes.
  useEffect(() => {
    void (async () => {
      const app = await facilities.app();
      if (!app) return;
      try {
        setVersion(await app.getVersion());
      } catch (failure) {
        console.error("Failed to get app version:", failure);
      }
    })();
    void (async () => {
      const commands = await facilities.commands();
      if (!commands) return;
      try {
        setStorageFolder(await commands.getSorelvianDocumentsDir());
      } catch (failure) {
        console.error("Failed to get documents dir:", failure);
        setStorageFolder(fallbackStorageFolder);
      }
    })();
    void (async () => {
      const commands = await facilities.commands();
      if (!commands) return;
      try {
        const list = await commands.getHardwareList();
        setHardware(list);
        const preferred = preferredDevice(list);
        if (preferred !== null) setSelectedDevice(preferred);
      } catch (failure) {
        console.error(failure);
      }
    })();
  }, [facilities]);

  return { version, storageFolder, setStorageFolder, hardware, selectedDevice, setSelectedDevice };
}
