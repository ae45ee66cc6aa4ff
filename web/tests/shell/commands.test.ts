import { describe, expect, it } from "vitest";
import { callBridge } from "../../src/shell/bridge";
import { invoke, typedInvoke, type CommandAnswer, type HostCall } from "../../src/shell";

describe("the list of the host's commands", () => {
  it("types a call without changing it: invoke is the bridge's call itself", () => {
    const call: HostCall = () => Promise.resolve(null);
    expect(typedInvoke(call)).toBe(call);
    expect(invoke).toBe(callBridge);
  });

  // These lines are checked by the type check, which fails if any of them
  // is no longer refused.
  it("refuses a name it does not list and arguments of another shape", () => {
    const calls: string[] = [];
    const host = typedInvoke((cmd) => {
      calls.push(cmd);
      return Promise.resolve(null);
    });
    // @ts-expect-error a misspelt name
    void host("get_file_infos", { path: "/a" });
    // @ts-expect-error a required argument left out
    void host("get_file_info", {});
    // @ts-expect-error an argument of the wrong type
    void host("pause_upload", { transferId: 7 });
    // @ts-expect-error arguments of another command
    void host("close_upload_file", { filePath: "/a" });
    void host("validate_file_for_upload", { filePath: "/a", expectedSize: 3 });
    expect(calls).toEqual([
      "get_file_infos",
      "get_file_info",
      "pause_upload",
      "close_upload_file",
      "validate_file_for_upload",
    ]);
  });

  it("gives each command's answer its type", () => {
    const size = (info: CommandAnswer<"get_file_info">): number => info.size;
    const etag = (receipt: CommandAnswer<"upload_chunk_from_handle">): string => receipt.etag;
    expect(size({ name: "a", size: 3 })).toBe(3);
    expect(etag({ etag: '"e1"' })).toBe('"e1"');
  });
});
