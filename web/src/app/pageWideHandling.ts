// The page is an application window, not a web site: no browser context menu, and no reload
// from the keyboard that would throw the page's state away.

const reloadsPage = (event: KeyboardEvent) =>
  event.key === "F5" || (event.ctrlKey && (event.key === "r" || event.key === "R"));

export function installPageWideHandling(target: Window) {
  target.addEventListener("contextmenu", (event) => event.preventDefault(), { capture: true });
  target.addEventListener(
    "keydown",
    (event) => {
      if (reloadsPage(event)) event.preventDefault();
    },
    { capture: true },
  );
}
