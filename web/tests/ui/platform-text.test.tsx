import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import { cssImage } from "../../src/ui/css-image";
import { ProjectCard } from "../../src/ui/ProjectCard";
import { FolderTreeItem } from "../../src/ui/FolderTreeItem";
import { LazyMotion, domAnimation } from "framer-motion";

afterEach(cleanup);

describe("an address as a style's image", () => {
  it.each([
    ["a plain address", "https://cdn.test/s.jpg", 'url("https://cdn.test/s.jpg")'],
    [
      "a quote that would close the string",
      'https://cdn.test/a"),url("https://evil.test/x',
      'url("https://cdn.test/a\\22 ),url(\\22 https://evil.test/x")',
    ],
    ["a backslash and a line break", "http://cdn.test/a\\\nb", 'url("http://cdn.test/a\\5c \\a b")'],
    ["another scheme", "javascript:alert(1)", "none"],
    ["a relative address", "/api/sprite.jpg", "none"],
    ["no address", null, "none"],
  ])("%s", (_case, address, css) => {
    expect(cssImage(address)).toBe(css);
  });
});

// "\u202E" would turn "gnp.exe" around into what reads as "exe.png".
const reversing = "\u202Egnp.exe";

describe("names from the platform", () => {
  it("are laid out on their own", () => {
    render(
      <LazyMotion features={domAnimation}>
        <ProjectCard
          project={{ id: "p1", name: reversing, workspaceId: "w1" }}
          onClick={() => undefined}
          onRename={() => undefined}
          onDelete={() => undefined}
        />
        <FolderTreeItem
          folder={{ id: "f1", name: `${reversing} folder` }}
          depth={0}
          activeFolderId={null}
          expandedIds={new Set()}
          selectedIds={new Set()}
          isDragging={false}
          isPreparing={false}
          onSelect={() => undefined}
          onToggleExpand={() => undefined}
          onDownload={() => undefined}
          onFolderClick={() => undefined}
          onDragStart={() => undefined}
          onDragEnd={() => undefined}
          onDragEnter={() => undefined}
        />
      </LazyMotion>,
    );
    expect(screen.getByText(reversing).getAttribute("dir")).toBe("auto");
    expect(screen.getByText(`${reversing} folder`).getAttribute("dir")).toBe("auto");
  });
});
