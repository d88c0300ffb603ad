import { useCallback, useState, type ReactNode } from "react";
import type { SmapiInfo } from "../state/types";
import { ConsolePanel } from "./ConsolePanel";
import { useConsoleResize } from "./consoleResize";
import { useDuck } from "./duck";
import { Header } from "./Header";
import { StatusBar } from "./StatusBar";
import type { TabId } from "./tabs";
import "./frame.css";

export interface AppFrameProps {
  activeTab: TabId;
  onTabChange: (tab: TabId) => void;
  /** The active tab's view. */
  children: ReactNode;
  smapiInfo: SmapiInfo | null;
  consoleLines?: string[];
  onClearConsole: () => void;
}

const NO_LINES: string[] = [];

/** Header with the tabs, the main area, the console panel and the status bar. */
export function AppFrame({
  activeTab,
  onTabChange,
  children,
  smapiInfo,
  consoleLines = NO_LINES,
  onClearConsole,
}: AppFrameProps) {
  const [consoleShown, setConsoleShown] = useState(false);
  const { height, onHandleMouseDown } = useConsoleResize();
  const showConsole = useCallback(() => setConsoleShown(true), []);
  const { duckShown, onVersionClick } = useDuck(showConsole);

  return (
    <div className="frame sdv-bg-pattern">
      <Header activeTab={activeTab} onTabChange={onTabChange} smapiInfo={smapiInfo} />
      <main className="frame-main">{children}</main>
      {consoleShown && (
        <ConsolePanel
          lines={consoleLines}
          height={height}
          onClear={onClearConsole}
          onHandleMouseDown={onHandleMouseDown}
        />
      )}
      <StatusBar
        consoleShown={consoleShown}
        onToggleConsole={() => setConsoleShown((shown) => !shown)}
        duckShown={duckShown}
        onVersionClick={onVersionClick}
      />
    </div>
  );
}
