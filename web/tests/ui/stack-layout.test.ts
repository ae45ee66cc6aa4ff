import { describe, expect, it } from "vitest";
import { layOutStack, rangeInView } from "../../src/ui/stack-layout";

describe("stack layout", () => {
  it.each([
    ["no items", [], 8, [], 0],
    ["one item", [40], 8, [0], 40],
    ["items of several heights", [40, 10, 30], 8, [0, 48, 66], 96],
    ["no gap", [40, 10], 0, [0, 40], 50],
  ])("places %s", (_name, sizes, gap, starts, total) => {
    expect(layOutStack(sizes, gap)).toEqual({ starts, sizes, total });
  });

  // Ten items of 50 px, 10 px apart: item i spans [60 i, 60 i + 50].
  const ten = layOutStack(Array<number>(10).fill(50), 10);
  it.each([
    ["the top", { top: 0, height: 100, trailing: 0 }, 0, { first: 0, last: 1 }],
    ["the top, with overscan", { top: 0, height: 100, trailing: 0 }, 2, { first: 0, last: 3 }],
    ["a view inside the list", { top: 130, height: 100, trailing: 0 }, 0, { first: 2, last: 3 }],
    // An item whose top is the view's bottom edge is drawn, as is the item
    // ending in a gap at the view's top.
    ["a view starting at an item's top", { top: 120, height: 60, trailing: 0 }, 0, { first: 2, last: 3 }],
    ["a view starting in a gap", { top: 115, height: 60, trailing: 0 }, 0, { first: 1, last: 3 }],
    ["overscan held at the ends", { top: 480, height: 100, trailing: 0 }, 3, { first: 5, last: 9 }],
    ["a view past the end", { top: 10_000, height: 100, trailing: 0 }, 0, { first: 8, last: 9 }],
    ["past the end, over what follows the list", { top: 10_000, height: 100, trailing: 200 }, 0, { first: 9, last: 9 }],
    ["a list that starts below the view's top", { top: -300, height: 400, trailing: 0 }, 0, { first: 0, last: 1 }],
    ["a view taller than the list", { top: 0, height: 5000, trailing: 0 }, 0, { first: 0, last: 9 }],
    ["a view of no height", { top: 0, height: 0, trailing: 0 }, 2, null],
  ])("finds the items in view at %s", (_name, view, overscan, range) => {
    expect(rangeInView(ten, view, overscan)).toEqual(range);
  });

  it("finds nothing in view of an empty list, and the one item of a list of one", () => {
    expect(rangeInView(layOutStack([], 10), { top: 0, height: 100, trailing: 0 }, 2)).toBeNull();
    expect(rangeInView(layOutStack([50], 10), { top: 500, height: 100, trailing: 0 }, 0)).toEqual({
      first: 0,
      last: 0,
    });
  });
});
