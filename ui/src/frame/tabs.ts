/** The tabs, left to right. `id` keys the view; `label` and `icon` are shown on the button. */
export const TABS = [
  { id: "mods", label: "Mod Browser", icon: "📦" },
  { id: "upload", label: "Upload Mod", icon: "⬆️" },
  { id: "profiles", label: "Profiles", icon: "👤" },
  { id: "config", label: "Config", icon: "🗂️" },
  { id: "smapi", label: "SMAPI", icon: "⚙️" },
  { id: "settings", label: "Settings", icon: "🔧" },
] as const;

export type TabId = (typeof TABS)[number]["id"];

export const FIRST_TAB: TabId = "mods";
