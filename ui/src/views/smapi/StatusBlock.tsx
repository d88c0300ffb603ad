import type { ReactNode } from "react";
import type { SmapiInfo } from "../../state/types";
import { compareVersions } from "./versions";

export interface StatusBlockProps {
  info: SmapiInfo | null;
  latest: string | null;
  installing: boolean;
  /** Reasons the install and update buttons cannot be used; shown under them. */
  blockers?: readonly string[];
  manualUrl: string;
  onInstall: () => void;
}

export type SmapiStatus = "checking" | "outdated" | "installed" | "missing";

/** Which of the four blocks the detection and the latest version call for. */
export function smapiStatus(info: SmapiInfo | null, latest: string | null): SmapiStatus {
  if (!info) return "checking";
  if (!info.installed) return "missing";
  if (info.version !== null && latest !== null && compareVersions(info.version, latest) < 0) return "outdated";
  return "installed";
}

function ManualLink({ url }: { url: string }) {
  return (
    <a className="smapi-manual-link" href={url} target="_blank" rel="noreferrer">
      or download manually from GitHub
    </a>
  );
}

const BLOCKERS_ID = "smapi-install-blockers";

function Blockers({ reasons }: { reasons: readonly string[] }) {
  if (reasons.length === 0) return null;
  return (
    <div id={BLOCKERS_ID}>
      {reasons.map((reason) => (
        <p key={reason} className="smapi-blocker" role="note">
          <span className="emoji" aria-hidden="true">
            ⚠️
          </span>{" "}
          {reason}
        </p>
      ))}
    </div>
  );
}

/** The install or update button; its tooltip and description say why it cannot be used, when it cannot. */
function ActionButton(props: { disabled: boolean; onClick: () => void; blockers: readonly string[]; children: ReactNode }) {
  const blocked = props.blockers.length === 0 ? {} : { title: props.blockers.join(" "), "aria-describedby": BLOCKERS_ID };
  return (
    <button type="button" className="sdv-btn smapi-action" disabled={props.disabled} onClick={props.onClick} {...blocked}>
      {props.children}
    </button>
  );
}

function PathLine({ path }: { path: string | null }) {
  return path === null ? null : <p className="smapi-path">Path: {path}</p>;
}

function Headline({ icon, text, tone }: { icon: string; text: string; tone: "yellow" | "green" }) {
  return (
    <p className={`smapi-headline smapi-${tone}`}>
      <span className="emoji">{icon}</span> {text}
    </p>
  );
}

const NO_BLOCKERS: readonly string[] = [];

export function StatusBlock({ info, latest, installing, blockers = NO_BLOCKERS, manualUrl, onInstall }: StatusBlockProps) {
  const status = smapiStatus(info, latest);
  const installDisabled = installing || latest === null || blockers.length > 0;

  if (status === "checking" || !info) return <p className="smapi-checking sdv-blink">Checking for SMAPI installation…</p>;

  if (status === "outdated")
    return (
      <div className="smapi-status">
        <Headline icon="⚠️" text="SMAPI is outdated" tone="yellow" />
        <p className="smapi-versions">
          Installed: <span className="smapi-mono smapi-yellow">{info.version}</span>
          {latest !== null && (
            <>
              {" · "}Latest: <span className="smapi-mono smapi-green">{latest}</span>
            </>
          )}
        </p>
        <PathLine path={info.path} />
        <ActionButton disabled={installDisabled} onClick={onInstall} blockers={installing ? NO_BLOCKERS : blockers}>
          {installing ? "Updating…" : "⬇ Update SMAPI Automatically"}
        </ActionButton>
        <Blockers reasons={blockers} />
        <ManualLink url={manualUrl} />
      </div>
    );

  if (status === "installed") {
    const upToDate = info.version !== null && latest !== null;
    return (
      <div className="smapi-status">
        <Headline icon="✅" text={`SMAPI is installed${upToDate ? " and up-to-date" : ""}`} tone="green" />
        {info.version !== null && (
          <p className="smapi-versions">
            Version: <span className="smapi-mono smapi-green">{info.version}</span>
            {upToDate && " (latest)"}
          </p>
        )}
        <PathLine path={info.path} />
      </div>
    );
  }

  return (
    <div className="smapi-status">
      <Headline icon="⚠️" text="SMAPI not detected" tone="yellow" />
      <p className="smapi-text">
        SMAPI was not found in the default Stardew Valley installation path. You need SMAPI to run mods.
      </p>
      <ActionButton disabled={installDisabled} onClick={onInstall} blockers={installing ? NO_BLOCKERS : blockers}>
        {installing
          ? "Installing…"
          : latest !== null
            ? `⬇ Install SMAPI ${latest} Automatically`
            : "⬇ Install SMAPI Automatically"}
      </ActionButton>
      <Blockers reasons={blockers} />
      <ManualLink url={manualUrl} />
    </div>
  );
}
