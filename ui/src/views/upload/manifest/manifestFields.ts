/** What a mod's manifest says about the mod; a member it does not give is null. */
export interface ModManifest {
  name: string | null;
  version: string | null;
}

/**
 * The text without comments and without commas before a closing bracket, outside strings. Mod
 * manifests are read by a lenient JSON reader, and many are written with both.
 */
function withoutLeniencies(text: string): string {
  let out = "";
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '"') {
      let end = i + 1;
      while (end < text.length && text[end] !== '"') end += text[end] === "\\" ? 2 : 1;
      out += text.slice(i, end + 1);
      i = end;
    } else if (c === "/" && text[i + 1] === "/") {
      while (i < text.length && text[i] !== "\n") i++;
      out += "\n";
    } else if (c === "/" && text[i + 1] === "*") {
      const close = text.indexOf("*/", i + 2);
      i = close === -1 ? text.length : close + 1;
      out += " ";
    } else {
      out += c;
    }
  }
  return out.replace(/,(\s*[}\]])/g, "$1");
}

function parse(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return JSON.parse(withoutLeniencies(text));
  }
}

/** A member's text, trimmed; the exact name first, then the name in any letter case. */
function textMember(object: Record<string, unknown>, name: string): string | null {
  const key = name in object ? name : Object.keys(object).find((k) => k.toLowerCase() === name.toLowerCase());
  const value = key === undefined ? undefined : object[key];
  return typeof value === "string" && value.trim() !== "" ? value.trim() : null;
}

/** The manifest's "Name" and "Version"; null when the text is not a JSON object or gives neither. */
export function manifestFields(text: string): ModManifest | null {
  let value: unknown;
  try {
    value = parse(text);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const object = value as Record<string, unknown>;
  const fields = { name: textMember(object, "Name"), version: textMember(object, "Version") };
  return fields.name === null && fields.version === null ? null : fields;
}
