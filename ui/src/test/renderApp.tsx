// Renders the whole page over a FakeBackend and offers the few moves tests repeat.
import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { expect } from "vitest";
import { AppRoot } from "../AppRoot";
import { FakeBackend, type FakeBackendOptions } from "./fakeBackend";
import { FakeCatalogue } from "./fakeCatalogue";

type User = ReturnType<typeof userEvent.setup>;

/** Strips the "[hh:mm:ss] " stamp. */
export function withoutStamp(line: string): string {
  return line.replace(/^\[\d\d:\d\d:\d\d\] /, "");
}

/** The page over a fake backend and a fake catalogue server (an empty one unless given). */
export async function renderApp(
  options: FakeBackendOptions | FakeBackend = {},
  user: User = userEvent.setup(),
  catalogue: FakeCatalogue = new FakeCatalogue(),
) {
  const backend = options instanceof FakeBackend ? options : new FakeBackend(options);
  backend.install();
  catalogue.install();
  const view = render(<AppRoot />);
  await screen.findByRole("navigation");

  async function openTab(label: string) {
    await user.click(screen.getByRole("button", { name: new RegExp(label) }));
  }

  /** The console's lines without stamps; opens the panel when it is hidden. */
  async function consoleLines(): Promise<string[]> {
    if (!screen.queryByTestId("console-lines")) await user.click(screen.getByRole("button", { name: /CONSOLE/ }));
    const list = screen.getByTestId("console-lines");
    if (within(list).queryByText("No output yet.")) return [];
    return Array.from(list.children, (row) => withoutStamp(row.textContent ?? ""));
  }

  /** Waits until the console holds `line`. */
  async function waitForLine(line: string) {
    await waitFor(async () => expect(await consoleLines()).toContain(line));
  }

  return { backend, catalogue, user, view, openTab, consoleLines, waitForLine };
}
