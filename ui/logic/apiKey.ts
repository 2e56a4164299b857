import { emit, invoke, listen } from "../bridge";
import { failureText, logInfo, logWarn } from "./log";
import { removeSetting, readSetting, SettingKey, WindowEvent } from "./settings";

/** The account the key is filed under; absent until the backend provides one. */
export interface Identity {
  identityKey: string;
  email: string;
}

const UNKNOWN_ERROR = "unknown error";

/** "<identity key>::<e-mail>" when both are present, else no scope. */
export function apiKeyScope(identityKey?: string | null, email?: string | null): string | null {
  const key = (identityKey ?? "").trim();
  const mail = (email ?? "").trim().toLowerCase();
  return key && mail ? `${key}::${mail}` : null;
}

function scopeOf(identity: Identity | null | undefined): string | null {
  return apiKeyScope(identity?.identityKey, identity?.email);
}

async function loadSecure(scope: string | null): Promise<string> {
  const stored = await invoke<string | null>("load_secure_api_key", { scope });
  return typeof stored === "string" ? stored.trim() : "";
}

async function storeSecure(apiKey: string, scope: string | null): Promise<void> {
  await invoke("store_secure_api_key", { apiKey, scope });
}

async function clearSecure(scope: string | null): Promise<void> {
  await invoke("clear_secure_api_key", { scope });
}

function removeLegacyCopy(): void {
  removeSetting(SettingKey.legacyApiKey);
}

/**
 * The key in force for the identity, or "". Moves a key found in either
 * older place (the unscoped entry, the clear-text local copy) under the
 * identity's scope on the way. Never fails.
 */
export async function loadApiKey(identity?: Identity | null): Promise<string> {
  const scope = scopeOf(identity);

  try {
    const key = await loadSecure(scope);
    if (key) {
      removeLegacyCopy();
      return key;
    }
  } catch (error) {
    logWarn(`Secure API key read failed: ${failureText(error, UNKNOWN_ERROR)}`);
  }

  if (scope !== null) {
    try {
      const legacy = await loadSecure(null);
      if (legacy) {
        await storeSecure(legacy, scope);
        await clearSecure(null);
        removeLegacyCopy();
        logInfo("Migrated Revlyst API key from legacy secure storage to scoped secure storage");
        return legacy;
      }
    } catch (error) {
      logWarn(`Legacy secure API key migration failed: ${failureText(error, UNKNOWN_ERROR)}`);
    }
  }

  const local = (readSetting(SettingKey.legacyApiKey) ?? "").trim();
  if (!local) return "";
  try {
    await storeSecure(local, scope);
    removeLegacyCopy();
    logInfo("Migrated legacy Revlyst API key from localStorage to secure storage");
  } catch (error) {
    // The local copy stays, so the next load tries the move again.
    logWarn(`Legacy API key migration failed: ${failureText(error, UNKNOWN_ERROR)}`);
  }
  return local;
}

/** Stores the trimmed text for the identity, or removes the key when it is blank. */
export async function saveApiKey(text: string, identity?: Identity | null): Promise<string> {
  const key = text.trim();
  const scope = scopeOf(identity);
  if (key) {
    await storeSecure(key, scope);
    if (scope !== null) await clearSecure(null);
    removeLegacyCopy();
    return key;
  }
  removeLegacyCopy();
  await clearSecure(scope);
  if (scope !== null) await clearSecure(null);
  return "";
}

/** Removes the identity's key from every place. Never fails. */
export async function clearApiKey(identity?: Identity | null): Promise<void> {
  const scope = scopeOf(identity);
  removeLegacyCopy();
  try {
    await clearSecure(scope);
    if (scope !== null) await clearSecure(null);
  } catch (error) {
    logWarn(`Secure API key clear failed: ${failureText(error, UNKNOWN_ERROR)}`);
  }
}

/** Tells both windows which key is now in force. */
export function announceApiKey(key: string): Promise<void> {
  return emit(WindowEvent.apiKeyChanged, key);
}

/**
 * Follows the key for one identity: loads it, then takes every
 * "api-key-changed" payload. `onKey` runs each time with the key in force
 * (which also means it has loaded). A load that ends after `stop` is dropped.
 */
export function watchApiKey(identity: Identity | null | undefined, onKey: (key: string) => void): () => void {
  let active = true;
  // A change announced while the load runs is newer than what the load read.
  let announced = false;
  const unlisten = listen<unknown>(WindowEvent.apiKeyChanged, (payload) => {
    if (!active) return;
    announced = true;
    onKey(typeof payload === "string" ? payload.trim() : "");
  });
  loadApiKey(identity).then((key) => {
    if (active && !announced) onKey(key);
  });
  return () => {
    active = false;
    unlisten();
  };
}
