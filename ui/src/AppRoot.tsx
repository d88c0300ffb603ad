import { useCallback, useEffect, useState } from "react";
import { useConsoleLog, type ConsoleLog } from "./console/consoleLog";
import { AppFrame } from "./frame/AppFrame";
import { DUCK_EVENT } from "./frame/duck";
import { LoadingScreen } from "./frame/LoadingScreen";
import { FIRST_TAB, type TabId } from "./frame/tabs";
import { AppStateBridgeProvider, useAppStateBridge } from "./state/AppStateBridge";
import { TabView } from "./views/TabView";

/** The page: one console log, one state bridge, and the frame with the active tab's view. */
export function AppRoot() {
  const log = useConsoleLog();
  const { addLog } = log;

  useEffect(() => {
    const onDuck = (event: Event) => addLog(String((event as CustomEvent<unknown>).detail));
    window.addEventListener(DUCK_EVENT, onDuck);
    return () => window.removeEventListener(DUCK_EVENT, onDuck);
  }, [addLog]);

  return (
    <AppStateBridgeProvider onLog={addLog}>
      <AppScreen log={log} />
    </AppStateBridgeProvider>
  );
}

function AppScreen({ log }: { log: ConsoleLog }) {
  const bridge = useAppStateBridge();
  const [activeTab, setActiveTab] = useState<TabId>(FIRST_TAB);
  const [openedFromView, setOpenedFromView] = useState(false);
  // Stable, so a console line (a batch writes hundreds) does not render the memoised views again.
  const showTab = useCallback((tab: TabId) => {
    setOpenedFromView(false);
    setActiveTab(tab);
  }, []);
  const openTabFromView = useCallback((tab: TabId) => {
    setOpenedFromView(true);
    setActiveTab(tab);
  }, []);

  if (bridge.loading) return <LoadingScreen />;

  return (
    <AppFrame
      activeTab={activeTab}
      onTabChange={showTab}
      smapiInfo={bridge.smapiInfo}
      consoleLines={log.lines}
      onClearConsole={log.clearLog}
    >
      {/* A fresh view, with fresh local state, each time its tab is shown. */}
      <TabView
        key={activeTab}
        tab={activeTab}
        bridge={bridge}
        onLog={log.addLog}
        openedFromView={openedFromView}
        onOpenTab={openTabFromView}
      />
    </AppFrame>
  );
}
