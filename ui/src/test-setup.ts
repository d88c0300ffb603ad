import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterEach, vi } from "vitest";

// Vitest runs without globals, so Testing Library cannot register its own cleanup.
afterEach(cleanup);

// Tests that stand in for the page's fetch restore it here.
afterEach(() => {
  vi.unstubAllGlobals();
});

// Two cores are shared by several test runs at once: give waits room before calling them failed.
configure({ asyncUtilTimeout: 5000 });
