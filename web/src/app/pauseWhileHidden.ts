// Nobody sees a hidden or minimised window, yet the web view would go on drawing the frames of
// its animations: the root's class "page-hidden" pauses every one of them meanwhile.

export const hiddenClass = "page-hidden";

export function pauseAnimationsWhileHidden(document: Document) {
  const follow = () =>
    document.documentElement.classList.toggle(hiddenClass, document.visibilityState === "hidden");
  document.addEventListener("visibilitychange", follow);
  follow();
}
