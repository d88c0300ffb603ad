// @vitest-environment node
// The page's command map against the native command table, as the real wrenfoldctl reports it.
// The binary is $WRENFOLDCTL, or else the dev build's (build/src/cli/wrenfoldctl at the top of the tree).
import { beforeAll, describe, expect, it } from "vitest";
import { COMMAND_ARGS } from "./commands";

// The page's compiler settings carry no Node typings, so the few Node calls used here are
// described by hand and their modules loaded by a name the compiler does not resolve.
interface NodeModules {
  childProcess: {
    spawnSync(
      file: string,
      args: string[],
      options: { encoding: "utf8"; timeout: number },
    ): { status: number | null; stdout: string; stderr: string; error?: Error };
  };
  fs: { existsSync(path: string): boolean };
  process: { env: Record<string, string | undefined> };
  url: { fileURLToPath(url: URL): string };
}

async function loadNode(): Promise<NodeModules> {
  const load = (name: string) => import(/* @vite-ignore */ `node:${name}`);
  const [childProcess, fs, process, url] = await Promise.all([load("child_process"), load("fs"), load("process"), load("url")]);
  return { childProcess, fs, process, url };
}

interface TableRow {
  name: string;
  kind: "sync" | "async";
  args: string[];
}

function ctlPath(node: NodeModules): string {
  const fromEnv = node.process.env["WRENFOLDCTL"];
  if (fromEnv) return fromEnv;
  return node.url.fileURLToPath(new URL("../../../build/src/cli/wrenfoldctl", import.meta.url));
}

/** The native table, from `wrenfoldctl commands --json`; fails with what to do when it cannot be had. */
function nativeTable(node: NodeModules): TableRow[] {
  const ctl = ctlPath(node);
  if (!node.fs.existsSync(ctl)) {
    throw new Error(
      `wrenfoldctl not found at ${ctl}: build it first (cmake --preset dev && cmake --build build), ` +
        "or set WRENFOLDCTL to the path of a built one",
    );
  }
  const run = node.childProcess.spawnSync(ctl, ["commands", "--json"], { encoding: "utf8", timeout: 30_000 });
  if (run.error) throw new Error(`could not run ${ctl}: ${run.error.message}`);
  if (run.status !== 0) throw new Error(`${ctl} commands --json exited with ${String(run.status)}: ${run.stderr}`);
  return JSON.parse(run.stdout) as TableRow[];
}

const sorted = (keys: readonly string[]) => [...keys].sort();

describe("the page's command map", () => {
  let table: Map<string, TableRow>;

  beforeAll(async () => {
    const rows = nativeTable(await loadNode());
    table = new Map(rows.map((row) => [row.name, row]));
  });

  it("names only commands the native table has", () => {
    const missing = Object.keys(COMMAND_ARGS).filter((name) => !table.has(name));
    expect(missing, "commands the page calls that the native table lacks").toEqual([]);
  });

  it("gives each command the argument keys the native table reads", () => {
    const differences = Object.entries(COMMAND_ARGS).flatMap(([name, keys]) => {
      const row = table.get(name);
      if (!row) return [];
      const page = sorted(keys);
      const native = sorted(row.args);
      return page.join() === native.join() ? [] : [`${name}: the page sends [${page.join(", ")}], the table reads [${native.join(", ")}]`];
    });
    expect(differences).toEqual([]);
  });
});
