// The build configuration, compiled in by Vite from the same file the native
// build reads.
export interface BuildConfig {
  productName: string;
  version: string;
  identifier: string;
  description: string;
  authors: string[];
  revlyst: { apiBaseUrl: string; siteUrl: string; apiKeyPrefix: string };
  brandIconCdn: string;
  backend: { convexUrl: string };
  updater: { endpoint: string; pubkey: string };
  supportEmail: string;
  tls: { extraCaFile: string };
  automation: boolean;
}

declare const __VANTLY_CONFIG__: BuildConfig;

export const buildConfig: BuildConfig = __VANTLY_CONFIG__;
