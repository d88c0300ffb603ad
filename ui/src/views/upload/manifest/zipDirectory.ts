// The central directory of a ZIP archive: the list at the archive's end that names every entry
// and says where its data starts. Only plain (not ZIP64, single-disk) archives are read; anything
// else reads as no directory at all.
import { readBytes } from "./readBytes";

const END_SIGNATURE = 0x06054b50;
const ENTRY_SIGNATURE = 0x02014b50;
const END_RECORD_BYTES = 22;
const MAX_COMMENT_BYTES = 0xffff;
const ENTRY_HEADER_BYTES = 46;

/** A larger directory is not read: it names far more files than any mod holds. */
export const MAX_DIRECTORY_BYTES = 8 * 1024 * 1024;

export interface ZipEntry {
  /** The stored name, with "\" read as "/". */
  name: string;
  flags: number;
  method: number;
  crc32: number;
  compressedSize: number;
  size: number;
  /** Where the entry's local header starts in the archive. */
  localHeaderOffset: number;
}

function u16(bytes: Uint8Array, at: number): number {
  return (bytes[at] ?? 0) | ((bytes[at + 1] ?? 0) << 8);
}

export function u32(bytes: Uint8Array, at: number): number {
  return (u16(bytes, at) | (u16(bytes, at + 2) << 16)) >>> 0;
}

/** The end record's position in `tail`: the last signature whose comment fits in what follows. */
function findEndRecord(tail: Uint8Array): number | null {
  for (let at = tail.length - END_RECORD_BYTES; at >= 0; at--) {
    if (u32(tail, at) === END_SIGNATURE && at + END_RECORD_BYTES + u16(tail, at + 20) <= tail.length) return at;
  }
  return null;
}

/** The entries of `archive` in directory order, or null when it is not a ZIP archive this reads. */
export async function readZipDirectory(archive: Blob): Promise<ZipEntry[] | null> {
  const tailStart = Math.max(0, archive.size - END_RECORD_BYTES - MAX_COMMENT_BYTES);
  const tail = await readBytes(archive, tailStart, archive.size);
  const end = findEndRecord(tail);
  if (end === null) return null;

  const disk = u16(tail, end + 4);
  const directoryDisk = u16(tail, end + 6);
  const count = u16(tail, end + 10);
  const directorySize = u32(tail, end + 12);
  const directoryOffset = u32(tail, end + 16);
  // 0xFFFF and 0xFFFFFFFF stand for values kept in a ZIP64 record, which this does not read.
  if (disk !== 0 || directoryDisk !== 0 || count === 0xffff || directoryOffset === 0xffffffff) return null;
  if (directorySize > MAX_DIRECTORY_BYTES || directoryOffset + directorySize > tailStart + end) return null;

  const directory = await readBytes(archive, directoryOffset, directoryOffset + directorySize);
  const names = new TextDecoder();
  const entries: ZipEntry[] = [];
  let at = 0;
  for (let i = 0; i < count; i++) {
    if (at + ENTRY_HEADER_BYTES > directory.length || u32(directory, at) !== ENTRY_SIGNATURE) return null;
    const nameLength = u16(directory, at + 28);
    const next = at + ENTRY_HEADER_BYTES + nameLength + u16(directory, at + 30) + u16(directory, at + 32);
    if (next > directory.length) return null;
    entries.push({
      name: names.decode(directory.subarray(at + ENTRY_HEADER_BYTES, at + ENTRY_HEADER_BYTES + nameLength)).replace(/\\/g, "/"),
      flags: u16(directory, at + 8),
      method: u16(directory, at + 10),
      crc32: u32(directory, at + 16),
      compressedSize: u32(directory, at + 20),
      size: u32(directory, at + 24),
      localHeaderOffset: u32(directory, at + 42),
    });
    at = next;
  }
  return entries;
}
