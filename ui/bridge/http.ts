import { base64ToBytes, bytesToBase64, utf8Bytes } from "./base64";
import { invoke } from "./core";

export interface HttpInit {
  method?: string;
  headers?: Record<string, string> | [string, string][];
  body?: string | Uint8Array | null;
  /**
   * A picture named by a network answer: the host fetches it only from the
   * hosts the picture policy allows, and caps its size and how many run at once.
   */
  picture?: boolean;
}

interface WireResponse {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  bodyBase64: string | null;
}

/** The answer of `http`: the parts of a fetch Response the interface uses. */
export class HttpResponse {
  readonly status: number;
  readonly statusText: string;
  readonly url: string;
  readonly headers: Headers;
  readonly ok: boolean;
  private readonly body: Uint8Array;

  constructor(wire: WireResponse) {
    this.status = wire.status;
    this.statusText = wire.statusText ?? "";
    this.url = wire.url ?? "";
    this.headers = new Headers(wire.headers ?? []);
    this.ok = wire.status >= 200 && wire.status <= 299;
    this.body = wire.bodyBase64 ? base64ToBytes(wire.bodyBase64) : new Uint8Array();
  }

  async arrayBuffer(): Promise<ArrayBuffer> {
    return this.body.slice().buffer;
  }

  async bytes(): Promise<Uint8Array> {
    return this.body.slice();
  }

  async text(): Promise<string> {
    return new TextDecoder().decode(this.body);
  }

  async json(): Promise<unknown> {
    return JSON.parse(await this.text());
  }

  async blob(): Promise<Blob> {
    const type = this.headers.get("content-type") ?? "";
    return new Blob([this.body.slice()], { type });
  }
}

function headerPairs(headers: HttpInit["headers"]): [string, string][] {
  if (!headers) return [];
  return Array.isArray(headers) ? headers : Object.entries(headers);
}

/** A fetch through the host's HTTP client; rejects with the error text when no answer came. */
export async function http(url: string, init: HttpInit = {}): Promise<HttpResponse> {
  const body = init.body == null ? null : typeof init.body === "string" ? utf8Bytes(init.body) : init.body;
  const wire = await invoke<WireResponse>("plugin:http|fetch", {
    url,
    method: init.method ?? "GET",
    headers: headerPairs(init.headers),
    bodyBase64: body ? bytesToBase64(body) : null,
    ...(init.picture ? { picture: true } : {}),
  });
  return new HttpResponse(wire);
}
