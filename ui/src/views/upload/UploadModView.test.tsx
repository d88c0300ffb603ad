import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { CATALOGUE_URL, FakeCatalogue, jsonReply, makeEntry } from "../../test/fakeCatalogue";
import { wholeText } from "../../test/wholeText";
import { modNameFromFile } from "./modNameFromFile";
import { UploadModView } from "./UploadModView";

function renderUpload(catalogue = new FakeCatalogue()) {
  catalogue.install();
  const user = userEvent.setup();
  const onLog = vi.fn();
  render(<UploadModView backendUrl={`${CATALOGUE_URL}/`} onLog={onLog} />);
  return { catalogue, user, onLog };
}

const chooser = () => screen.getByLabelText("Mod File (.zip / .jar / .dll)");
const nameField = () => screen.getByPlaceholderText("e.g. Stardew Valley Expanded");
const versionField = () => screen.getByPlaceholderText("e.g. 1.14.23");
const uploadButton = () => screen.getByRole("button", { name: "Upload Mod" });
const modFile = (name: string, content = "PK mod bytes") => new File([content], name, { type: "application/zip" });

describe("modNameFromFile", () => {
  it.each([
    ["My_Cool-Mod.v2.zip", "My Cool Mod.v2"],
    ["Better Crops.zip", "Better Crops"],
    [".zip", ""],
    ["README", "README"],
    ["trailing.", "trailing."],
    ["__init__.dll", "  init  "],
    ["archive.tar.gz", "archive.tar"],
  ])("%j suggests %j", (fileName, name) => {
    expect(modNameFromFile(fileName)).toBe(name);
  });
});

describe("Upload view: the form", () => {
  it("offers .zip, .jar and .dll files, shows the chosen one and fills in the name", async () => {
    const { user } = renderUpload();
    expect(chooser()).toHaveAttribute("accept", ".zip,.jar,.dll");
    expect(chooser()).toHaveClass("sdv-file-input");
    expect(uploadButton()).toBeDisabled();

    await user.upload(chooser(), modFile("My_Cool-Mod.v2.zip", "x".repeat(1536)));
    expect(screen.getByText("My_Cool-Mod.v2.zip (1.5 KB)")).toBeInTheDocument();
    expect(nameField()).toHaveValue("My Cool Mod.v2");
    expect(uploadButton()).toBeEnabled();
  });

  it("never replaces a name that is there already", async () => {
    const { user } = renderUpload();
    await user.type(nameField(), "Mine");
    await user.upload(chooser(), modFile("Other_Name.zip"));
    expect(nameField()).toHaveValue("Mine");
  });

  it.each([
    ["both blank", "Mod name is required.", "", ""],
    ["a blank name", "Mod name is required.", "   ", "1.0"],
    ["a blank version", "Version is required.", "Crops", "  "],
  ])("with %s shows only %j and sends nothing", async (_case, message, name, version) => {
    const { user, catalogue, onLog } = renderUpload();
    await user.upload(chooser(), modFile(".zip"));
    expect(nameField()).toHaveValue("");
    if (name) await user.type(nameField(), name);
    if (version) await user.type(versionField(), version);
    await user.click(uploadButton());

    expect(screen.getByText(wholeText(`❌ ${message}`))).toHaveClass("sdv-error");
    expect(screen.getAllByText(/required/)).toHaveLength(1);
    expect(catalogue.requests).toEqual([]);
    expect(onLog).not.toHaveBeenCalled();
  });
});

