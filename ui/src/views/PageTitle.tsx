/** A view's heading: its icon, then its title, in the headline font. */
export function PageTitle({ icon, title }: { icon: string; title: string }) {
  return (
    <h2 className="sdv-page-title view-title">
      <span className="emoji">{icon}</span> {title}
    </h2>
  );
}
