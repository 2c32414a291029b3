// Operations on the page's own window. The shell refuses any that its grant does not list.

import { invoke } from "./bridge";

export const minimize = () => invoke<null>("plugin:window|minimize");
export const maximize = () => invoke<null>("plugin:window|maximize");
export const unmaximize = () => invoke<null>("plugin:window|unmaximize");
export const isMaximized = () => invoke<boolean>("plugin:window|is_maximized");
/** Asks the window to close: the program's close handling runs as for the system's close. */
export const close = () => invoke<null>("plugin:window|close");
/** Moves the window with the pressed primary mouse button. */
export const startDragging = () => invoke<null>("plugin:window|start_dragging");
