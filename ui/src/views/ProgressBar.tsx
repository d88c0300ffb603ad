/**
 * A bar that fills to `value` of `max`. The fill is moved, not resized: a transform is applied by
 * the compositor without laying out or painting the page again, and a batch moves fifty of them
 * every frame.
 */
export function ProgressBar({ value, max = 100, label }: { value: number; max?: number; label: string }) {
  const share = max > 0 ? Math.min(1, Math.max(0, value / max)) : 0;
  return (
    <div
      className="sdv-progress-track"
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={max}
      aria-valuenow={value}
    >
      <div className="sdv-progress-fill sdv-progress-moving" style={{ transform: `translateX(${(share - 1) * 100}%)` }} />
    </div>
  );
}
