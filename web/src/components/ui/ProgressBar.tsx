interface ProgressBarProps {
  /** 0 to 100; the caller caps it. */
  percent: number;
  label?: string;
  /** The track's look and place. */
  className: string;
  /** The filled part's look; its width follows the percent. */
  fillClassName: string;
}

/** A determinate progress bar: a track with a filled part as wide as the percent. */
export function ProgressBar({ percent, label, className, fillClassName }: ProgressBarProps) {
  return (
    <div
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={percent}
      className={className}
    >
      <div
        className={`h-full transition-[width] duration-300 ${fillClassName}`}
        style={{ width: `${percent}%` }}
      />
    </div>
  );
}
