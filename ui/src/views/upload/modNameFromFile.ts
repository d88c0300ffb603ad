/**
 * The mod name suggested by a file name: without its final extension (a last "." and what follows
 * it, when that holds no other "."), with every "-" and "_" turned into a blank.
 */
export function modNameFromFile(fileName: string): string {
  return fileName.replace(/\.[^.]+$/, "").replace(/[-_]/g, " ");
}
