import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import { App } from "./app/App";
import { installPageWideHandling } from "./app/pageWideHandling";
import { pauseAnimationsWhileHidden } from "./app/pauseWhileHidden";
import { ErrorBoundary } from "./components/ErrorBoundary";
import { TooltipProvider } from "./components/ui/IconButton";
import "./styles/index.css";

installPageWideHandling(window);
pauseAnimationsWhileHidden(document);

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <TooltipProvider>
      <ErrorBoundary>
        <App />
      </ErrorBoundary>
    </TooltipProvider>
  </StrictMode>,
);
