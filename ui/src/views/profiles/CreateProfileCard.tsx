import { useState } from "react";

interface CreateProfileCardProps {
  creating: boolean;
  /** Resolves true when the profile was created, so the field can be emptied. */
  onCreate: (name: string) => Promise<boolean>;
}

export function CreateProfileCard({ creating, onCreate }: CreateProfileCardProps) {
  const [newName, setNewName] = useState("");
  const trimmed = newName.trim();

  async function submit() {
    if (!trimmed) return;
    if (await onCreate(trimmed)) setNewName("");
  }

  return (
    <div className="sdv-card profiles-create">
      <div className="profiles-create-hint">Create a new mod profile</div>
      <div className="profiles-create-row">
        <input
          className="sdv-input"
          type="text"
          placeholder="Profile name…"
          aria-label="Profile name"
          value={newName}
          onChange={(e) => setNewName(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") void submit();
          }}
        />
        <button type="button" className="sdv-btn" disabled={creating || !trimmed} onClick={() => void submit()}>
          {creating ? "…" : "+ Create"}
        </button>
      </div>
    </div>
  );
}
