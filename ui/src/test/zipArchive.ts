// Real ZIP archives for tests, written byte by byte: local headers, data, central directory and
// end record, with stored or deflated entries. Deflating uses the test engine's own compressor.

export interface ZipSource {
  name: string;
  content: string | Uint8Array;
  /** Deflated when true, stored otherwise. */
  deflate?: boolean;
}

/** CRC-32, bit by bit: slow but plainly the definition, independent of the page's own. */
function crc32(bytes: Uint8Array): number {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = crc & 1 ? (crc >>> 1) ^ 0xedb88320 : crc >>> 1;
  }
  return (crc ^ 0xffffffff) >>> 0;
}

async function deflateRaw(bytes: Uint8Array): Promise<Uint8Array> {
  const source = new ReadableStream<BufferSource>({
    start(controller) {
      controller.enqueue(bytes as BufferSource);
      controller.close();
    },
  });
  const compressed = source.pipeThrough(new CompressionStream("deflate-raw"));
  return new Uint8Array(await new Response(compressed).arrayBuffer());
}

class Writer {
  private bytes: number[] = [];
  get length() {
    return this.bytes.length;
  }
  u16(value: number) {
    this.bytes.push(value & 0xff, (value >>> 8) & 0xff);
  }
  u32(value: number) {
    this.u16(value & 0xffff);
    this.u16(value >>> 16);
  }
  raw(data: Uint8Array) {
    for (const byte of data) this.bytes.push(byte);
  }
  done(): Uint8Array {
    return Uint8Array.from(this.bytes);
  }
}

export async function zipArchive(sources: ZipSource[]): Promise<Uint8Array> {
  const out = new Writer();
  const directory = new Writer();
  for (const source of sources) {
    const name = new TextEncoder().encode(source.name);
    const content = typeof source.content === "string" ? new TextEncoder().encode(source.content) : source.content;
    const data = source.deflate ? await deflateRaw(content) : content;
    const method = source.deflate ? 8 : 0;
    const crc = crc32(content);
    const offset = out.length;

    out.u32(0x04034b50);
    out.u16(20); // version needed
    out.u16(0x0800); // names in UTF-8
    out.u16(method);
    out.u32(0); // time and date
    out.u32(crc);
    out.u32(data.length);
    out.u32(content.length);
    out.u16(name.length);
    out.u16(0); // no extra field
    out.raw(name);
    out.raw(data);

    directory.u32(0x02014b50);
    directory.u16(0x031e); // made by: Unix
    directory.u16(20);
    directory.u16(0x0800);
    directory.u16(method);
    directory.u32(0);
    directory.u32(crc);
    directory.u32(data.length);
    directory.u32(content.length);
    directory.u16(name.length);
    directory.u16(0);
    directory.u16(0); // no comment
    directory.u16(0); // disk
    directory.u16(0); // internal attributes
    directory.u32(0); // external attributes
    directory.u32(offset);
    directory.raw(name);
  }
  const directoryOffset = out.length;
  const directoryBytes = directory.done();
  out.raw(directoryBytes);
  out.u32(0x06054b50);
  out.u16(0);
  out.u16(0);
  out.u16(sources.length);
  out.u16(sources.length);
  out.u32(directoryBytes.length);
  out.u32(directoryOffset);
  out.u16(0); // no comment
  return out.done();
}

/** The archive as a chosen file. */
export async function zipFile(fileName: string, sources: ZipSource[]): Promise<File> {
  return new File([(await zipArchive(sources)) as BlobPart], fileName, { type: "application/zip" });
}
