import type { SmapiInfo } from "../state/types";
import { SmapiBadge } from "./SmapiBadge";
import { TABS, type TabId } from "./tabs";

interface HeaderProps {
  activeTab: TabId;
  onTabChange: (tab: TabId) => void;
  smapiInfo: SmapiInfo | null;
}

export function Header({ activeTab, onTabChange, smapiInfo }: HeaderProps) {
  return (
    <header className="frame-header">
      <div className="frame-brand">
        <span className="emoji frame-brand-icon" aria-hidden="true">
          🌾
        </span>
        <h1 className="sdv-page-title frame-brand-title">WRENFOLD</h1>
      </div>
      <nav className="frame-tabs">
        {TABS.map((tab) => {
          const active = tab.id === activeTab;
          return (
            <button
              key={tab.id}
              type="button"
              className={`frame-tab ${active ? "sdv-nav-active" : "sdv-nav-inactive"}`}
              aria-current={active ? "page" : undefined}
              onClick={() => {
                if (!active) onTabChange(tab.id);
              }}
            >
              <span className="emoji">{tab.icon}</span> {tab.label}
              {tab.id === "smapi" && <SmapiBadge info={smapiInfo} />}
            </button>
          );
        })}
      </nav>
    </header>
  );
}
