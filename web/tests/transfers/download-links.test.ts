import { describe, expect, it } from "vitest";
import { getStreamUrl, pickDownloadOption, type DownloadOption } from "../../src/transfers/downloads/download-links";

describe("pickDownloadOption", () => {
  const other = { type: "proxy", downloadUrl: "a" };
  it.each<[string, DownloadOption[], string | undefined]>([
    ["the source with a link", [other, { type: "source", downloadUrl: "" }, { type: "source", downloadUrl: "b" }], "b"],
    ["another option when the source has no link", [other, { type: "source" }], "a"],
    ["none when no option has a link", [{ type: "source" }], undefined],
    ["none from an empty list", [], undefined],
  ])("chooses %s", (_name, options, link) => {
    expect(pickDownloadOption(options)?.downloadUrl).toBe(link);
  });
});

describe("getStreamUrl", () => {
  const answering = (status: number, body: unknown) => (url: string, init?: RequestInit) => {
    calls.push({ url, auth: new Headers(init?.headers).get("authorization") });
    return Promise.resolve(new Response(JSON.stringify(body), { status }));
  };
  let calls: { url: string; auth: string | null }[] = [];

  it("answers the chosen link", async () => {
    calls = [];
    const body = { data: { downloads: [{ type: "source", downloadUrl: "http://127.0.0.1/x" }] } };
    await expect(getStreamUrl("v 1", "http://api", "tok", answering(200, body))).resolves.toBe("http://127.0.0.1/x");
    expect(calls).toEqual([{ url: "http://api/api/videos/v%201/downloads", auth: "Bearer tok" }]);
  });

  it("answers null for a 404 without data", async () => {
    await expect(
      getStreamUrl("v", "http://api", "tok", answering(404, { error: "Video not found" })),
    ).resolves.toBeNull();
  });
});
