// The page's one audio player and the list's handlers around it: play a row, pause, resume,
// seek, select and delete.

import { useCallback, useContext, useMemo, useRef } from "react";

import { FacilitiesContext } from "../shell/facilities";
import { callLoggingFailure } from "./loggedCommand";
import type { PageState, Update } from "./pageState";
import type { AudioListItem } from "./types";

type PlayerState = Pick<
  PageState,
  | "files"
  | "activeFileName"
  | "activeFilePath"
  | "player"
  | "isPlaying"
  | "currentTime"
  | "duration"
  | "selectedFileIds"
>;

/** Stops a player for good: a dropped player reports nothing more and lets go of its file. */
function drop(player: HTMLAudioElement | null) {
  if (!player) return;
  player.pause();
  player.onended = player.ontimeupdate = player.onloadedmetadata = null;
  player.removeAttribute("src");
  player.load();
}

function startPlaying(player: HTMLAudioElement, update: Update<PlayerState>) {
  update({ isPlaying: true });
  player.play().catch((failure: unknown) => {
    console.error("Lỗi khi phát âm thanh:", failure);
    update({ isPlaying: false });
  });
}

export function usePlayer(state: PlayerState, update: Update<PlayerState>) {
  const facilities = useContext(FacilitiesContext);
  // Flows that finish later (a generation) must meet the player of that moment.
  const playerRef = useRef<HTMLAudioElement | null>(null);
  playerRef.current = state.player;

  /** Replaces the player by a new one for the URL, at volume 1, playing at once. */
  const play = useCallback(
    (url: string) => {
      drop(playerRef.current);
      const player = new Audio(url);
      player.volume = 1;
      player.onended = () => update({ isPlaying: false, currentTime: 0 });
      player.ontimeupdate = () => update({ currentTime: player.currentTime });
      player.onloadedmetadata = () => update({ duration: player.duration });
      playerRef.current = player;
      update({ player, currentTime: 0, duration: 0 });
      startPlaying(player, update);
    },
    [update],
  );

  const { player, activeFilePath, isPlaying } = state;
  const handlers = useMemo(
    () => ({
      onPlayFile(row: AudioListItem) {
        if (!row.audioUrl) return;
        if (player && row.filePath === activeFilePath) {
          if (isPlaying) {
            player.pause();
            update({ isPlaying: false });
          } else startPlaying(player, update);
          return;
        }
        update({ activeFileName: row.name, activeFilePath: row.filePath });
        play(row.audioUrl);
      },
      onPlay() {
        if (!player) return;
        player.volume = 1;
        startPlaying(player, update);
      },
      onPause() {
        player?.pause();
        update({ isPlaying: false });
      },
      onSeek(position: number) {
        if (!player) return;
        player.currentTime = position;
        update({ currentTime: position });
      },
      onSelectionChange(selectedFileIds: string[]) {
        update({ selectedFileIds });
      },
      onDelete(row: AudioListItem) {
        // No confirmation and no rescan: the row stays gone until a scan finds it again.
        update((current) => ({ files: current.files.filter((file) => file.id !== row.id) }));
        if (row.filePath === activeFilePath) {
          drop(player);
          update({
            player: null,
            currentTime: 0,
            duration: 0,
            isPlaying: false,
            activeFileName: "",
            activeFilePath: "",
          });
        }
        void callLoggingFailure(
          facilities,
          (commands) => commands.deleteAudioFile({ filePath: row.filePath }),
          "Lỗi khi xóa file audio vật lý:",
        );
      },
    }),
    [player, activeFilePath, isPlaying, update, play, facilities],
  );

  return { play, ...handlers };
}
