import { useEffect, useLayoutEffect, useRef, type KeyboardEvent, type PointerEvent } from "react";

export interface Step {
  value: number;
  label: string;
}

// The values are written out, not summed, so that 0.6 is the number the page compares with.
export const speedSteps: Step[] = [
  0.5, 0.6, 0.7, 0.8, 0.9, 1, 1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9, 2,
].map((value) => ({ value, label: `${value.toFixed(1)}x` }));

export const pitchSteps: Step[] = [
  { value: -6, label: "-6" },
  { value: -3, label: "-3" },
  { value: 0, label: "0" },
  { value: 3, label: "+3" },
  { value: 6, label: "+6" },
];

export const emotionSteps: Step[] = [
  { value: 0, label: "Trầm buồn" },
  { value: 25, label: "Sâu lắng" },
  { value: 50, label: "Tự nhiên" },
  { value: 75, label: "Sôi nổi" },
  { value: 100, label: "Mãnh liệt" },
];

export const pauseSteps: Step[] = [
  { value: 0, label: "Mật độ thấp" },
  { value: 30, label: "Trung bình" },
  { value: 60, label: "Mật độ cao" },
  { value: 90, label: "Tối đa" },
];

/** On a long list only the round speeds are labelled, so the labels do not run together. */
const labelledOnLongLists = [0.5, 1, 1.5, 2];

function showsTickLabel(steps: Step[], index: number, currentIndex: number): boolean {
  if (index === currentIndex) return false;
  return steps.length <= 5 || labelledOnLongLists.includes(steps[index].value);
}

/** The step nearest a horizontal position over the track, the ends taking what lies beyond. */
function stepIndexAt(clientX: number, track: DOMRect, stepCount: number): number | null {
  if (track.width <= 0) return null;
  const ratio = (clientX - track.left) / track.width;
  return Math.min(Math.max(Math.round(ratio * (stepCount - 1)), 0), stepCount - 1);
}

/**
 * The step a key chooses, or null when the key does nothing from there. Without a current step
 * (index -1) the backward keys do nothing and the forward ones choose the first step.
 */
function stepIndexForKey(key: string, currentIndex: number, stepCount: number): number | null {
  const last = stepCount - 1;
  switch (key) {
    case "ArrowLeft":
    case "ArrowDown":
      return currentIndex > 0 ? currentIndex - 1 : null;
    case "ArrowRight":
    case "ArrowUp":
      return currentIndex < last ? currentIndex + 1 : null;
    case "Home":
      return 0;
    case "End":
      return last;
    default:
      return null;
  }
}

const handledKeys = ["ArrowLeft", "ArrowDown", "ArrowRight", "ArrowUp", "Home", "End"];

interface StepSliderProps {
  value: number;
  steps: Step[];
  onChange: (value: number) => void;
  /** The slider's name for assistive technology. */
  label: string;
  /** Place and width within its row. */
  className?: string;
}

/** A slider that moves only between the given steps, with their labels above the track. */
export function StepSlider({ value, steps, onChange, label, className = "" }: StepSliderProps) {
  const trackRef = useRef<HTMLDivElement>(null);
  // A drag outlives the render it started in: it reads the newest steps and handler.
  const latest = useRef({ steps, onChange });
  useLayoutEffect(() => {
    latest.current = { steps, onChange };
  });
  const drag = useRef<{ pointerId: number; end: () => void } | null>(null);
  useEffect(() => () => drag.current?.end(), []);

  const currentIndex = steps.findIndex((step) => step.value === value);
  const current = currentIndex >= 0 ? steps[currentIndex] : undefined;
  const percentAt = (index: number) => (index / (steps.length - 1)) * 100;
  const position = current ? percentAt(currentIndex) : 0;

  const chooseAt = (clientX: number) => {
    const track = trackRef.current;
    if (!track) return;
    const index = stepIndexAt(clientX, track.getBoundingClientRect(), latest.current.steps.length);
    if (index !== null) latest.current.onChange(latest.current.steps[index].value);
  };

  // Mouse and touch alike: the pointer that pressed keeps choosing wherever it moves on the
  // page until it is released. A second finger does not take over; the same pointer pressing
  // again means its release was lost (outside the window), so the old drag ends.
  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    const { pointerId } = event;
    if (drag.current && drag.current.pointerId !== pointerId) return;
    drag.current?.end();
    event.preventDefault();
    event.currentTarget.focus();
    chooseAt(event.clientX);
    const onMove = (move: globalThis.PointerEvent) => {
      if (move.pointerId === pointerId) chooseAt(move.clientX);
    };
    const onEnd = (end: globalThis.PointerEvent) => {
      if (end.pointerId === pointerId) drag.current?.end();
    };
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onEnd);
    window.addEventListener("pointercancel", onEnd);
    drag.current = {
      pointerId,
      end: () => {
        window.removeEventListener("pointermove", onMove);
        window.removeEventListener("pointerup", onEnd);
        window.removeEventListener("pointercancel", onEnd);
        drag.current = null;
      },
    };
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (!handledKeys.includes(event.key)) return;
    event.preventDefault();
    const index = stepIndexForKey(event.key, currentIndex, steps.length);
    if (index !== null) onChange(steps[index].value);
  };

  return (
    <div className={`flex flex-col gap-1 ${className}`}>
      <div className="relative h-5">
        {steps.map(
          (step, index) =>
            showsTickLabel(steps, index, currentIndex) && (
              <button
                key={step.value}
                type="button"
                tabIndex={-1}
                onClick={() => onChange(step.value)}
                className={
                  "absolute top-0.5 -translate-x-1/2 rounded px-1 text-[9px] leading-4 " +
                  "whitespace-nowrap text-muted-foreground uppercase hover:text-foreground"
                }
                style={{ left: `${percentAt(index)}%` }}
              >
                {step.label}
              </button>
            ),
        )}
        {current && (
          <span
            aria-hidden
            className={
              "pointer-events-none absolute top-0 -translate-x-1/2 rounded bg-primary px-1.5 " +
              "text-[10px] leading-4 font-semibold whitespace-nowrap text-primary-foreground " +
              "transition-[left] duration-200 ease-out"
            }
            style={{ left: `${position}%` }}
          >
            {current.label.toUpperCase()}
            <span
              className={
                "absolute top-full left-1/2 -mt-1 size-2 -translate-x-1/2 rotate-45 bg-primary"
              }
            />
          </span>
        )}
      </div>
      <div
        ref={trackRef}
        role="slider"
        tabIndex={0}
        aria-label={label}
        aria-valuemin={steps[0].value}
        aria-valuemax={steps[steps.length - 1].value}
        aria-valuenow={value}
        aria-valuetext={current?.label}
        onPointerDown={onPointerDown}
        onKeyDown={onKeyDown}
        className={
          "relative flex h-4 cursor-pointer touch-none items-center rounded outline-none " +
          "focus-visible:ring-2 focus-visible:ring-ring"
        }
      >
        <div className="relative h-1 w-full overflow-hidden rounded-full bg-secondary">
          <div
            className="absolute inset-y-0 left-0 bg-primary transition-[width] duration-200"
            style={{ width: `${position}%` }}
          />
          {steps.slice(1, -1).map((step, inner) => (
            <span
              key={step.value}
              className="absolute inset-y-0 w-px bg-background/70"
              style={{ left: `${percentAt(inner + 1)}%` }}
            />
          ))}
        </div>
      </div>
    </div>
  );
}
