import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SmapiInfo } from "../state/types";
import { AppFrame } from "./AppFrame";
import { DUCK_MESSAGES } from "./duck";
import { TABS, type TabId } from "./tabs";

interface HarnessProps {
  smapiInfo?: SmapiInfo | null;
  lines?: string[];
  onClear?: () => void;
  onTab?: (tab: TabId) => void;
}

function Harness({ smapiInfo = null, lines = [], onClear = () => {}, onTab = () => {} }: HarnessProps) {
  const [tab, setTab] = useState<TabId>("mods");
  return (
    <AppFrame
      activeTab={tab}
      onTabChange={(t) => {
        onTab(t);
        setTab(t);
      }}
      smapiInfo={smapiInfo}
      consoleLines={lines}
      onClearConsole={onClear}
    >
      <p>view of {tab}</p>
    </AppFrame>
  );
}

const tabButton = (label: string) => screen.getByRole("button", { name: new RegExp(label) });
const toggle = () => screen.getByRole("button", { name: /CONSOLE/ });
const panel = () => screen.queryByRole("region", { name: "Console" });

describe("tabs", () => {
  it("shows the six tabs in order and switches on click, ignoring the active one", () => {
    const onTab = vi.fn();
    render(<Harness onTab={onTab} />);
    const buttons = within(screen.getByRole("navigation")).getAllByRole("button");
    expect(buttons.map((b) => b.textContent)).toEqual(TABS.map((t) => `${t.icon} ${t.label}`));
    expect(tabButton("Mod Browser")).toHaveClass("sdv-nav-active");

    fireEvent.click(tabButton("Mod Browser"));
    expect(onTab).not.toHaveBeenCalled();

    fireEvent.click(tabButton("Profiles"));
    expect(onTab).toHaveBeenCalledWith("profiles");
    expect(screen.getByText("view of profiles")).toBeInTheDocument();
    expect(tabButton("Profiles")).toHaveClass("sdv-nav-active");
    expect(tabButton("Mod Browser")).toHaveClass("sdv-nav-inactive");
  });
});

describe("SMAPI badge", () => {
  it.each<[string, SmapiInfo | null, string | null, string | null]>([
    ["pending detection", null, null, null],
    ["installed", { installed: true, version: "4.1.10", path: "/g/x" }, "✓", "SMAPI 4.1.10"],
    ["installed, no version", { installed: true, version: null, path: "/g/x" }, "✓", "SMAPI installed"],
    ["not detected", { installed: false, version: null, path: null }, "!", "SMAPI not detected"],
  ])("%s", (_case, info, mark, tooltip) => {
    render(<Harness smapiInfo={info} />);
    const smapi = tabButton("SMAPI");
    if (mark === null) {
      expect(smapi.textContent).toBe("⚙️ SMAPI");
    } else {
      const badge = within(smapi).getByText(mark);
      expect(badge).toHaveAttribute("title", tooltip);
    }
    // Only the SMAPI tab carries a badge.
    expect(tabButton("Settings").textContent).toBe("🔧 Settings");
  });
});

describe("console panel", () => {
  it("is hidden at start and toggles with its button", () => {
    render(<Harness lines={["[10:00:00] hello"]} />);
    expect(panel()).toBeNull();
    expect(toggle()).toHaveTextContent("► CONSOLE");

    fireEvent.click(toggle());
    expect(panel()).toHaveTextContent("[10:00:00] hello");
    expect(toggle()).toHaveTextContent("▼ CONSOLE");

    fireEvent.click(toggle());
    expect(panel()).toBeNull();
  });

  it("says so when empty and hands CLEAR to its owner", () => {
    const onClear = vi.fn();
    render(<Harness onClear={onClear} />);
    fireEvent.click(toggle());
    expect(within(panel()!).getByText("No output yet.")).toBeInTheDocument();
    fireEvent.click(within(panel()!).getByRole("button", { name: "CLEAR" }));
    expect(onClear).toHaveBeenCalledWith();
  });
});

describe("console scrolling", () => {
  afterEach(() => vi.restoreAllMocks());

  it("shows the newest line when opened and whenever lines arrive", () => {
    vi.spyOn(HTMLElement.prototype, "scrollHeight", "get").mockReturnValue(5000);
    const { rerender } = render(<Harness lines={["a"]} />);
    fireEvent.click(toggle());
    const list = screen.getByTestId("console-lines");
    expect(list.scrollTop).toBe(5000);

    list.scrollTop = 0;
    rerender(<Harness lines={["a", "b"]} />);
    expect(list.scrollTop).toBe(5000);
  });
});

