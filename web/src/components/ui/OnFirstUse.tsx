import { lazy, Suspense, useState, type ComponentType, type ReactNode } from "react";

/**
 * A component of a module of its own, fetched from the page's origin when it is first drawn,
 * so that the page's start does not load what its first screen does not show.
 */
// Any props: each component keeps its own, only the module's shape is checked here.
export function loadedOnFirstUse<M extends Record<K, ComponentType<any>>, K extends keyof M>(
  load: () => Promise<M>,
  name: K,
) {
  return lazy(async () => ({ default: (await load())[name] }));
}

/**
 * Draws its children (a dialog loaded on first use) from the first time `open` is true on;
 * until then there is nothing to load. Kept once drawn, so that a closing dialog can animate.
 */
export function DrawnOnceOpened({ open, children }: { open: boolean; children: ReactNode }) {
  const [opened, setOpened] = useState(open);
  if (open && !opened) setOpened(true);
  return opened ? <Suspense fallback={null}>{children}</Suspense> : null;
}
