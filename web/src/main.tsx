// The page's entry, kept small: it sends the settings read first, as nothing of it waits for the
// page's screens, and only then loads them. The start-up of the page takes the reply over.
import { installPageWideHandling } from "./app/pageWideHandling";
import { pauseAnimationsWhileHidden } from "./app/pauseWhileHidden";
import { startSettingsRead } from "./app/settingsRead";
import "./styles/index.css";

installPageWideHandling(window);
pauseAnimationsWhileHidden(document);
startSettingsRead();

void import("./root");
