import { useRef, useState, type ChangeEvent } from "react";
import { CatalogueClient, formatSize, type CatalogueEntry } from "../../catalogue";
import type { LogFn } from "../../state/operations";
import { PageTitle } from "../PageTitle";
import { readModManifest } from "./manifest/readModManifest";
import { modNameFromFile } from "./modNameFromFile";
import { useSuggestedField } from "./useSuggestedField";
import "./upload.css";

export interface UploadModViewProps {
  backendUrl: string;
  onLog: LogFn;
}

export const ACCEPTED_FILES = ".zip,.jar,.dll";

/** Sends one mod file with a name and a version to the catalogue server. */
export function UploadModView({ backendUrl, onLog }: UploadModViewProps) {
  const [file, setFile] = useState<File | null>(null);
  // Filled in from the chosen file until the player types into them.
  const modName = useSuggestedField();
  const version = useSuggestedField();
  const [uploaded, setUploaded] = useState<CatalogueEntry | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [uploading, setUploading] = useState(false);
  const [duplicate, setDuplicate] = useState(false);
  // A file input cannot be emptied through React; a new one is made instead.
  const [chooserKey, setChooserKey] = useState(0);
  // Counts the files chosen, so a manifest read for an earlier file fills nothing in.
  const chosenCount = useRef(0);

  function clearOutcome() {
    setUploaded(null);
    setError(null);
    setDuplicate(false);
  }

  /**
   * The new file's name and version replace those suggested for an earlier file, never what the
   * player typed: at once the name from the file's name, then, once read, what the manifest of a
   * ZIP archive gives.
   */
  function chooseFile(event: ChangeEvent<HTMLInputElement>) {
    const chosen = event.target.files?.[0] ?? null;
    const choice = ++chosenCount.current;
    setFile(chosen);
    clearOutcome();
    if (!chosen) return;
    modName.suggest(modNameFromFile(chosen.name));
    version.suggest("");
    void readModManifest(chosen).then((manifest) => {
      if (!manifest || choice !== chosenCount.current) return;
      if (manifest.name !== null) modName.suggest(manifest.name);
      if (manifest.version !== null) version.suggest(manifest.version);
    });
  }

  function startAgain() {
    chosenCount.current++;
    setFile(null);
    modName.reset();
    version.reset();
    clearOutcome();
    setChooserKey((key) => key + 1);
  }

  async function upload() {
    if (!file) return;
    const name = modName.value.trim();
    const ver = version.value.trim();
    if (name === "") return setError("Mod name is required.");
    if (ver === "") return setError("Version is required.");

    setUploading(true);
    clearOutcome();
    onLog(`Uploading ${name} v${ver} (${file.name})…`);
    try {
      const outcome = await new CatalogueClient(backendUrl).uploadMod(file, name, ver);
      setUploaded(outcome.entry);
      setDuplicate(!outcome.isNew);
      onLog(
        outcome.isNew
          ? `✅ Uploaded ${name} v${ver}. SHA-256: ${outcome.entry.hash}`
          : `⚠️ ${name} v${ver} already exists on server (duplicate hash).`,
      );
    } catch (failure) {
      const message = failure instanceof Error ? failure.message : "Upload failed.";
      setError(message);
      onLog(`❌ Upload failed: ${message}`);
    } finally {
      setUploading(false);
    }
  }

  return (
    <div className="upload-view">
      <PageTitle icon="⬆️" title="Upload Mod" />
      <div className="sdv-card upload-card">
        <div>
          <label className="sdv-label" htmlFor="upload-file">
            Mod File (.zip / .jar / .dll)
          </label>
          <input
            key={chooserKey}
            id="upload-file"
            className="sdv-file-input"
            type="file"
            accept={ACCEPTED_FILES}
            onChange={chooseFile}
          />
          {file && (
            <div className="upload-file-info">
              {file.name} ({formatSize(file.size)})
            </div>
          )}
        </div>

        <div>
          <label className="sdv-label" htmlFor="upload-name">
            Mod Name
          </label>
          <input
            id="upload-name"
            className="sdv-input"
            type="text"
            placeholder="e.g. Stardew Valley Expanded"
            value={modName.value}
            onChange={(event) => modName.type(event.target.value)}
          />
        </div>

        <div className="upload-version">
          <label className="sdv-label" htmlFor="upload-version">
            Version
          </label>
          <input
            id="upload-version"
            className="sdv-input"
            type="text"
            placeholder="e.g. 1.14.23"
            value={version.value}
            onChange={(event) => version.type(event.target.value)}
          />
        </div>

        {uploading && (
          <div className="sdv-progress-track" role="progressbar" aria-label="Uploading">
            <div className="sdv-progress-fill sdv-progress-indeterminate" />
          </div>
        )}

        {error !== null && (
          <div className="sdv-error">
            <span className="emoji">❌</span> {error}
          </div>
        )}

        {uploaded && (
          <div className="sdv-success">
            <div>
              {duplicate ? (
                <>
                  <span className="emoji">⚠️</span> Mod already exists on server (same hash — not re-uploaded).
                </>
              ) : (
                <>
                  <span className="emoji">✅</span> Upload successful!
                </>
              )}
            </div>
            <div className="upload-hash">SHA-256: {uploaded.hash}</div>
          </div>
        )}

        {uploaded ? (
          <button type="button" className="sdv-btn upload-button" onClick={startAgain}>
            <span className="emoji">⬆️</span> Upload Another
          </button>
        ) : (
          <button
            type="button"
            className="sdv-btn upload-button"
            disabled={!file || uploading}
            onClick={() => void upload()}
          >
            {uploading ? "Uploading…" : "Upload Mod"}
          </button>
        )}
      </div>
    </div>
  );
}