describe("Upload view: uploading", () => {
  it("sends trimmed values, shows the bar while under way, then the stored hash", async () => {
    const { user, catalogue, onLog } = renderUpload();
    await user.upload(chooser(), modFile("Crops.zip", "crop bytes"));
    await user.clear(nameField());
    await user.type(nameField(), "  Better Crops ");
    await user.type(versionField(), " 1.2 ");
    const held = catalogue.hold("upload");
    await user.click(uploadButton());
    await held.arrived;

    expect(screen.getByRole("button", { name: "Uploading…" })).toBeDisabled();
    const fill = screen.getByRole("progressbar").firstElementChild;
    expect(fill).toHaveClass("sdv-progress-fill", "sdv-progress-indeterminate");
    expect(onLog).toHaveBeenCalledWith("Uploading Better Crops v1.2 (Crops.zip)…");

    held.release();
    const success = await screen.findByText(wholeText("✅ Upload successful!"));
    expect(success.parentElement).toHaveClass("sdv-success");
    const stored = catalogue.listing[0] as { hash: string };
    expect(screen.getByText(`SHA-256: ${stored.hash}`)).toBeInTheDocument();
    expect(screen.queryByRole("progressbar")).toBeNull();
    expect(screen.getByRole("button", { name: "⬆️ Upload Another" })).toBeEnabled();
    expect(catalogue.uploads).toEqual([
      { url: `${CATALOGUE_URL}/api/mods`, fileName: "Crops.zip", content: "crop bytes", name: "Better Crops", version: "1.2" },
    ]);
    // The fields keep what was typed.
    expect(nameField()).toHaveValue("  Better Crops ");
    expect(versionField()).toHaveValue(" 1.2 ");
    expect(onLog).toHaveBeenLastCalledWith(`✅ Uploaded Better Crops v1.2. SHA-256: ${stored.hash}`);
  });

  it("reports a file the server already holds as a duplicate inside the success box", async () => {
    const { user, catalogue, onLog } = renderUpload();
    const known = makeEntry("Known Mod");
    catalogue.answerNext("upload", jsonReply(200, known, "OK"));
    await user.upload(chooser(), modFile("Known.zip"));
    await user.type(versionField(), "2");
    await user.click(uploadButton());

    const warning = await screen.findByText(wholeText("⚠️ Mod already exists on server (same hash — not re-uploaded)."));
    expect(warning.parentElement).toHaveClass("sdv-success");
    expect(screen.getByText(`SHA-256: ${known.hash}`)).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "⬆️ Upload Another" })).toBeInTheDocument();
    expect(onLog).toHaveBeenLastCalledWith("⚠️ Known v2 already exists on server (duplicate hash).");
  });

  it.each([
    ["the server's error text", jsonReply(413, { error: "File too large" }, "Payload Too Large"), "File too large"],
    ["the status line", new Response("<h1>no</h1>", { status: 500, statusText: "Internal Server Error" }), "Upload failed: Internal Server Error"],
    ["a network error", new TypeError("Failed to fetch"), "Network error during upload"],
  ])("shows %s on failure and keeps the form for another try", async (_case, answer, message) => {
    const { user, catalogue, onLog } = renderUpload();
    catalogue.answerNext("upload", answer);
    await user.upload(chooser(), modFile("Big.zip"));
    await user.type(versionField(), "1");
    await user.click(uploadButton());

    expect(await screen.findByText(wholeText(`❌ ${message}`))).toHaveClass("sdv-error");
    expect(onLog).toHaveBeenLastCalledWith(`❌ Upload failed: ${message}`);
    expect(nameField()).toHaveValue("Big");
    expect(uploadButton()).toBeEnabled();

    await user.click(uploadButton());
    expect(await screen.findByText(wholeText("✅ Upload successful!"))).toBeInTheDocument();
    expect(screen.queryByText(wholeText(`❌ ${message}`))).toBeNull();
  });

  it("Upload Another empties the form; a new file after a success clears the outcome", async () => {
    const { user } = renderUpload();
    await user.upload(chooser(), modFile("First.zip"));
    await user.type(versionField(), "1");
    await user.click(uploadButton());
    await screen.findByText(wholeText("✅ Upload successful!"));

    await user.upload(chooser(), modFile("Second.jar", "other bytes"));
    expect(screen.queryByText(wholeText("✅ Upload successful!"))).toBeNull();
    expect(uploadButton()).toBeEnabled();
    // The name came from the first file, so the second file's name replaces it.
    expect(nameField()).toHaveValue("Second");
    await user.click(uploadButton());
    await screen.findByText(wholeText("✅ Upload successful!"));

    await user.click(screen.getByRole("button", { name: "⬆️ Upload Another" }));
    expect(nameField()).toHaveValue("");
    expect(versionField()).toHaveValue("");
    expect(screen.queryByText(/Second\.jar/)).toBeNull();
    expect((chooser() as HTMLInputElement).files).toHaveLength(0);
    expect(uploadButton()).toBeDisabled();
    await waitFor(() => expect(screen.queryByText(wholeText("✅ Upload successful!"))).toBeNull());
  });
});
