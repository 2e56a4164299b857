// The "App updates" row's status line and button text, by the update state.

export type UpdateStatus = "idle" | "checking" | "available" | "downloading" | "installing" | "restarting";

export interface UpdateTexts {
  status: string;
  button: string;
}

/** Rows tested in order; the download and install status lines need the version. */
export function updateTexts(state: UpdateStatus, update: { version: string } | null): UpdateTexts {
  const fallback: UpdateTexts = update
    ? { status: `v${update.version} available`, button: "Update Now" }
    : { status: "You're up to date", button: "Check for updates" };
  switch (state) {
    case "checking":
      return { status: "Checking for updates...", button: "Checking..." };
    case "downloading":
      return { status: update ? `Downloading v${update.version}...` : fallback.status, button: "Downloading..." };
    case "installing":
      return { status: update ? `Installing v${update.version}...` : fallback.status, button: "Installing..." };
    case "restarting":
      return { status: "Restarting app...", button: "Restarting..." };
    default:
      return fallback;
  }
}
