import { readFileSync } from "node:fs";
import { join } from "node:path";
import postcss from "postcss";
import tailwindcss from "tailwindcss";
import { twMerge } from "tailwind-merge";
import { describe, expect, it } from "vitest";
import config from "../../tailwind.config";
import { cn } from "../../src/lib/cn";

// Tailwind builds the whole style sheet here: seconds on a loaded machine.
const styleSheetBuildLimitMs = 60_000;

// Every class the page's style sheet defines, variants and all, as the page
// spells it in its sources.
async function styleSheetClasses(): Promise<string[]> {
  const source = readFileSync(join(__dirname, "../../src/index.css"), "utf8");
  const { root } = await postcss([tailwindcss(config)]).process(source, { from: undefined });
  const classes = new Set<string>();
  root.walkRules((rule) => {
    for (const found of rule.selector.matchAll(/\.((?:\\.|[\w-])+)/g)) {
      classes.add((found[1] ?? "").replace(/\\(.)/g, "$1"));
    }
  });
  return [...classes];
}

describe("cn", () => {
  it(
    "merges as the default twMerge does over every pair of the style sheet's classes",
    async () => {
      const classes = await styleSheetClasses();
      expect(classes.length).toBeGreaterThan(300);
      const differing: string[] = [];
      for (const first of classes) {
        for (const second of classes) {
          const expected = twMerge(first, second);
          const merged = cn(first, second);
          if (merged !== expected) differing.push(`"${first} ${second}": ${merged}, not ${expected}`);
        }
      }
      expect(differing).toEqual([]);
    },
    styleSheetBuildLimitMs,
  );

  it.each([
    [
      "text-muted-foreground hover:text-foreground",
      "text-orange-500 hover:text-orange-500",
      "text-orange-500 hover:text-orange-500",
    ],
    [
      "absolute h-full w-full",
      "h-[calc(100%-1rem)] w-[calc(100%-1rem)]",
      "absolute h-[calc(100%-1rem)] w-[calc(100%-1rem)]",
    ],
    [
      "rounded-lg border bg-card px-3 py-2",
      "border-orange-500/60 bg-orange-500/[0.03]",
      "rounded-lg border px-3 py-2 border-orange-500/60 bg-orange-500/[0.03]",
    ],
    ["text-[11px] text-white", "text-destructive", "text-[11px] text-destructive"],
  ])("lets a later class win over an earlier one of its group: %s + %s", (base, later, merged) => {
    expect(cn(base, later)).toBe(merged);
  });
});
