import "./frame.css";

/** Shown instead of the frame until the stored state has been read. */
export function LoadingScreen() {
  return (
    <div className="frame-loading sdv-bg-pattern" role="status">
      <span className="emoji frame-loading-icon" aria-hidden="true">
        🌾
      </span>
      <h1 className="sdv-page-title frame-loading-title">TALLOWMERE</h1>
      <p className="sdv-blink sdv-plate frame-loading-text">Loading…</p>
    </div>
  );
}
