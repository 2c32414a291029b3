import { Check, Clock, FileAudio, FolderOpen, Pause, Play, Trash2, type LucideIcon } from "lucide-react";

/** The icons that every row of a long list repeats: drawn once, then shown by reference. */
const icons = {
  check: Check,
  clock: Clock,
  "file-audio": FileAudio,
  "folder-open": FolderOpen,
  pause: Pause,
  play: Play,
  trash: Trash2,
} satisfies Record<string, LucideIcon>;

export type SpriteIconName = keyof typeof icons;

const symbolId = (name: SpriteIconName) => `sprite-icon-${name}`;

/**
 * The icons' shapes, once for the page; each `SpriteIcon` shows one of them through a `use`,
 * two elements where the icon itself would be five or six, made anew in every row.
 */
export function IconSprite() {
  return (
    <svg aria-hidden width="0" height="0" className="absolute">
      {Object.entries(icons).map(([name, Icon]) => (
        <symbol key={name} id={symbolId(name as SpriteIconName)} viewBox="0 0 24 24">
          <Icon />
        </symbol>
      ))}
    </svg>
  );
}

/** One icon of the sprite, in the colour of its text. */
export function SpriteIcon({ name, className }: { name: SpriteIconName; className: string }) {
  return (
    <svg aria-hidden viewBox="0 0 24 24" className={className}>
      <use href={`#${symbolId(name)}`} />
    </svg>
  );
}
