import { useMemo } from "react";
import type { TabId } from "../frame/tabs";
import type { AppStateBridge } from "../state/AppStateBridge";
import type { LogFn } from "../state/operations";
import { ConfigView } from "./config/ConfigView";
import { ModBrowserView } from "./mods/ModBrowserView";
import { ProfilesView } from "./profiles/ProfilesView";
import { SettingsView } from "./settings/SettingsView";
import { SmapiView } from "./smapi/SmapiView";
import { UploadModView } from "./upload/UploadModView";
import "./views.css";

interface TabViewProps {
  tab: TabId;
  bridge: AppStateBridge;
  onLog: LogFn;
  /** Shows another tab on behalf of the view (the Mod Browser's Settings button). */
  onOpenTab?: (tab: TabId) => void;
  /** The view was opened by another view's button rather than its tab: its first field takes the focus. */
  openedFromView?: boolean;
}

/** The view of one tab, wired to the shared state and operations. */
export function TabView({ tab, bridge, onLog, onOpenTab, openedFromView = false }: TabViewProps) {
  const { state, activeProfile } = bridge;
  const openSettings = useMemo(() => onOpenTab && (() => onOpenTab("settings")), [onOpenTab]);
  switch (tab) {
    case "mods":
      return (
        <ModBrowserView
          backendUrl={state.backend_url}
          activeProfile={activeProfile}
          profiles={state.profiles}
          session={bridge.modBrowser}
          updater={bridge.modUpdater}
          listings={bridge.catalogueListing}
          onLog={onLog}
          onOpenSettings={openSettings}
        />
      );
    case "upload":
      return <UploadModView backendUrl={state.backend_url} onLog={onLog} />;
    case "profiles":
      return (
        <ProfilesView
          profiles={state.profiles}
          activeProfileId={state.active_profile_id}
          onCreateProfile={bridge.createProfile}
          onRenameProfile={bridge.renameProfile}
          onDeleteProfile={bridge.deleteProfile}
          onSwitchProfile={bridge.switchProfile}
          onRemoveEntry={bridge.removeProfileEntry}
          onLog={onLog}
          backendUrl={state.backend_url}
          listings={bridge.catalogueListing}
          updater={bridge.modUpdater}
        />
      );
    case "config":
      return (
        <ConfigView
          activeProfile={activeProfile}
          profiles={state.profiles}
          backendUrl={state.backend_url}
          onImportProfile={bridge.importProfile}
          onDownloadAndInstall={bridge.downloadAndInstallMod}
          onRemoveModQuietly={bridge.removeModQuietly}
          importSession={bridge.importSession}
          listings={bridge.catalogueListing}
          onLog={onLog}
        />
      );
    case "smapi":
      return <SmapiView onLog={onLog} onDetectSmapi={bridge.detectSmapi} />;
    case "settings":
      return (
        <SettingsView
          backendUrl={state.backend_url}
          onBackendUrlChange={bridge.setBackendUrl}
          onLog={onLog}
          focusAddress={openedFromView}
        />
      );
  }
}
