import { AnimatePresence, m } from "framer-motion";
import { X } from "lucide-react";
import { cn } from "../lib/cn";
import { dismissToast, type Toast } from "../lib/toast";

const toastColours: Record<string, string> = {
  error: "bg-destructive/95 text-white",
  success: "bg-green-600/95 text-white",
  warning: "bg-amber-500/95 text-white",
};
const neutralColours = "bg-popover/95 text-foreground";

function coloursFor(type: string | undefined): string {
  return (type !== undefined && Object.hasOwn(toastColours, type) ? toastColours[type] : undefined) ?? neutralColours;
}

function ToastBox({ toast }: { toast: Toast }) {
  return (
    <m.div
      initial={{ opacity: 0, y: 20, scale: 0.95 }}
      animate={{ opacity: 1, y: 0, scale: 1 }}
      exit={{ opacity: 0, y: 10, scale: 0.95 }}
      transition={{ duration: 0.2 }}
      role="status"
      className={cn(
        "pointer-events-auto flex items-start gap-2 rounded-lg border px-3 py-2 shadow-lg backdrop-blur",
        coloursFor(toast.type),
      )}
    >
      <p className="min-w-0 flex-1 break-words text-xs leading-relaxed">{toast.message}</p>
      <button
        type="button"
        aria-label="Close"
        className="shrink-0 opacity-60 transition-opacity hover:opacity-100"
        onClick={() => {
          dismissToast(toast.id);
        }}
      >
        <X size={12} />
      </button>
    </m.div>
  );
}

// The column stays mounted, empty and click-through, so that the last toast
// can still play its leaving animation; it covers every other layer.
export function ToastStack({ toasts }: { toasts: readonly Toast[] }) {
  return (
    <div className="pointer-events-none fixed bottom-4 right-4 z-[9999] flex max-w-sm flex-col gap-2">
      <AnimatePresence>
        {toasts.map((toast) => (
          <ToastBox key={toast.id} toast={toast} />
        ))}
      </AnimatePresence>
    </div>
  );
}
