import React from "react";
import { createRoot } from "react-dom/client";
import "@fontsource/press-start-2p";
import "@fontsource/vt323";
import "./theme/index.css";
import { AppRoot } from "./AppRoot";
import * as bridge from "./bridge";

// The end-to-end tests drive the native bridge through this handle.
(window as unknown as { __wrenfoldBridge: typeof bridge }).__wrenfoldBridge = bridge;

createRoot(document.getElementById("root")!).render(
  <React.StrictMode>
    <AppRoot />
  </React.StrictMode>,
);
