import { useEffect, useState } from "react";
import { invoke } from "./bridge";

// Thin root: proves the page reaches the backend. The themed frame replaces it.
export function App() {
  const [status, setStatus] = useState("Connecting…");
  useEffect(() => {
    invoke<{ profiles: unknown[] }>("load_profiles")
      .then((state) => setStatus(`Wrenfold is ready: ${state.profiles.length} profile(s)`))
      .catch((e: string) => setStatus(`Backend unavailable: ${e}`));
  }, []);
  return <main data-testid="app-status">{status}</main>;
}
