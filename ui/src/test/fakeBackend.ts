// A scripted in-memory backend behind the page's transport. Tests (and the preview page)
// install it with `install()`; it answers commands from FAKE_COMMANDS over its own state,
// records every call, and can be told to fail a command, hold it until released, or answer
// dialogs and HTTP requests.
import { DOWNLOAD_CANCELLED, setTransport, type CommandArgs, type CommandName, type DialogKind, type Transport } from "../bridge";
import type { HttpResponse } from "../bridge";
import { isCommandName } from "../bridge/commands";
import { DEFAULT_STATE } from "../state/defaults";
import type { AppState, SmapiInfo } from "../state/types";
import { FAKE_COMMANDS, type Args, type CommandHandler, type FakeWorld } from "./fakeCommands";

export interface RecordedCall {
  name: string;
  args: Args;
}

/** A handler with its command's types erased, as the transport meets calls: a name and parsed JSON. */
type RawHandler = (args: Args, world: FakeWorld) => unknown;

/** Takes the parsed arguments as `K`'s: the page's typed `invoke` wrote them. */
function asArgs<K extends CommandName>(args: Args): CommandArgs<K> {
  return args as CommandArgs<K>;
}

function erase<K extends CommandName>(handler: CommandHandler<K>): RawHandler {
  return (args, world) => handler(asArgs<K>(args), world);
}

/** A call kept waiting until the test lets it go on. */
export interface HeldCall<K extends CommandName = CommandName> {
  /** Resolves with the call's arguments once the call has arrived. */
  readonly arrived: Promise<CommandArgs<K>>;
  /** Runs the command now and answers with its result. */
  release(): void;
  /** Answers with a failure text instead. */
  fail(text: string): void;
}

type Outcome = { run: true } | { run: false; failure: string };

interface Gate {
  readonly arrived: Promise<Args>;
  arrive(args: Args): void;
  outcome: Promise<Outcome>;
  release(): void;
  fail(text: string): void;
}

function makeGate(): Gate {
  let arrive!: (args: Args) => void;
  let settle!: (outcome: Outcome) => void;
  const arrived = new Promise<Args>((resolve) => (arrive = resolve));
  const outcome = new Promise<Outcome>((resolve) => (settle = resolve));
  return {
    arrived,
    outcome,
    arrive,
    release: () => settle({ run: true }),
    fail: (failure) => settle({ run: false, failure }),
  };
}

/** Settles as the backend answers a download its caller stopped; never, without a signal. */
function stoppedBy(signal: AbortSignal | undefined): Promise<Outcome> {
  return new Promise((resolve) => {
    const stop = () => resolve({ run: false, failure: DOWNLOAD_CANCELLED });
    if (signal?.aborted) stop();
    else signal?.addEventListener("abort", stop, { once: true });
  });
}

function builtIn<K extends CommandName>(name: K): RawHandler {
  return erase<K>(FAKE_COMMANDS[name]);
}

export interface FakeBackendOptions {
  state?: AppState;
  smapi?: SmapiInfo;
}

export class FakeBackend implements Transport, FakeWorld {
  state: AppState;
  smapi: SmapiInfo;
  gameFolder: string | null = "/Game";
  files = new Map<string, string>();
  modFiles = new Map<string, string>();
  entrySizes = new Map<string, number>();
  downloadProgress: number[] = [];

  readonly calls: RecordedCall[] = [];
  readonly dialogCalls: Array<{ kind: DialogKind; options: Args }> = [];
  readonly opened: string[] = [];
  /** The profiles whose folder the page asked the shell to show. */
  readonly openedFolders: string[] = [];
  readonly httpCalls: Array<{ url: string; options: Args }> = [];

  private nextId = 1;
  private eventHandlers: Array<(name: string, payloadJson: string) => void> = [];
  private overrides = new Map<string, RawHandler>();
  private failures = new Map<string, string[]>();
  private gates = new Map<string, Gate[]>();
  private dialogAnswers: unknown[] = [];
  private httpRoutes = new Map<string, HttpResponse | { failure: string }>();
  private folderFailures: string[] = [];

  constructor(options: FakeBackendOptions = {}) {
    this.state = JSON.parse(JSON.stringify(options.state ?? DEFAULT_STATE)) as AppState;
    this.smapi = options.smapi ?? { installed: false, version: null, path: null };
  }

  /** Makes this the page's transport. */
  install(): this {
    setTransport(this);
    return this;
  }

