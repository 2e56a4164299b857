/* eslint-disable */
// Function references by name; `npx convex dev` or `npx convex deploy`
// writes this folder afresh from the modules beside it.
import { anyApi, componentsGeneric } from "convex/server";

export const api = anyApi;
export const internal = anyApi;
export const components = componentsGeneric();
