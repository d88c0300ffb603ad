// Every theme class on one screen, for looking at the theme in a real browser.
// Marked elements (data-probe) are the ones a browser check hovers and presses.

export function ThemeSheet() {
  return (
    <div className="sdv-bg-pattern" style={{ height: "100vh", overflow: "auto", padding: "1rem" }}>
      <h2 className="sdv-page-title" style={{ marginBottom: "1rem" }}>
        <span className="emoji">🎨</span> Theme sheet
      </h2>
      <div style={{ display: "grid", gridTemplateColumns: "1fr 1fr", gap: "1.5rem", maxWidth: "64rem" }}>
        <div className="sdv-card" style={{ display: "flex", flexDirection: "column", gap: "0.75rem" }}>
          <div style={{ display: "flex", gap: "0.5rem", flexWrap: "wrap" }}>
            <button className="sdv-btn" data-probe="btn">Main</button>
            <button className="sdv-btn" disabled data-probe="btn-disabled">Disabled</button>
            <button className="sdv-btn-secondary" data-probe="secondary">Secondary</button>
            <button className="sdv-btn-secondary" disabled data-probe="secondary-disabled">Off</button>
            <button className="sdv-btn-danger" data-probe="danger">Danger</button>
          </div>
          <div>
            <label className="sdv-label" htmlFor="sheet-input">A label</label>
            <input id="sheet-input" className="sdv-input" placeholder="A placeholder…" />
          </div>
          <input className="sdv-input" defaultValue="Typed text" />
          <input type="file" className="sdv-file-input" />
          <label style={{ display: "flex", gap: "0.5rem", alignItems: "center" }}>
            <input type="checkbox" className="sdv-checkbox" defaultChecked /> Ticked
            <input type="checkbox" className="sdv-checkbox" /> Unticked
          </label>
          <div className="sdv-error">❌ Something failed.</div>
          <div className="sdv-success">✅ Something worked.</div>
        </div>
        <div style={{ display: "flex", flexDirection: "column", gap: "0.75rem" }}>
          <div className="sdv-mod-card">A mod card</div>
          <div className="sdv-mod-card sdv-mod-installed">An installed mod card</div>
          <div className="sdv-progress-track">
            <div className="sdv-progress-fill" style={{ width: "63%" }} />
          </div>
          <div className="sdv-progress-track">
            <div className="sdv-progress-fill sdv-progress-indeterminate" style={{ width: "90%" }} data-probe="indeterminate" />
          </div>
          <div>
            <span className="sdv-pulse-gold">⟳ pulsing gold</span> · <span className="sdv-blink">blinking</span> ·{" "}
            <span className="emoji sdv-duck">🦆</span>
          </div>
          <div style={{ display: "flex", gap: "1rem" }}>
            <span style={{ color: "var(--color-sdv-green)" }}>● green ✓</span>
            <span style={{ color: "var(--color-sdv-yellow)" }}>! yellow</span>
            <span style={{ color: "var(--color-sdv-red)" }}>red error</span>
          </div>
          <div style={{ display: "flex", gap: "0.5rem", background: "var(--color-sdv-wood-dark)" }}>
            <span className="sdv-nav-active" style={{ padding: "0.25rem 0.5rem" }}>Active tab</span>
            <span className="sdv-nav-inactive" style={{ padding: "0.25rem 0.5rem" }}>Other tab</span>
          </div>
          <div className="sdv-console-handle" />
          <div style={{ height: "5rem", overflowY: "scroll", background: "var(--color-sdv-well)" }}>
            <div style={{ height: "20rem", padding: "0.25rem", fontFamily: "var(--font-mono)" }}>
              3f2a…e9 /Users/farmer/Library/Application Support
            </div>
          </div>
        </div>
      </div>
    </div>
  );
}
