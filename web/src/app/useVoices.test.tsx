import { act, renderHook, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";

import type { VoiceInfo } from "../lib/tts";
import { FakeShell } from "../test/fakeShell";
import { usePatchState } from "./pageState";
import type { ConnectionStatus } from "./types";
import { useVoices } from "./useVoices";

const voice = (id: string, type: string | null = "default"): VoiceInfo => ({
  id,
  name: id,
  details: "",
  has_rvc: true,
  type,
});
const startVoices = [voice("Sorelvian_comnon_voice_01"), voice("Sorelvian_comnon_voice_02")];

let shell: FakeShell;

beforeEach(() => {
  shell = new FakeShell().install();
  shell.answers.set("check_voice_model_installed", () => true);
});

function renderVoices(connectionStatus: ConnectionStatus) {
  return renderHook(() => {
    const [state, update] = usePatchState({
      voices: startVoices,
      selectedSpeaker: "Sorelvian_comnon_voice_01",
      connectionStatus,
      installedVoiceIds: [] as string[],
    });
    useVoices(state, update);
    return { state, update };
  });
}

const callsOf = (command: string) => shell.calls.filter((call) => call.command === command);

describe("voice list", () => {
  it("takes the server's list, its first voice when the chosen one is not in it, and checks it", async () => {
    const listed = [voice("Khanh", null), voice("Lan", "rvc")];
    shell.answers.set("tts_list_voices", () => listed);
    shell.answers.set("check_voice_model_installed", (args) => (args as { voiceId: string }).voiceId === "Lan");
    const { result } = renderVoices("ready");

    await waitFor(() => expect(result.current.state.installedVoiceIds).toEqual(["Lan"]));
    expect(result.current.state.voices).toBe(listed);
    expect(result.current.state.selectedSpeaker).toBe("Khanh");
    expect(callsOf("check_voice_model_installed").slice(-2).map((call) => call.args)).toEqual([
      { voiceId: "Khanh", voiceType: "default" },
      { voiceId: "Lan", voiceType: "rvc" },
    ]);
    // The new choice fetched the list once more, and that one changed nothing.
    await waitFor(() => expect(callsOf("tts_list_voices")).toHaveLength(2));
  });

  it("keeps its voices when the server has none, and asks again at each choice while ready", async () => {
    shell.answers.set("tts_list_voices", () => []);
    const { result } = renderVoices("ready");
    await waitFor(() => expect(callsOf("tts_list_voices")).toHaveLength(1));

    act(() => result.current.update({ selectedSpeaker: "Sorelvian_comnon_voice_02" }));
    await waitFor(() => expect(callsOf("tts_list_voices")).toHaveLength(2));
    expect(result.current.state.voices).toBe(startVoices);
    expect(result.current.state.selectedSpeaker).toBe("Sorelvian_comnon_voice_02");
  });

  it("does not ask before the server is ready, but checks the voices it starts with", async () => {
    const { result } = renderVoices("connecting");
    await waitFor(() =>
      expect(result.current.state.installedVoiceIds).toEqual(startVoices.map((v) => v.id)),
    );
    expect(callsOf("tts_list_voices")).toHaveLength(0);
  });

  it("keeps the installed voices it knows when a check fails halfway", async () => {
    shell.answers.set("tts_list_voices", () => [voice("Khanh", "rvc"), voice("Lan", "rvc")]);
    shell.answers.set("check_voice_model_installed", (args) => {
      if ((args as { voiceId: string }).voiceId === "Lan") throw "Không đọc được thư mục";
      return true;
    });
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const { result } = renderVoices("ready");
    await waitFor(() =>
      expect(logged).toHaveBeenCalledWith(
        "Error checking installed voices:",
        "Không đọc được thư mục",
      ),
    );
    expect(result.current.state.installedVoiceIds).toEqual(startVoices.map((v) => v.id));
  });
});
