/**
 * The bytes of `blob` from `start` up to `end`. Read through FileReader, which every engine the
 * page meets has; only that slice of the file is loaded.
 */
export function readBytes(blob: Blob, start: number, end: number): Promise<Uint8Array> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.onerror = () => reject(reader.error ?? new Error("The file could not be read."));
    reader.readAsArrayBuffer(blob.slice(start, end));
  });
}
