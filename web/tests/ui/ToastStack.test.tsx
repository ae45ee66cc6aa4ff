import { afterEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useStore } from "../../src/features/use-store";
import { dismissToast, getToasts, showToast, toastStore } from "../../src/lib/toast";
import { ToastStack } from "../../src/ui/ToastStack";

function Screen() {
  return <ToastStack toasts={useStore(toastStore)} />;
}

afterEach(() => {
  cleanup();
  for (const toast of getToasts()) dismissToast(toast.id);
});

describe("ToastStack", () => {
  it("shows messages as plain text, oldest first", () => {
    showToast({ type: "success", message: "Saved", duration: 0 });
    showToast({ type: "error", message: "<b>bold</b> & <img src=x>", duration: 0 });
    const { container } = render(<Screen />);
    const toasts = screen.getAllByRole("status");
    expect(toasts.map((toast) => toast.textContent)).toEqual(["Saved", "<b>bold</b> & <img src=x>"]);
    expect(container.querySelector("b, img")).toBeNull();
  });

  it("dismisses a toast with its close button", async () => {
    showToast({ message: "keep", duration: 0 });
    const id = showToast({ message: "close me", duration: 0 });
    render(<Screen />);
    const [, toast] = screen.getAllByRole("status");
    if (!toast) throw new Error("the second toast is not drawn");
    fireEvent.click(within(toast).getByRole("button", { name: "Close" }));
    expect(getToasts().map((t) => t.id)).not.toContain(id);
    await waitFor(() => {
      expect(screen.queryByText("close me")).toBeNull();
    });
    expect(screen.getByText("keep")).toBeTruthy();
  });

  it.each([
    ["error", "bg-destructive/95"],
    ["success", "bg-green-600/95"],
    ["warning", "bg-amber-500/95"],
    ["info", "bg-popover/95"],
    [undefined, "bg-popover/95"],
    ["constructor", "bg-popover/95"],
  ])("colours a toast of type %s with %s", (type, colour) => {
    render(<ToastStack toasts={[{ id: "t", type, message: "m", duration: 0 }]} />);
    expect(screen.getByRole("status").className.split(" ")).toContain(colour);
  });
});
