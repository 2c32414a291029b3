import { render, screen, waitFor, within } from "@testing-library/react";
import type { UserEvent } from "@testing-library/user-event";
import { useState } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";

import type { HardwareEntry } from "../lib/speedEstimate";
import { dueWorkDone, userOnFakeClock } from "../test/fakeClock";
import { FakeShell } from "../test/fakeShell";
import { SystemSettingsDialog } from "./SystemSettingsDialog";
import { TooltipProvider } from "./ui/IconButton";

const cpu = (features: string[], ram_gb?: number): HardwareEntry => ({
  id: "cpu",
  name: "Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz",
  device_type: "cpu",
  ram_gb,
  features,
});
const gpu = (id: string, features: string[], vram_gb?: number): HardwareEntry => ({
  id,
  name: `NVIDIA GeForce ${id}`,
  device_type: "gpu",
  vram_gb,
  features,
});

/** The dialog over state as the title bar holds it. */
function Harness({ hardware, folder = "" }: { hardware: HardwareEntry[]; folder?: string }) {
  const [storageFolder, setStorageFolder] = useState(folder);
  const [selected, setSelected] = useState("cpu");
  const [open, setOpen] = useState(true);
  return (
    <TooltipProvider>
      <SystemSettingsDialog
        open={open}
        onOpenChange={setOpen}
        storageFolder={storageFolder}
        onStorageFolderChange={setStorageFolder}
        hardware={hardware}
        selectedDevice={selected}
        onSelectDevice={setSelected}
      />
    </TooltipProvider>
  );
}

let shell: FakeShell;

beforeEach(() => {
  shell = new FakeShell().install();
});

function show(hardware: HardwareEntry[], folder?: string) {
  const user = userOnFakeClock();
  render(<Harness hardware={hardware} folder={folder} />);
  return user;
}

const card = (name: string) => screen.getByText(name).closest("button")!;
const chips = (name: string) =>
  Array.from(card(name).querySelectorAll(".flex-wrap > span"), (chip) => chip.textContent);
const selectedName = () =>
  screen.getAllByRole("button", { pressed: true }).map((button) => button.querySelector(".truncate")?.textContent);
const folderField = () => screen.getByLabelText("Đường dẫn file Audio");

describe("SystemSettingsDialog cards", () => {
  it("shows one card per entry, in order, with its kind, estimate and chips", () => {
    show([cpu(["AVX2", "16 Cores"], 15.9), gpu("cuda:0", ["Turing"], 7.5)]);
    const cards = screen.getAllByRole("button").filter((button) => button.hasAttribute("data-no-drag"));
    expect(cards.map((button) => button.textContent)).toEqual([
      "Intel(R) Core(TM) i7-9700K CPU @ 3.60GHzCentral Processing UnitTốc độ~39.3s16 GB RAMAVX216 Cores",
      "NVIDIA GeForce cuda:0Graphics Processing UnitTốc độ~10.8s8 GB VRAMTuring",
    ]);
  });

  it.each([
    ["8 cores without AVX", cpu(["8 Cores"]), "~78s"],
    ["9 cores without AVX", cpu(["9 Cores"]), "~52.2s"],
    ["a GPU without features", gpu("cuda:0", []), "~16s"],
    ["an Ada GPU", gpu("cuda:0", ["Ada Lovelace", "TF32"]), "~4.4s"],
  ])("%s shows %s", (_, entry, shown) => {
    show([entry]);
    expect(within(card(entry.name)).getByText(shown)).toBeInTheDocument();
  });

  it.each([
    ["7.5 GB of VRAM", gpu("cuda:0", [], 7.5), ["8 GB VRAM"]],
    ["15.9 GB of RAM", cpu([], 15.9), ["16 GB RAM"]],
    ["8.49 GB of VRAM", gpu("cuda:0", ["TF32"], 8.49), ["8 GB VRAM", "TF32"]],
    ["0 GB, shown as nothing", gpu("cuda:0", ["Turing"], 0), ["Turing"]],
    ["no memory and no features: no chips", gpu("cuda:0", []), []],
  ])("%s", (_, entry, shown) => {
    show([entry]);
    expect(chips(entry.name)).toEqual(shown);
  });
});

describe("SystemSettingsDialog choice", () => {
  it("selects a card on click, and the fastest on the automatic choice", async () => {
    const user = show([cpu(["AVX2", "16 Cores"]), gpu("cuda:0", ["Turing"]), gpu("cuda:1", ["Turing"])]);
    expect(selectedName()).toEqual(["Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz"]);
    await user.click(screen.getByText("NVIDIA GeForce cuda:1"));
    expect(selectedName()).toEqual(["NVIDIA GeForce cuda:1"]);
    // Equal totals: the earliest wins.
    await user.click(screen.getByRole("button", { name: "Tối ưu lựa chọn" }));
    expect(selectedName()).toEqual(["NVIDIA GeForce cuda:0"]);
  });
});

describe("SystemSettingsDialog folder", () => {
  const chooseFolder = (user: UserEvent) =>
    user.click(screen.getByRole("button", { name: "Mở hộp thoại chọn thư mục" }));

  it.each([
    ["at the current folder", "/home/an/Audio", { defaultPath: "/home/an/Audio" }],
    ["without a start for an empty field", "", {}],
  ])("opens the native folder picker %s", async (_, folder, start) => {
    shell.answers.set("plugin:dialog|open", () => "/home/an/Chosen");
    const user = show([], folder);
    await chooseFolder(user);
    expect(shell.calls).toEqual([
      {
        command: "plugin:dialog|open",
        args: {
          options: { directory: true, multiple: false, title: "Chọn Thư Mục Lưu Trữ Audio", ...start },
        },
      },
    ]);
    await waitFor(() => expect(folderField()).toHaveValue("/home/an/Chosen"));
  });

  it("keeps the field when the picker is cancelled or fails", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    shell.answers.set("plugin:dialog|open", () => null);
    const user = show([], "/home/an/Audio");
    await chooseFolder(user);
    await dueWorkDone();
    expect(folderField()).toHaveValue("/home/an/Audio");

    shell.answers.set("plugin:dialog|open", () => {
      throw "dialog busy";
    });
    await chooseFolder(user);
    await dueWorkDone();
    expect(folderField()).toHaveValue("/home/an/Audio");
    expect(logged).toHaveBeenCalledWith("Failed to open dialog:", "dialog busy");
  });

  it("takes every edit, and saves nothing when it closes", async () => {
    const user = show([cpu([])], "/home/an/Audio");
    await user.clear(folderField());
    await user.type(folderField(), "/tmp/x");
    expect(folderField()).toHaveValue("/tmp/x");
    await user.click(screen.getByRole("button", { name: "Lưu cấu hình" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(shell.calls).toEqual([]);
  });
});
