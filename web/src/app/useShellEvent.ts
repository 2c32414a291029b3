// Listening to one of the program's events for as long as a component is shown.

import { useContext, useEffect } from "react";

import { FacilitiesContext } from "../shell/facilities";

/**
 * Hands each payload of the event to the handler. A handler of another identity replaces the
 * registered one (the old listener is removed), so a handler that must stay registered for the
 * page's whole life has to keep its identity.
 */
export function useShellEvent<T>(event: string, handler: (payload: T) => void) {
  const facilities = useContext(FacilitiesContext);

  useEffect(() => {
    let gone = false;
    let stop: (() => void) | undefined;
    void (async () => {
      const listen = await facilities.listen();
      if (!listen) return;
      try {
        const unlisten = await listen<T>(event, ({ payload }) => handler(payload));
        // Registration is asynchronous: the component may have gone in the meantime.
        if (gone) unlisten();
        else stop = unlisten;
      } catch (failure) {
        console.error(`Error setting up ${event} listener:`, failure);
      }
    })();
    return () => {
      gone = true;
      stop?.();
    };
  }, [event, handler, facilities]);
}
