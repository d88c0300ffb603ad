import { dialogs } from "../../bridge";

export const NO_TARGET_MESSAGE = "Please select or create a profile first.";

/** The native message dialog, not awaited: the view goes on while it is open. */
export function tellNoTarget() {
  dialogs.message(NO_TARGET_MESSAGE).catch(() => {});
}
