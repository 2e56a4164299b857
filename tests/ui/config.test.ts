import { describe, expect, it } from "vitest";
import { buildConfig } from "../../ui/config";

describe("build configuration", () => {
  it("is compiled in from the configuration file", () => {
    expect(buildConfig.productName).toBe("Vantly");
    expect(buildConfig.revlyst.apiBaseUrl).toMatch(/^https:\/\//);
  });
});
