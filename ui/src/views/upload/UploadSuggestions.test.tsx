// The name and version the Upload view fills in from the chosen file, and when it must not.
import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { CATALOGUE_URL, FakeCatalogue, jsonReply } from "../../test/fakeCatalogue";
import { wholeText } from "../../test/wholeText";
import { zipArchive, zipFile, type ZipSource } from "../../test/zipArchive";
import { UploadModView } from "./UploadModView";

function renderUpload() {
  const catalogue = new FakeCatalogue().install();
  render(<UploadModView backendUrl={CATALOGUE_URL} onLog={vi.fn()} />);
  return { catalogue, user: userEvent.setup() };
}

const chooser = () => screen.getByLabelText("Mod File (.zip / .jar / .dll)");
const nameField = () => screen.getByPlaceholderText("e.g. Stardew Valley Expanded");
const versionField = () => screen.getByPlaceholderText("e.g. 1.14.23");

const MANIFEST = JSON.stringify({ Name: "Better Crops", Author: "someone", Version: "1.2.0", UniqueID: "x.crops" });
const CODE: ZipSource = { name: "BetterCrops/BetterCrops.dll", content: "MZ".padEnd(3000, "\0"), deflate: true };

async function cutOffZip(fileName: string): Promise<File> {
  const bytes = await zipArchive([{ name: "manifest.json", content: MANIFEST, deflate: true }]);
  return new File([bytes.subarray(0, bytes.length - 10) as BlobPart], fileName);
}

/** Waits until both fields show the given values. */
async function fieldsShow(name: string, version: string) {
  await waitFor(() => {
    expect(nameField()).toHaveValue(name);
    expect(versionField()).toHaveValue(version);
  });
}

describe("Upload view: name and version from the chosen file", () => {
  it.each<[string, string, string, () => Promise<File>]>([
    ["a stored manifest at the top", "Better Crops", "1.2.0", () => zipFile("crops-1.2.zip", [{ name: "manifest.json", content: MANIFEST }])],
    [
      "a deflated manifest one folder deep",
      "Better Crops",
      "1.2.0",
      () => zipFile("crops-1.2.zip", [CODE, { name: "BetterCrops/manifest.json", content: MANIFEST, deflate: true }]),
    ],
    ["no manifest", "Better Crops v2", "", () => zipFile("Better_Crops-v2.zip", [CODE])],
    ["a broken archive", "Broken Crops", "", () => cutOffZip("Broken_Crops.zip")],
    ["a file that is no archive", "Tool Belt", "", async () => new File(["MZ"], "Tool-Belt.dll")],
  ])("a file with %s, chosen after another, gives name %j and version %j", async (_case, name, version, makeFile) => {
    const { user } = renderUpload();
    // What the earlier file suggested goes: each case ends with its own file's values.
    await user.upload(chooser(), new File(["MZ"], "Earlier_Mod.dll"));
    await fieldsShow("Earlier Mod", "");
    await user.upload(chooser(), await makeFile());
    await fieldsShow(name, version);
  });

  it("uploads under the manifest's name and version", async () => {
    const { user, catalogue } = renderUpload();
    await user.upload(chooser(), await zipFile("crops.zip", [{ name: "manifest.json", content: MANIFEST, deflate: true }]));
    await fieldsShow("Better Crops", "1.2.0");
    await user.click(screen.getByRole("button", { name: "Upload Mod" }));
    await screen.findByText(wholeText("✅ Upload successful!"));
    expect(catalogue.uploads.map((u) => [u.fileName, u.name, u.version])).toEqual([["crops.zip", "Better Crops", "1.2.0"]]);
  });

  it("a new file after a failed upload replaces what the earlier file filled in", async () => {
    const { user, catalogue } = renderUpload();
    catalogue.answerNext("upload", jsonReply(413, { error: "File too large" }, "Payload Too Large"));
    await user.upload(chooser(), await zipFile("crops.zip", [{ name: "manifest.json", content: MANIFEST }]));
    await fieldsShow("Better Crops", "1.2.0");
    await user.click(screen.getByRole("button", { name: "Upload Mod" }));
    await screen.findByText(wholeText("❌ File too large"));

    await user.upload(chooser(), new File(["MZ"], "Tool_Belt.dll"));
    await fieldsShow("Tool Belt", "");
  });

  it("keeps what the player typed, and fills a field again once the player has emptied it", async () => {
    const { user } = renderUpload();
    await user.type(versionField(), "9.9-mine");
    await user.upload(chooser(), await zipFile("crops.zip", [{ name: "manifest.json", content: MANIFEST }]));
    await fieldsShow("Better Crops", "9.9-mine");

    await user.clear(nameField());
    await user.type(nameField(), "My Crops");
    await user.clear(versionField());
    await user.upload(chooser(), await zipFile("other.zip", [{ name: "manifest.json", content: '{"Name":"Other","Version":"3.0"}' }]));
    await fieldsShow("My Crops", "3.0");
  });

  it("fills in nothing from a file that another file replaced while it was read", async () => {
    renderUpload();
    const crops = await zipFile("crops.zip", [{ name: "manifest.json", content: MANIFEST, deflate: true }]);
    // The second choice comes before the archive of the first has been read.
    fireEvent.change(chooser(), { target: { files: [crops] } });
    fireEvent.change(chooser(), { target: { files: [new File(["MZ"], "Tool_Belt.dll")] } });
    await fieldsShow("Tool Belt", "");
    // Reading a small archive in memory takes a few milliseconds: by now the first one is read.
    await new Promise((resolve) => setTimeout(resolve, 150));
    await fieldsShow("Tool Belt", "");
  });
});
