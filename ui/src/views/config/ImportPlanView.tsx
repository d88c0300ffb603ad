import { planTotals, plannedModText, type ImportPlan, type PlannedSource } from "./importPlan";

const ICONS: Record<PlannedSource, string> = { copied: "📋", downloaded: "⬇", missing: "❌" };

/** What an import will do, with "Import" to carry it out and "Cancel" to leave everything as it is. */
export function ImportPlanView({ plan, onImport, onCancel }: { plan: ImportPlan; onImport: () => void; onCancel: () => void }) {
  return (
    <div className="config-plan" role="group" aria-label="Import plan">
      <p className="config-plan-title">
        Importing "{plan.config.name}" will:
      </p>
      {plan.catalogueError !== undefined && (
        <p className="config-item-error">
          <span className="emoji">⚠️</span> The catalogue could not be asked: {plan.catalogueError}
        </p>
      )}
      {plan.mods.length > 0 && (
        <ul className="config-items" aria-label="Planned mods">
          {plan.mods.map((planned, index) => (
            <li key={index} className="config-item" data-source={planned.source}>
              <span className="emoji">{ICONS[planned.source]}</span> {plannedModText(planned)}
            </li>
          ))}
        </ul>
      )}
      <p className="config-plan-totals">{planTotals(plan.mods)}</p>
      <div className="config-buttons">
        <button type="button" className="sdv-btn config-button" onClick={onImport}>
          Import
        </button>
        <button type="button" className="sdv-btn-secondary config-button" onClick={onCancel}>
          Cancel
        </button>
      </div>
    </div>
  );
}