describe("console resizing", () => {
  const height = () => panel()!.style.height;
  let innerHeight: number;

  beforeEach(() => {
    innerHeight = window.innerHeight;
  });
  afterEach(() => {
    Object.defineProperty(window, "innerHeight", { configurable: true, value: innerHeight });
  });

  function drag(fromY: number, toY: number) {
    const handle = screen.getByTestId("console-handle");
    const notPrevented = fireEvent.mouseDown(handle, { clientY: fromY });
    fireEvent.mouseMove(window, { clientY: toY });
    fireEvent.mouseUp(window, { clientY: toY });
    return notPrevented;
  }

  it.each([
    ["up by 100", 1000, 500, 400, "300px"],
    ["down by 50", 1000, 500, 550, "150px"],
    ["far up: 70% of the window", 1000, 500, -5000, "700px"],
    ["far down: 80 pixels", 1000, 500, 5000, "80px"],
    ["in a low window: 70% even under 80 pixels", 100, 50, 5000, "70px"],
  ])("%s", (_case, windowHeight, fromY, toY, expected) => {
    Object.defineProperty(window, "innerHeight", { configurable: true, value: windowHeight });
    render(<Harness />);
    fireEvent.click(toggle());
    expect(height()).toBe("200px");
    expect(drag(fromY, toY)).toBe(false); // no text selection
    expect(height()).toBe(expected);
  });

  it("takes the ceiling from the window height when the drag began", () => {
    Object.defineProperty(window, "innerHeight", { configurable: true, value: 1000 });
    render(<Harness />);
    fireEvent.click(toggle());
    fireEvent.mouseDown(screen.getByTestId("console-handle"), { clientY: 500 });
    Object.defineProperty(window, "innerHeight", { configurable: true, value: 400 });
    fireEvent.mouseMove(window, { clientY: -5000 });
    expect(height()).toBe("700px");
  });

  it("stops following the pointer after release and keeps the height while hidden", () => {
    render(<Harness />);
    fireEvent.click(toggle());
    drag(500, 440);
    expect(height()).toBe("260px");
    fireEvent.mouseMove(window, { clientY: 0 });
    expect(height()).toBe("260px");

    fireEvent.click(toggle());
    fireEvent.click(toggle());
    expect(height()).toBe("260px");
  });
});

describe("console height when the window changes size", () => {
  const height = () => panel()!.style.height;
  let innerHeight: number;

  beforeEach(() => {
    innerHeight = window.innerHeight;
  });
  afterEach(() => {
    Object.defineProperty(window, "innerHeight", { configurable: true, value: innerHeight });
  });

  function resizeWindow(to: number) {
    Object.defineProperty(window, "innerHeight", { configurable: true, value: to });
    act(() => {
      window.dispatchEvent(new Event("resize"));
    });
  }

  it.each([
    // [case, window height while dragging, pointer moved up by, window height after, expected]
    ["tall panel, window shrunk: 70% of the new window", 1200, 640, 600, "420px"],
    ["panel that still fits keeps its height", 1200, 100, 600, "300px"],
    ["a larger window never grows the panel", 1000, 500, 1400, "700px"],
    ["a window too low for 80 pixels: 70% of it", 700, 0, 100, "70px"],
  ])("%s", (_case, dragWindow, upBy, after, expected) => {
    Object.defineProperty(window, "innerHeight", { configurable: true, value: dragWindow });
    render(<Harness />);
    fireEvent.click(toggle());
    const handle = screen.getByTestId("console-handle");
    fireEvent.mouseDown(handle, { clientY: 500 });
    fireEvent.mouseMove(window, { clientY: 500 - upBy });
    fireEvent.mouseUp(window);

    resizeWindow(after);
    expect(height()).toBe(expected);
  });

  it("clamps a hidden panel too, so it reopens within the smaller window", () => {
    Object.defineProperty(window, "innerHeight", { configurable: true, value: 1200 });
    render(<Harness />);
    fireEvent.click(toggle());
    fireEvent.mouseDown(screen.getByTestId("console-handle"), { clientY: 900 });
    fireEvent.mouseMove(window, { clientY: 0 });
    fireEvent.mouseUp(window);
    expect(height()).toBe("840px");
    fireEvent.click(toggle());

    resizeWindow(600);
    fireEvent.click(toggle());
    expect(height()).toBe("420px");
  });
});

describe("duck", () => {
  let heard: string[];
  const onDuck = (e: Event) => heard.push(String((e as CustomEvent).detail));

  beforeEach(() => {
    vi.useFakeTimers();
    heard = [];
    window.addEventListener("sdv:duck", onDuck);
  });
  afterEach(() => {
    window.removeEventListener("sdv:duck", onDuck);
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  const version = () => screen.getByText("v0.1.0");
  const duck = () => screen.queryByTitle("QUACK!");
  const clickVersion = (times: number, gapMs = 100) => {
    for (let i = 0; i < times; i++) {
      if (i > 0) act(() => vi.advanceTimersByTime(gapMs));
      fireEvent.click(version());
    }
  };

  it("comes out on three quick clicks, opens the console, says a message and leaves after 3 seconds", () => {
    vi.spyOn(Math, "random").mockReturnValue(0.99);
    render(<Harness />);
    clickVersion(3, 799);
    expect(duck()).toHaveClass("sdv-duck");
    expect(panel()).not.toBeNull();
    expect(heard).toEqual([DUCK_MESSAGES[4]]);

    act(() => vi.advanceTimersByTime(2999));
    expect(duck()).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(duck()).toBeNull();
    expect(panel()).not.toBeNull();
  });

  it("starts counting anew after a pause of 800 ms", () => {
    render(<Harness />);
    clickVersion(2);
    act(() => vi.advanceTimersByTime(800));
    clickVersion(2);
    expect(duck()).toBeNull();
    expect(heard).toEqual([]);
    expect(panel()).toBeNull();
  });

  it("gives two ducks for six quick clicks, hidden 3 seconds after the first", () => {
    vi.spyOn(Math, "random").mockReturnValueOnce(0).mockReturnValueOnce(0.5);
    render(<Harness />);
    clickVersion(3);
    act(() => vi.advanceTimersByTime(1000));
    clickVersion(3);
    expect(heard).toEqual([DUCK_MESSAGES[0], DUCK_MESSAGES[2]]);

    // First duck came at 200 ms; the time is now 1400 ms.
    act(() => vi.advanceTimersByTime(1799));
    expect(duck()).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(duck()).toBeNull();
  });

  it("never closes an open console", () => {
    render(<Harness />);
    fireEvent.click(toggle());
    clickVersion(3);
    expect(panel()).not.toBeNull();
    expect(toggle()).toHaveTextContent("▼ CONSOLE");
  });
});
