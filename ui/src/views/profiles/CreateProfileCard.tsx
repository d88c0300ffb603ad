import { useState, type Ref } from "react";

/** Why "+ Create" cannot be used while the field is blank. */
export const NAME_FIRST = "Type a name for the profile first";

interface CreateProfileCardProps {
  creating: boolean;
  fieldRef?: Ref<HTMLInputElement>;
  /** Resolves true when the profile was created, so the field can be emptied. */
  onCreate: (name: string) => Promise<boolean>;
}

export function CreateProfileCard({ creating, fieldRef, onCreate }: CreateProfileCardProps) {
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
          ref={fieldRef}
          className="sdv-input"
          type="text"
          placeholder="Profile name…"
          aria-label="Profile name"
          value={newName}
          onChange={(e) => setNewName(e.target.value)}
          onKeyDown={(e) => {
            // A second Enter while the first creation runs would create the profile twice.
            if (e.key === "Enter" && !creating) void submit();
          }}
        />
        <button
          type="button"
          className="sdv-btn"
          disabled={creating || !trimmed}
          title={!trimmed && !creating ? NAME_FIRST : undefined}
          onClick={() => void submit()}
        >
          {creating ? "…" : "+ Create"}
        </button>
      </div>
    </div>
  );
}
