import { useVirtualizer } from "@tanstack/react-virtual";
import { useLayoutEffect, useRef, useState } from "react";
import type { CatalogueEntry } from "../../catalogue";
import { ModCard } from "./ModCard";
import type { ProgressSource } from "./progressSource";

export interface ModListProps {
  mods: CatalogueEntry[];
  installedHashes: ReadonlySet<string>;
  selected: ReadonlySet<string>;
  installing: ReadonlySet<string>;
  progress: ProgressSource;
  /** Why no install button can be used just now; null when they can. */
  installBlocker: string | null;
  /** The id of the element that says `installBlocker` on screen. */
  installBlockerId?: string;
  /** Per hash of an entry that updates a mod of the target profile: its version. */
  updates?: ReadonlyMap<string, string>;
  onToggle: (hash: string, selected: boolean) => void;
  onInstall: (entry: CatalogueEntry) => void;
  onCancel: (entry: CatalogueEntry) => void;
}

/**
 * Above this many entries only the cards in and near the visible part of the main area are in
 * the page: a catalogue of thousands would otherwise take seconds to show and to scroll.
 */
export const RENDER_ALL_UP_TO = 150;
const CARD_GAP_PX = 16; // 1rem between cards
const ESTIMATED_CARD_PX = 96;

/** The mod cards, one per entry, in the server's order. */
export function ModList(props: ModListProps) {
  if (props.mods.length === 0) return null;
  return props.mods.length > RENDER_ALL_UP_TO ? <VirtualModList {...props} /> : <FullModList {...props} />;
}

function cardFor(props: ModListProps, entry: CatalogueEntry, index: number, extra: Record<string, unknown> = {}) {
  return (
    <ModCard
      // The server may list one hash twice; the position keeps keys unique.
      key={`${index}:${entry.hash}`}
      entry={entry}
      installed={props.installedHashes.has(entry.hash)}
      selected={props.selected.has(entry.hash)}
      installing={props.installing.has(entry.hash)}
      progress={props.progress}
      installBlocker={props.installBlocker}
      installBlockerId={props.installBlockerId}
      updateTo={props.updates?.get(entry.hash)}
      onToggle={props.onToggle}
      onInstall={props.onInstall}
      onCancel={props.onCancel}
      {...extra}
    />
  );
}

function FullModList(props: ModListProps) {
  return <ul className="mod-list">{props.mods.map((entry, index) => cardFor(props, entry, index))}</ul>;
}

/** The nearest ancestor that scrolls vertically: the frame's main area. */
function scrollingAncestor(element: HTMLElement | null): HTMLElement | null {
  for (let node = element?.parentElement ?? null; node; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if (overflowY === "auto" || overflowY === "scroll") return node;
  }
  return null;
}

function VirtualModList(props: ModListProps) {
  const list = useRef<HTMLUListElement>(null);
  const [scroller, setScroller] = useState<HTMLElement | null>(null);
  // Where the list starts inside the scrolling area; it moves when the error box comes or goes.
  const [offset, setOffset] = useState(0);

  useLayoutEffect(() => {
    const area = scroller ?? scrollingAncestor(list.current);
    if (!area || !list.current) return;
    if (area !== scroller) setScroller(area);
    const top = list.current.getBoundingClientRect().top - area.getBoundingClientRect().top + area.scrollTop;
    if (Math.abs(top - offset) >= 1) setOffset(top);
  });

  const virtualizer = useVirtualizer({
    count: props.mods.length,
    getScrollElement: () => scroller,
    estimateSize: () => ESTIMATED_CARD_PX,
    gap: CARD_GAP_PX,
    overscan: 6,
    scrollMargin: offset,
    getItemKey: (index) => `${index}:${props.mods[index]?.hash ?? ""}`,
  });

  return (
    <ul ref={list} className="mod-list mod-list-virtual" style={{ height: virtualizer.getTotalSize() }}>
      {virtualizer.getVirtualItems().map((item) => {
        const entry = props.mods[item.index];
        if (!entry) return null;
        return cardFor(props, entry, item.index, {
          index: item.index,
          measure: virtualizer.measureElement,
          top: item.start - offset,
        });
      })}
    </ul>
  );
}
