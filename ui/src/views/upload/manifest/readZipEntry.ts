// The content of one small ZIP entry, stored or deflated, checked against the directory's CRC-32.
import { crc32 } from "./crc32";
import { readBytes } from "./readBytes";
import { u32, type ZipEntry } from "./zipDirectory";

const LOCAL_SIGNATURE = 0x04034b50;
const LOCAL_HEADER_BYTES = 30;
const STORED = 0;
const DEFLATED = 8;
const ENCRYPTED = 0x1;

function littleEndian32(value: number): number[] {
  return [value & 0xff, (value >>> 8) & 0xff, (value >>> 16) & 0xff, (value >>> 24) & 0xff];
}

/**
 * Inflates raw deflate data. Chromium 102 has no "deflate-raw" decompression stream, but it has
 * "gzip": a gzip member is the same raw deflate data between a 10-byte header and a trailer of
 * CRC-32 and length, both of which the ZIP directory gives. The stream checks both, so damaged
 * data fails here. At most `size` bytes are taken from it.
 */
async function inflateRaw(data: Uint8Array, crc: number, size: number): Promise<Uint8Array | null> {
  const member = new Uint8Array(10 + data.length + 8);
  member.set([0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 0xff]);
  member.set(data, 10);
  member.set([...littleEndian32(crc), ...littleEndian32(size)], 10 + data.length);

  const source = new ReadableStream<BufferSource>({
    start(controller) {
      controller.enqueue(member);
      controller.close();
    },
  });
  const reader = source.pipeThrough(new DecompressionStream("gzip")).getReader();
  const out = new Uint8Array(size);
  let filled = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    if (filled + value.length > size) {
      await reader.cancel().catch(() => {});
      return null;
    }
    out.set(value, filled);
    filled += value.length;
  }
  return filled === size ? out : null;
}

/**
 * The entry's content, or null when it is encrypted, larger than `maxBytes`, packed in another
 * way than stored or deflated, or damaged.
 */
export async function readZipEntry(archive: Blob, entry: ZipEntry, maxBytes: number): Promise<Uint8Array | null> {
  if (entry.flags & ENCRYPTED) return null;
  if (entry.size > maxBytes || entry.compressedSize > maxBytes) return null;
  if (entry.method !== STORED && entry.method !== DEFLATED) return null;

  const header = await readBytes(archive, entry.localHeaderOffset, entry.localHeaderOffset + LOCAL_HEADER_BYTES);
  if (header.length < LOCAL_HEADER_BYTES || u32(header, 0) !== LOCAL_SIGNATURE) return null;
  // The local header's name and extra field may differ in length from the directory's.
  const nameAndExtra = (header[26] ?? 0) + ((header[27] ?? 0) << 8) + (header[28] ?? 0) + ((header[29] ?? 0) << 8);
  const start = entry.localHeaderOffset + LOCAL_HEADER_BYTES + nameAndExtra;
  const data = await readBytes(archive, start, start + entry.compressedSize);
  if (data.length !== entry.compressedSize) return null;

  if (entry.method === DEFLATED) {
    if (typeof DecompressionStream === "undefined") return null;
    return inflateRaw(data, entry.crc32, entry.size);
  }
  if (entry.size !== entry.compressedSize) return null;
  return crc32(data) === entry.crc32 ? data : null;
}
