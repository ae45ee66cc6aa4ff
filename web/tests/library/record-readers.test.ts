import { describe, expect, it } from "vitest";
import { readFolder, readProject, readVideo, readWorkspace } from "../../src/library/record-readers";

describe("records read into their shapes", () => {
  it.each([
    {
      case: "a project name that is not text",
      read: readProject({ id: "p1", name: { a: 1 } }, "w1"),
      shape: { id: "p1", name: "", workspaceId: "w1" },
    },
    {
      case: "a numeric id",
      read: readProject({ id: 7, name: "A", workspaceId: 3 }, "w1"),
      shape: { id: "7", name: "A", workspaceId: "3" },
    },
    {
      case: "a video count that is no number",
      read: readProject({ id: "p1", name: "A", _count: { videos: "3" } }, "w1"),
      shape: { id: "p1", name: "A", workspaceId: "w1" },
    },
    { case: "a project without an id", read: readProject({ name: "A" }, "w1"), shape: undefined },
    { case: "an empty id", read: readVideo({ id: "", filename: "a.mp4" }), shape: undefined },
    {
      case: "video fields of the wrong kind",
      read: readVideo({
        id: "v1",
        filename: 7,
        name: { n: 1 },
        status: 3,
        size: {},
        duration: "9",
        errorMessage: {},
        thumbnailSpriteData: [],
      }),
      shape: { id: "v1", thumbnailSpriteData: {} },
    },
    {
      case: "a sprite sheet that is not a web address",
      read: readVideo({ id: "v1", thumbnailSprite: "javascript:alert(1)" }),
      shape: { id: "v1" },
    },
    {
      case: "a sprite address with a quote",
      read: readVideo({ id: "v1", thumbnailSprite: 'https://cdn.test/a") , url("https://evil.test/x' }),
      shape: { id: "v1", thumbnailSprite: "https://cdn.test/a%22)%20,%20url(%22https://evil.test/x" },
    },
    {
      case: "folder children that are no list",
      read: readFolder({ id: "f1", name: "A", children: "B" }),
      shape: { id: "f1", name: "A" },
    },
    {
      case: "a child without an id",
      read: readFolder({ id: "f1", name: 1, children: [{ name: "x" }, { id: "f2", name: "B" }] }),
      shape: { id: "f1", name: "", children: [{ id: "f2", name: "B" }] },
    },
    { case: "a workspace name that is a number", read: readWorkspace({ id: "w1", name: 9 }), shape: { id: "w1" } },
  ])("$case", ({ read, shape }) => {
    expect(read).toStrictEqual(shape);
  });
});
