import { bytesToBase64 } from "../../../ui/bridge";
import type { FakeBridge } from "../fakeBridge";

/** An answer: a body (JSON unless a string), exact bytes, or no answer at all. */
export type Answer = { status: number; body?: unknown } | { status: number; bytes: Uint8Array } | { fail: string };

/** A fake Revlyst API behind the fake bridge's HTTP client: slug → answer. */
export function serveRevlyst(bridge: FakeBridge, answers: Record<string, Answer>): void {
  bridge.handle("plugin:http|fetch", (args) => {
    const slug = decodeURIComponent(String(args.url).split("/api/v1/startups/")[1]);
    const answer = answers[slug] ?? { status: 404, body: { error: "not found" } };
    if ("fail" in answer) throw answer.fail;
    const bytes =
      "bytes" in answer
        ? answer.bytes
        : new TextEncoder().encode(typeof answer.body === "string" ? answer.body : JSON.stringify(answer.body ?? {}));
    return {
      status: answer.status,
      statusText: "",
      url: args.url,
      headers: [["content-type", "application/json"]],
      bodyBase64: bytesToBase64(bytes),
    };
  });
}

export function startup(name: string, growth30d: number, mrr = 1000): Answer {
  return { status: 200, body: { data: { name, growth30d, revenue: { mrr, last30Days: mrr, total: mrr * 10 } } } };
}
