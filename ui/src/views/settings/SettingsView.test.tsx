import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { makeState } from "../../test/fixtures";
import { renderApp } from "../../test/renderApp";
import { SettingsView } from "./SettingsView";
import { wholeText } from "../../test/wholeText";

const field = () => screen.getByLabelText("Backend URL");
const saveButton = () => screen.getByRole("button", { name: /Save Settings|Saving…/ });

async function openSettings(backendUrl = "http://farm.local:5000") {
  const app = await renderApp({ state: makeState([], null, backendUrl) });
  await app.waitForLine("SMAPI not detected.");
  await app.user.click(screen.getByRole("button", { name: "CLEAR" }));
  await app.openTab("Settings");
  return app;
}

describe("Settings view", () => {
  it("starts from the stored address, with the default address as placeholder", async () => {
    await openSettings();
    expect(field()).toHaveValue("http://farm.local:5000");
    expect(field()).toHaveAttribute("type", "url");
    expect(field()).toHaveAttribute("placeholder", "http://localhost:5000");
    expect(saveButton()).toHaveTextContent("Save Settings");
  });

  it("cannot save an address of blanks only, and Enter never saves", async () => {
    const app = await openSettings();
    await app.user.clear(field());
    await app.user.type(field(), "   ");
    expect(saveButton()).toBeDisabled();

    await app.user.clear(field());
    await app.user.type(field(), "http://x{Enter}");
    expect(app.backend.callsTo("save_state_cmd")).toEqual([]);
    expect(saveButton()).toBeEnabled();
  });

  it("saves the trimmed address with the whole state, logs it and confirms", async () => {
    const app = await openSettings();
    await app.user.clear(field());
    await app.user.type(field(), "  http://192.168.0.7:5000/  ");
    const held = app.backend.hold("save_state_cmd");
    await app.user.click(saveButton());

    expect(saveButton()).toHaveTextContent("Saving…");
    expect(saveButton()).toBeDisabled();
    held.release();

    expect(await screen.findByText(wholeText("✅ Saved!"))).toHaveClass("sdv-success");
    expect(saveButton()).toHaveTextContent("Save Settings");
    expect(app.backend.callsTo("save_state_cmd")).toEqual([
      { state: makeState([], null, "http://192.168.0.7:5000/") },
    ]);
    expect((field() as HTMLInputElement).value).toContain("http://192.168.0.7:5000/");
    expect(await app.consoleLines()).toEqual(["Backend URL updated to http://192.168.0.7:5000/."]);
  });

  it("says a failed save was not stored, logs why, and the page keeps the new address", async () => {
    const app = await openSettings();
    app.backend.failNext("save_state_cmd", "Read-only file system (os error 30)");
    await app.user.clear(field());
    await app.user.type(field(), "http://new:1");
    await app.user.click(saveButton());

    const reason = "Read-only file system (os error 30) — The disk is read-only, so nothing can be written to it.";
    expect(await screen.findByText(wholeText(`❌ Settings were not saved: ${reason}`))).toHaveClass("sdv-error");
    expect(saveButton()).toBeEnabled();
    expect(screen.queryByText(wholeText("✅ Saved!"))).toBeNull();
    expect(await app.consoleLines()).toEqual([
      "Backend URL updated to http://new:1.",
      `❌ Failed to save settings: ${reason}`,
    ]);

    // A save that then succeeds replaces the error with the confirmation.
    await app.user.click(saveButton());
    expect(await screen.findByText(wholeText("✅ Saved!"))).toBeInTheDocument();
    expect(screen.queryByText(/Settings were not saved/)).toBeNull();

    await app.openTab("Profiles");
    await app.openTab("Settings");
    expect(field()).toHaveValue("http://new:1");
    expect(app.backend.state.backend_url).toBe("http://new:1");
  });

  it("keeps the new address in the page when storing it fails", async () => {
    const app = await openSettings();
    app.backend.failNext("save_state_cmd", "Permission denied (os error 13)");
    await app.user.clear(field());
    await app.user.type(field(), "http://new:1");
    await app.user.click(saveButton());
    await screen.findByText(/Settings were not saved/);

    await app.openTab("Profiles");
    await app.openTab("Settings");
    expect(field()).toHaveValue("http://new:1");
    expect(app.backend.state.backend_url).toBe("http://farm.local:5000");
  });
});

describe("Settings view confirmation timing", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it("hides the confirmation 2 seconds after the first of two quick saves", async () => {
    vi.useFakeTimers();
    const onChange = vi.fn(() => Promise.resolve());
    render(<SettingsView backendUrl="http://a" onBackendUrlChange={onChange} onLog={() => {}} />);
    const save = async () => {
      fireEvent.click(saveButton());
      await act(async () => {}); // let the save answer
    };

    await save();
    expect(screen.getByText(wholeText("✅ Saved!"))).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(1000));
    await save();
    expect(onChange).toHaveBeenCalledTimes(2);

    await act(() => vi.advanceTimersByTimeAsync(999));
    expect(screen.getByText(wholeText("✅ Saved!"))).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(screen.queryByText(wholeText("✅ Saved!"))).toBeNull();
  });
});
