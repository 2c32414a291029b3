import { describe, expect, it } from "vitest";

import { FakeShell, removeShell } from "../test/fakeShell";
import { facilities, onDemand } from "./facilities";

describe("facilities", () => {
  it("yield nothing while there is no bridge", async () => {
    removeShell();
    for (const name of ["commands", "listen", "assetUrl", "message", "window"] as const)
      expect(await facilities[name]()).toBeNull();
  });

  it("yield the bridge's facilities when it is there", async () => {
    const shell = new FakeShell().install();
    const assetUrl = await facilities.assetUrl();
    expect(assetUrl?.("/home/an/a b.wav")).toBe("http://127.0.0.1:4000/secret/%2Fhome%2Fan%2Fa%20b.wav");
    shell.answers.set("plugin:dialog|message", () => null);
    const message = await facilities.message();
    await message?.("Tải thành công giọng nói!", { title: "Thành công", kind: "info" });
    expect(shell.calls).toEqual([
      {
        command: "plugin:dialog|message",
        args: { message: "Tải thành công giọng nói!", title: "Thành công", kind: "info" },
      },
    ]);
  });

  it("load a module on first use and give the same module later", async () => {
    const first = await facilities.speechApi();
    expect(first).not.toBeNull();
    expect(typeof first?.synthesize).toBe("function");
    expect(await facilities.speechApi()).toBe(first);
  });

  it("treat a module that cannot be loaded as absent", async () => {
    const broken = onDemand(() => Promise.reject(new TypeError("Importing a module script failed.")));
    expect(await broken()).toBeNull();
  });
});
