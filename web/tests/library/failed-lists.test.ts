import { beforeEach, describe, expect, it, vi } from "vitest";
import { FetchDouble, type DoubleAnswer } from "./support/fetch-double";
import { envelope, libraryOver, project, videos } from "./support/library-fixture";

let api: FetchDouble;

beforeEach(() => {
  api = new FetchDouble();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

const failures: { case: string; answer: DoubleAnswer; failure: string | RegExp }[] = [
  { case: "a 401 with its reason", answer: { status: 401, body: { error: "Unauthorized" } }, failure: "Unauthorized" },
  {
    case: "a refusal with a message",
    answer: { status: 500, body: { message: "Database down" } },
    failure: "Database down",
  },
  { case: "a refusal without a reason", answer: { status: 503, body: {} }, failure: "The platform answered 503" },
  { case: "no answer", answer: { unreachable: true }, failure: "fetch failed" },
  { case: "a body that is not JSON", answer: { text: "<html>" }, failure: /JSON/ },
];

// Each list and the state that tells its read failed.
const lists = [
  {
    list: "projects",
    route: ["GET", "/api/projects"],
    read: async (library: ReturnType<typeof libraryOver>["library"]) => {
      library.selectWorkspace("w1");
      await library.fetchProjects("w1");
      return library.getSnapshot().projectsFailure;
    },
  },
  {
    list: "folders",
    route: ["GET", "/api/projects/p1/folders"],
    read: async (library: ReturnType<typeof libraryOver>["library"]) => {
      await library.openProject(project);
      return library.getSnapshot().foldersFailure;
    },
  },
  {
    list: "videos of the project",
    route: ["GET", "/api/videos/infinite"],
    read: async (library: ReturnType<typeof libraryOver>["library"]) => {
      await library.openProject(project);
      return library.getSnapshot().videosFailure;
    },
  },
  {
    list: "videos of a folder",
    route: ["GET", "/api/videos"],
    read: async (library: ReturnType<typeof libraryOver>["library"]) => {
      await library.openProject(project);
      await library.openFolder("f1");
      return library.getSnapshot().videosFailure;
    },
  },
] as const;

describe.each(lists)("the $list", ({ route: [method, path], read }) => {
  it.each(failures)("after $case reads as failed", async ({ answer, failure }) => {
    api.answer("GET", "/api/videos/infinite", envelope(videos("v1")));
    api.answer(method, path, answer);
    const { library } = libraryOver(api);
    const shown = await read(library);
    expect(shown).toEqual(expect.stringMatching(failure));
  });

  it("read again after a failure no longer reads as failed", async () => {
    api.answer("GET", "/api/videos/infinite", envelope(videos("v1")));
    api.answer(method, path, { unreachable: true });
    const { library } = libraryOver(api);
    await read(library);
    api.answer(method, path, envelope([]));
    const shown = await read(library);
    expect(shown).toBeNull();
  });
});

it("a folder tree answered without data is an empty tree, not a failure", async () => {
  api.answer("GET", "/api/projects/p1/folders", { body: { success: true } });
  const { library } = libraryOver(api);
  await library.openProject(project);
  expect(library.getSnapshot()).toMatchObject({ folderTree: [], foldersFailure: null });
});
