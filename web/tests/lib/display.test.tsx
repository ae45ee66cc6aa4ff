import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render } from "@testing-library/react";
import { fileKind, fileKindExtensions, type FileKind } from "../../src/lib/file-kind";
import { fileKindIconLarge, fileKindIconSmall } from "../../src/lib/file-kind-icon";
import { gradientFor } from "../../src/lib/gradient";
import { videoStatusBadge } from "../../src/lib/video-status";

afterEach(() => {
  cleanup();
});

describe("videoStatusBadge", () => {
  it.each([
    ["UPLOADING", "Uploading", "text-blue-500", "bg-blue-500"],
    ["PROCESSING", "Processing", "text-amber-500", "bg-amber-500"],
    ["TRANSCODING", "Processing", "text-amber-500", "bg-amber-500"],
    ["READY", "Ready", "text-green-500", "bg-green-500"],
    ["FAILED", "Failed", "text-red-500", "bg-red-500"],
    ["COMPLETED", "COMPLETED", "text-muted-foreground", "bg-muted-foreground"],
    ["", "", "text-muted-foreground", "bg-muted-foreground"],
    ["toString", "toString", "text-muted-foreground", "bg-muted-foreground"],
  ])("%j shows %j", (status, label, textClass, dotClass) => {
    expect(videoStatusBadge(status)).toEqual({ label, textClass, dotClass });
  });
});

describe("gradientFor", () => {
  it.each([
    ["", "from-violet-600 to-indigo-600"],
    ["abc", "from-emerald-500 to-teal-600"],
    ["default", "from-orange-500 to-rose-500"],
    // The hash is -2^31 here.
    ["polygenelubricants", "from-violet-600 to-indigo-600"],
    // A negative hash takes the index of its absolute value.
    ["Zürich", "from-emerald-500 to-teal-600"],
    ["aaaaaaa", "from-teal-500 to-cyan-600"],
    // Hashed by UTF-16 code units, not by code points.
    ["🎬", "from-violet-600 to-indigo-600"],
  ])("%j is drawn %s", (id, pair) => {
    expect(gradientFor(id)).toBe(`bg-gradient-to-br ${pair}`);
  });
});

describe("fileKind", () => {
  it.each([
    ["Clip.MOV", "video"],
    ["notes.tar.gz", "archive"],
    ["README", "other"],
    ["mp4", "video"],
    ["photo.JPG", "image"],
    ["take.braw", "video"],
    ["song.opus", "audio"],
    ["report.pdf", "document"],
    ["main.rs", "code"],
    ["notes.markdown", "code"],
    [".gitignore", "other"],
    ["trailing.", "other"],
    ["", "other"],
  ])("%j is %s", (name, kind) => {
    expect(fileKind(name)).toBe(kind);
  });

  it("keeps every extension in one list only", () => {
    const all = fileKindExtensions.flatMap(([, extensions]) => extensions);
    expect(new Set(all).size).toBe(all.length);
  });
});

describe("file-kind icons", () => {
  it.each<[FileKind, string]>([
    ["image", "lucide-image"],
    ["video", "lucide-film"],
    ["audio", "lucide-music"],
    ["document", "lucide-file-text"],
    ["archive", "lucide-archive"],
    ["code", "lucide-code"],
    ["other", "lucide-file"],
  ])("%s draws %s at 14 and 22 px", (kind, iconClass) => {
    for (const [icon, size] of [
      [fileKindIconSmall(kind), "14"],
      [fileKindIconLarge(kind), "22"],
    ] as const) {
      const svg = render(icon).container.querySelector("svg");
      expect(svg?.getAttribute("class")?.split(" ")).toContain(iconClass);
      expect(svg?.getAttribute("width")).toBe(size);
    }
  });
});