  // ---- scripting -------------------------------------------------------------------------

  /** The next call of `command` fails with `text` (queued: call again for later calls). */
  failNext(command: CommandName, text: string): this {
    const queue = this.failures.get(command) ?? [];
    queue.push(text);
    this.failures.set(command, queue);
    return this;
  }

  /** The next call of `command` waits until the returned handle releases or fails it. */
  hold<K extends CommandName>(command: K): HeldCall<K> {
    const gate = makeGate();
    const queue = this.gates.get(command) ?? [];
    queue.push(gate);
    this.gates.set(command, queue);
    return { arrived: gate.arrived.then(asArgs<K>), release: gate.release, fail: gate.fail };
  }

  /** Replaces the built-in behaviour of `command`; throw a string to fail. */
  on<K extends CommandName>(command: K, handler: CommandHandler<K>): this {
    this.overrides.set(command, erase(handler));
    return this;
  }

  /** Answers for the next dialogs, in order (confirm: boolean; open/save: a path or null). */
  answerDialogs(...answers: unknown[]): this {
    this.dialogAnswers.push(...answers);
    return this;
  }

  routeHttp(url: string, response: Partial<HttpResponse> & { body: string }): this {
    this.httpRoutes.set(url, { status: 200, statusText: "OK", headers: {}, ...response });
    return this;
  }

  /** Requests for `url` fail with `text`, as the shell does when the server cannot be reached. */
  failHttp(url: string, text: string): this {
    this.httpRoutes.set(url, { failure: text });
    return this;
  }

  /** The next request to show a profile's folder fails with `text`. */
  failOpenFolder(text: string): this {
    this.folderFailures.push(text);
    return this;
  }

  emit(event: string, payload: unknown): void {
    const json = JSON.stringify(payload);
    for (const handler of [...this.eventHandlers]) handler(event, json);
  }

  newId(): string {
    const n = this.nextId++;
    return `00000000-0000-4000-8000-${String(n).padStart(12, "0")}`;
  }

  callsTo<K extends CommandName>(command: K): CommandArgs<K>[] {
    return this.calls.filter((c) => c.name === command).map((c) => asArgs<K>(c.args));
  }

  // ---- Transport ---------------------------------------------------------------------------

  async call(name: string, argsJson: string, signal?: AbortSignal): Promise<string> {
    const args = JSON.parse(argsJson) as Args;
    this.calls.push({ name, args });
    await Promise.resolve(); // answer later, as the real shell does

    const gate = this.gates.get(name)?.shift();
    if (gate) {
      gate.arrive(args);
      // A held call is a download still running: the shell stops it when the page asks.
      const outcome = await Promise.race([gate.outcome, stoppedBy(signal)]);
      if (!outcome.run) throw outcome.failure;
    }
    const failure = this.failures.get(name)?.shift();
    if (failure !== undefined) throw failure;

    const handler = this.overrides.get(name) ?? (isCommandName(name) ? builtIn(name) : undefined);
    if (!handler) throw `Command ${name} not found`;
    const result = await handler(args, this);
    return JSON.stringify(result ?? null);
  }

  onEvent(handler: (name: string, payloadJson: string) => void): void {
    this.eventHandlers.push(handler);
  }

  async dialog(kind: DialogKind, optionsJson: string): Promise<string> {
    this.dialogCalls.push({ kind, options: JSON.parse(optionsJson) as Args });
    const answer = this.dialogAnswers.length > 0 ? this.dialogAnswers.shift() : kind === "confirm" ? true : null;
    return JSON.stringify(answer ?? null);
  }

  async httpGet(url: string, optionsJson: string): Promise<string> {
    this.httpCalls.push({ url, options: JSON.parse(optionsJson) as Args });
    await Promise.resolve();
    const response = this.httpRoutes.get(url);
    if (!response) throw `HTTP request refused: ${url} is not on the allow-list`;
    if ("failure" in response) throw response.failure;
    return JSON.stringify(response);
  }

  async openExternal(url: string): Promise<void> {
    this.opened.push(url);
  }

  async openProfileFolder(profileId: string): Promise<void> {
    this.openedFolders.push(profileId);
    await Promise.resolve();
    const failure = this.folderFailures.shift();
    if (failure !== undefined) throw failure;
    if (!this.state.profiles.some((p) => p.id === profileId)) throw `Profile '${profileId}' not found`;
  }
}
