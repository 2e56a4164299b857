/* eslint-disable */
import type { ApiFromModules, FilterApi, FunctionReference } from "convex/server";
import type * as goals from "../goals.js";
import type * as history from "../history.js";
import type * as identity from "../identity.js";
import type * as settings from "../settings.js";
import type * as streak from "../streak.js";

declare const fullApi: ApiFromModules<{
  goals: typeof goals;
  history: typeof history;
  identity: typeof identity;
  settings: typeof settings;
  streak: typeof streak;
}>;
export declare const api: FilterApi<typeof fullApi, FunctionReference<any, "public">>;
export declare const internal: FilterApi<typeof fullApi, FunctionReference<any, "internal">>;
export declare const components: {};
