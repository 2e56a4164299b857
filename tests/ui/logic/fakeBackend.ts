import type { Backend, BackendMutation, BackendQuery } from "../../../ui/logic/backend";
import type { NotificationFacility, NotificationPermissionState } from "../../../ui/logic/notifications";

/** An in-memory backend: records mutations, fails the ones a test names, delivers query results on demand. */
export class FakeBackend implements Backend {
  readonly mutations: { name: BackendMutation; args: Record<string, unknown> }[] = [];
  readonly failures = new Map<string, (args: Record<string, unknown>) => string | null>();
  private readonly watchers = new Map<BackendQuery, Set<(result: unknown) => void>>();

  /** Answers of one-shot queries, by name; the arguments of each call are kept. */
  readonly answers = new Map<BackendQuery, (args: Record<string, unknown>) => unknown>();
  readonly queries: { name: BackendQuery; args: Record<string, unknown> }[] = [];

  async query<T>(name: BackendQuery, args: Record<string, unknown> = {}): Promise<T> {
    this.queries.push({ name, args });
    const answer = this.answers.get(name);
    if (!answer) throw `no answer for ${name}`;
    return answer(args) as T;
  }

  watch<T>(name: BackendQuery, onResult: (result: T) => void): () => void {
    let set = this.watchers.get(name);
    if (!set) this.watchers.set(name, (set = new Set()));
    const entry = onResult as (result: unknown) => void;
    set.add(entry);
    return () => set!.delete(entry);
  }

  async mutate(name: BackendMutation, args: Record<string, unknown> = {}): Promise<void> {
    this.mutations.push({ name, args });
    const failure = this.failures.get(name)?.(args);
    if (failure !== undefined && failure !== null) throw failure;
  }

  deliver(name: BackendQuery, result: unknown): void {
    for (const watcher of this.watchers.get(name) ?? []) watcher(result);
  }

  watching(name: BackendQuery): number {
    return this.watchers.get(name)?.size ?? 0;
  }

  calls(name: BackendMutation): Record<string, unknown>[] {
    return this.mutations.filter((m) => m.name === name).map((m) => m.args);
  }
}

/** A notification facility that records what it shows. */
export function recordingNotices(permission: NotificationPermissionState = "granted") {
  const shown: [string, string][] = [];
  const facility: NotificationFacility = {
    permission: () => permission,
    requestPermission: async () => permission,
    show: (title, body) => void shown.push([title, body]),
  };
  return { shown, facility: () => facility };
}

export const ALICE = { identityKey: "K9gGyX8OAK8aH8Myj6djqSaXI8jbj6xPk69x2xhtbpA", email: "alice@studio.test" };
