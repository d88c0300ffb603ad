import { APP_VERSION_LABEL } from "./version";

interface StatusBarProps {
  consoleShown: boolean;
  onToggleConsole: () => void;
  duckShown: boolean;
  onVersionClick: () => void;
}

export function StatusBar({ consoleShown, onToggleConsole, duckShown, onVersionClick }: StatusBarProps) {
  return (
    <footer className="frame-status">
      <div className="frame-status-left">
        <span className="frame-version" title={APP_VERSION_LABEL} onClick={onVersionClick}>
          {APP_VERSION_LABEL}
        </span>
        {duckShown && (
          <span className="emoji sdv-duck" title="QUACK!">
            🦆
          </span>
        )}
        <span className="emoji frame-seedling" title="Wrenfold" aria-hidden="true">
          🌱
        </span>
      </div>
      <button
        type="button"
        className="sdv-btn-secondary frame-console-toggle"
        aria-expanded={consoleShown}
        onClick={onToggleConsole}
      >
        {consoleShown ? "▼ CONSOLE" : "► CONSOLE"}
      </button>
    </footer>
  );
}
