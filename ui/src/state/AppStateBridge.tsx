import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { DEFAULT_STATE, findActiveProfile } from "./defaults";
import { CatalogueListingStore } from "./catalogueListing";
import { ImportSession } from "./importSession";
import { ModBrowserStore } from "./modBrowserStore";
import { ModUpdater } from "./modUpdater";
import { makeOperations, type BridgeOperations, type LogFn, type StateStore } from "./operations";
import { PAGE_RELOADED_MESSAGE, takeReloadedMark } from "./pageRecovery";
import { detectSmapi } from "./smapiDetection";
import { startUp } from "./startup";
import type { AppState, Profile, SmapiInfo } from "./types";

/** The page's one copy of the persisted state, and every operation that changes it. */
export interface AppStateBridge extends BridgeOperations {
  state: AppState;
  /** True until the first `load_profiles` call has finished, whether it succeeded or not. */
  loading: boolean;
  activeProfile: Profile | null;
  /** The latest SMAPI detection's result; null until the first one has answered. */
  smapiInfo: SmapiInfo | null;
  /**
   * Detects SMAPI, logs the result and makes it `smapiInfo` (unless a later detection was started
   * meanwhile), then resolves with it. Never rejects: a failed call reads as not installed.
   */
  detectSmapi(): Promise<SmapiInfo>;
  /** The Mod Browser's installations, target choice and selection, kept across tab switches. */
  modBrowser: ModBrowserStore;
  /** The running profile import and the last one's outcome, kept across tab switches. */
  importSession: ImportSession;
  /** The latest catalogue listing, shared by the views that need it. */
  catalogueListing: CatalogueListingStore;
  /** Updates and installations of mods with what they need, and each profile's "Update all". */
  modUpdater: ModUpdater;
}

const BridgeContext = createContext<AppStateBridge | null>(null);

export function AppStateBridgeProvider({ onLog, children }: { onLog: LogFn; children: ReactNode }) {
  const [state, setState] = useState<AppState>(DEFAULT_STATE);
  const [loading, setLoading] = useState(true);
  const [smapiInfo, setSmapiInfo] = useState<SmapiInfo | null>(null);

  // Operations read the latest state, not the one of the render that created them.
  const stateRef = useRef(state);
  const logRef = useRef(onLog);
  useEffect(() => {
    logRef.current = onLog;
  }, [onLog]);

  const store = useMemo<StateStore>(
    () => ({
      get: () => stateRef.current,
      set: (next) => {
        stateRef.current = next;
        setState(next);
      },
    }),
    [],
  );
  const operations = useMemo(() => makeOperations(store, (message) => logRef.current(message)), [store]);
  const modBrowser = useMemo(
    () => new ModBrowserStore(operations.downloadAndInstallMod, (message) => logRef.current(message)),
    [operations],
  );
  const importSession = useMemo(() => new ImportSession(), []);
  const catalogueListing = useMemo(() => new CatalogueListingStore(), []);
  const modUpdater = useMemo(
    () =>
      new ModUpdater(
        modBrowser,
        operations.removeModQuietly,
        (profileId) => stateRef.current.profiles.find((p) => p.id === profileId)?.mods ?? [],
        (message) => logRef.current(message),
      ),
    [modBrowser, operations],
  );

  // Detections answer in any order; the one started last tells how things are now.
  const latestDetection = useRef(0);
  const detect = useCallback(async () => {
    const detection = ++latestDetection.current;
    const info = await detectSmapi((message) => logRef.current(message));
    if (detection === latestDetection.current) setSmapiInfo(info);
    return info;
  }, []);

  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    if (takeReloadedMark()) logRef.current(PAGE_RELOADED_MESSAGE);
    void startUp({
      store,
      log: (message) => logRef.current(message),
      onLoaded: () => setLoading(false),
      detectSmapi: detect,
    });
  }, [store, detect]);

  const value = useMemo<AppStateBridge>(
    () => ({
      ...operations,
      state,
      loading,
      smapiInfo,
      detectSmapi: detect,
      modBrowser,
      importSession,
      catalogueListing,
      modUpdater,
      activeProfile: findActiveProfile(state),
    }),
    [operations, state, loading, smapiInfo, detect, modBrowser, importSession, catalogueListing, modUpdater],
  );
  return <BridgeContext.Provider value={value}>{children}</BridgeContext.Provider>;
}

export function useAppStateBridge(): AppStateBridge {
  const bridge = useContext(BridgeContext);
  if (!bridge) throw new Error("useAppStateBridge is used outside AppStateBridgeProvider");
  return bridge;
}
