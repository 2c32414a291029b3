import { Pause, Play } from "lucide-react";

import { useWaveform } from "../app/useWaveform";
import { clockTime } from "../lib/audioList";
import { isolatedName } from "../lib/bidiControls";
import { barCount } from "../lib/waveform/bars";
import { IconButton } from "./ui/IconButton";
import { IsolatedText } from "./ui/IsolatedText";

export interface PlayerBarProps {
  /** The player row's URL; empty when it cannot be played. */
  audioUrl: string;
  fileName: string;
  isPlaying: boolean;
  currentTime: number;
  duration: number;
  onPlay: () => void;
  onPause: () => void;
  onSeek: (position: number) => void;
}

/** The active file's controls in the list's header: play, times, waveform with seek. */
export function PlayerBar(props: PlayerBarProps) {
  const { audioUrl, fileName, isPlaying, currentTime, duration } = props;
  const heights = useWaveform(audioUrl);
  const progress = duration > 0 ? (currentTime / duration) * 100 : 0;

  return (
    <div className="flex min-w-0 items-center gap-3" data-testid="player-bar">
      <IconButton
        label={isPlaying ? "Tạm dừng" : "Phát"}
        onClick={isPlaying ? props.onPause : props.onPlay}
        className="flex size-8 shrink-0 items-center justify-center rounded-full bg-primary text-primary-foreground hover:opacity-90"
      >
        {isPlaying ? <Pause className="size-4" aria-hidden /> : <Play className="size-4" aria-hidden />}
      </IconButton>
      <span className="w-12 shrink-0 text-right font-mono text-xs text-muted-foreground tabular-nums">
        {clockTime(currentTime)}
      </span>
      <div className="group relative h-8 w-[288px] shrink-0 md:w-[450px] lg:w-[576px]">
        <div className="flex h-full items-center justify-between" data-testid="waveform">
          {heights.map((height, k) => (
            <span
              key={k}
              className={`w-px rounded-full ${(k / barCount) * 100 <= progress ? "bg-primary" : "bg-muted-foreground/40"}`}
              style={{ height: `${height}%` }}
            />
          ))}
        </div>
        <input
          type="range"
          aria-label="Tua"
          min={0}
          max={duration}
          step={0.1}
          value={currentTime}
          onChange={(event) => props.onSeek(Number(event.target.value))}
          className="seek-slider absolute inset-0 h-full w-full cursor-pointer opacity-0 group-hover:opacity-100"
        />
      </div>
      <span className="w-12 shrink-0 font-mono text-xs text-muted-foreground tabular-nums">
        {clockTime(duration)}
      </span>
      {fileName && (
        <span
          title={isolatedName(fileName)}
          className="max-w-48 min-w-0 animate-pulse truncate rounded-full bg-primary/10 px-2 py-0.5 text-xs text-primary"
        >
          {isPlaying ? "Phát" : "Dừng"}: <IsolatedText text={fileName} />
        </span>
      )}
    </div>
  );
}
