import { afterEach, describe, expect, it } from "vitest";
import { app, dialog, invoke, isInHost, opener } from "../../src/shell";
import { installFakeBridge, removeFakeBridge } from "./fakeBridge";

afterEach(removeFakeBridge);

describe("invoke", () => {
  it("forwards the command and its arguments and resolves with the result", async () => {
    const bridge = installFakeBridge({ get_file_info: (args) => ({ size: 7, path: args.path }) });
    // @ts-expect-error a key the command does not take, and an undefined value, still go through
    await expect(invoke("get_file_info", { path: "/tmp/a", extra: undefined })).resolves.toEqual({
      size: 7,
      path: "/tmp/a",
    });
    expect(bridge.calls).toEqual([{ cmd: "get_file_info", args: { path: "/tmp/a" } }]);
  });

  it("rejects with the bare error text, not an Error wrapping it", async () => {
    installFakeBridge({
      open_upload_file: () => {
        throw "No such file or directory (os error 2)";
      },
    });
    // @ts-expect-error the arguments are left to the host to refuse
    const failure: unknown = await invoke("open_upload_file", {}).catch((e: unknown) => e);
    expect(failure).toBe("No such file or directory (os error 2)");
  });

  it("settles even when the bridge throws synchronously", async () => {
    const bridge = installFakeBridge();
    bridge.invoke = () => {
      throw "bridge gone";
    };
    // @ts-expect-error a name the host does not have
    await expect(invoke("anything")).rejects.toBe("bridge gone");
  });

  it("outside the host reports it and rejects every call", async () => {
    expect(isInHost()).toBe(false);
    await expect(invoke("get_file_info", { path: "/" })).rejects.toBeInstanceOf(Error);
    installFakeBridge();
    expect(isInHost()).toBe(true);
  });
});

describe("plugin helpers", () => {
  it.each([
    [
      "folder picker",
      () => dialog.open({ directory: true, title: "Pick" }),
      "plugin:dialog|open",
      { directory: true, title: "Pick" },
    ],
    ["save picker", () => dialog.save({ defaultPath: "/tmp/x" }), "plugin:dialog|save", { defaultPath: "/tmp/x" }],
    [
      "message",
      () => dialog.message("Quit?", { title: "Pellux", kind: "warning", okLabel: "Quit", cancelLabel: "Stay" }),
      "plugin:dialog|message",
      { message: "Quit?", title: "Pellux", kind: "warning", okLabel: "Quit", cancelLabel: "Stay" },
    ],
    ["opener", () => opener.open("https://example.test/a"), "plugin:shell|open", { path: "https://example.test/a" }],
    ["app version", () => app.version(), "plugin:app|version", {}],
  ] as const)("%s calls its plugin command", async (_label, call, cmd, args) => {
    const bridge = installFakeBridge({ [cmd]: () => "answer" });
    await expect(call()).resolves.toBe("answer");
    expect(bridge.calls).toEqual([{ cmd, args }]);
  });
});
