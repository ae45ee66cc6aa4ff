import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { Dialog } from "../../src/ui/Dialog";
import { HoverMenu } from "../../src/ui/HoverMenu";
import { ProjectCard } from "../../src/ui/ProjectCard";

afterEach(cleanup);

function renderCard() {
  const actions = { onClick: vi.fn(), onRename: vi.fn(), onDelete: vi.fn() };
  render(<ProjectCard project={{ id: "p1", name: "Launch", workspaceId: "w1" }} {...actions} />);
  return actions;
}

describe("a project card from the keyboard", () => {
  it.each(["Enter", " "])("is reached by Tab and opens its project with %j", (key) => {
    const actions = renderCard();
    const card = screen.getByTestId("project-card");
    expect(card.tabIndex).toBe(0);
    fireEvent.keyDown(card, { key });
    expect(actions.onClick).toHaveBeenCalledOnce();
  });

  it("leaves keys on its More options button to the button", () => {
    const actions = renderCard();
    fireEvent.keyDown(screen.getByRole("button", { name: "More options" }), { key: "Enter" });
    expect(actions.onClick).not.toHaveBeenCalled();
  });

  it("closes its menu with Escape and gives the focus back to More options", () => {
    renderCard();
    const more = screen.getByRole("button", { name: "More options" });
    fireEvent.click(more);
    const rename = screen.getByRole("menuitem", { name: "Rename" });
    rename.focus();
    fireEvent.keyDown(rename, { key: "Escape" });
    expect(screen.queryByRole("menuitem", { name: "Rename" })).toBeNull();
    expect(document.activeElement).toBe(more);
  });

  it("gives the focus back to More options when an entry is chosen", () => {
    const actions = renderCard();
    const more = screen.getByRole("button", { name: "More options" });
    fireEvent.click(more);
    fireEvent.click(screen.getByRole("menuitem", { name: "Delete" }));
    expect(actions.onDelete).toHaveBeenCalledOnce();
    expect(document.activeElement).toBe(more);
  });
});

function renderHoverMenu() {
  const chosen = vi.fn();
  render(
    <>
      <HoverMenu button="Sort: Newest" buttonClassName="" panelClassName="" testId="menu">
        <button type="button" onClick={chosen}>
          Oldest
        </button>
      </HoverMenu>
      <button type="button">elsewhere</button>
    </>,
  );
  const trigger = screen.getByRole("button", { name: "Sort: Newest" });
  const isOpen = () => trigger.getAttribute("aria-expanded") === "true";
  return { trigger, isOpen, chosen, entry: screen.getByRole("button", { name: "Oldest" }) };
}

describe("a hover menu from the keyboard", () => {
  it.each(["Enter", " "])("opens with %j and closes with Escape, the focus back on its button", (key) => {
    const { trigger, isOpen, entry } = renderHoverMenu();
    trigger.focus();
    fireEvent.keyDown(trigger, { key });
    expect(isOpen()).toBe(true);
    expect(entry.parentElement?.className).toContain("visible");
    expect(entry.parentElement?.className).not.toMatch(/(^| )invisible( |$)/);
    entry.focus();
    fireEvent.keyDown(entry, { key: "Escape" });
    expect(isOpen()).toBe(false);
    expect(document.activeElement).toBe(trigger);
  });

  it("closes once a choice is made, or once the focus leaves it", () => {
    const { trigger, isOpen, entry, chosen } = renderHoverMenu();
    fireEvent.keyDown(trigger, { key: "Enter" });
    fireEvent.click(entry);
    expect(chosen).toHaveBeenCalledOnce();
    expect(isOpen()).toBe(false);

    fireEvent.keyDown(trigger, { key: "Enter" });
    fireEvent.blur(trigger, { relatedTarget: screen.getByRole("button", { name: "elsewhere" }) });
    expect(isOpen()).toBe(false);
  });

  it("keeps the pointer's hover behaviour: a click on its button opens nothing", () => {
    const { trigger, isOpen } = renderHoverMenu();
    fireEvent.click(trigger);
    expect(isOpen()).toBe(false);
  });
});

function DialogHarness() {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button
        type="button"
        onClick={() => {
          setOpen(true);
        }}
      >
        Opener
      </button>
      <Dialog
        open={open}
        title="Delete Project"
        onClose={() => {
          setOpen(false);
        }}
        footer={
          <>
            <button
              type="button"
              onClick={() => {
                setOpen(false);
              }}
            >
              Cancel
            </button>
            <button type="button">Delete</button>
          </>
        }
      >
        text
      </Dialog>
    </>
  );
}

describe("a dialog from the keyboard", () => {
  it("takes the focus, keeps Tab inside and gives the focus back to its opener", () => {
    render(<DialogHarness />);
    const opener = screen.getByRole("button", { name: "Opener" });
    opener.focus();
    fireEvent.click(opener);
    const dialog = screen.getByRole("dialog");
    expect(dialog.contains(document.activeElement)).toBe(true);

    const close = screen.getByRole("button", { name: "Close" });
    const last = screen.getByRole("button", { name: "Delete" });
    last.focus();
    fireEvent.keyDown(last, { key: "Tab" });
    expect(document.activeElement).toBe(close);
    fireEvent.keyDown(close, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(last);

    act(() => {
      fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    });
    expect(document.activeElement).toBe(opener);
  });
});
