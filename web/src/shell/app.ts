// The application's own information.

import { invoke } from "./bridge";

/** The application's version ("1.3.0"). */
export const getVersion = () => invoke<string>("plugin:app|version");
