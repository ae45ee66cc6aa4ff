import { afterEach, describe, expect, it } from "vitest";
import { hostApiUrl } from "../../src/shell";
import { installFakeBridge, removeFakeBridge } from "./fakeBridge";

function defineHostConfig(value: unknown): void {
  Object.defineProperty(window, "__PELLUX_HOST_CONFIG__", { value, configurable: true });
}

afterEach(() => {
  removeFakeBridge();
  delete window.__PELLUX_HOST_CONFIG__;
});

describe("hostApiUrl", () => {
  const cases: { name: string; inHost: boolean; config: unknown; expected: string | undefined }[] = [
    {
      name: "the host's address",
      inHost: true,
      config: { apiUrl: "http://127.0.0.1:8080" },
      expected: "http://127.0.0.1:8080",
    },
    { name: "no configuration from the host", inHost: true, config: undefined, expected: undefined },
    { name: "an empty address", inHost: true, config: { apiUrl: "" }, expected: undefined },
    { name: "an address that is not text", inHost: true, config: { apiUrl: 42 }, expected: undefined },
    { name: "outside the host", inHost: false, config: { apiUrl: "http://127.0.0.1:8080" }, expected: undefined },
  ];
  for (const c of cases) {
    it(`answers ${String(c.expected)} for ${c.name}`, () => {
      if (c.inHost) installFakeBridge();
      if (c.config !== undefined) defineHostConfig(c.config);
      expect(hostApiUrl()).toBe(c.expected);
    });
  }
});
