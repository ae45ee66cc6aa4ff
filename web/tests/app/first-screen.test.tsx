import { readFileSync } from "node:fs";
import { join } from "node:path";
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { TokenLoadingScreen } from "../../src/features/sign-in";

// Markup as the engine reads it: white space between elements dropped,
// attributes spelled one way.
function normalised(html: string): string {
  const holder = document.createElement("div");
  holder.innerHTML = html;
  const walker = document.createTreeWalker(holder, NodeFilter.SHOW_TEXT);
  const blank: Node[] = [];
  while (walker.nextNode()) {
    if (walker.currentNode.textContent?.trim() === "") blank.push(walker.currentNode);
  }
  blank.forEach((node) => node.parentNode?.removeChild(node));
  return holder.innerHTML;
}

describe("the entry page", () => {
  it("carries, drawn in advance, the screen the page shows while the stored token is looked up", () => {
    // The engine paints its first frame as soon as the page and its style
    // sheet are in, before the script has run: with this markup in place that
    // frame is the page's own first screen, never a blank one.
    const entryPage = readFileSync(join(__dirname, "../../index.html"), "utf8");
    const root = new DOMParser().parseFromString(entryPage, "text/html").getElementById("root");
    expect(root).not.toBeNull();
    expect(normalised(root?.innerHTML ?? "")).toBe(normalised(renderToStaticMarkup(<TokenLoadingScreen />)));
  });
});
