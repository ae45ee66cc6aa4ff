import { Trash2 } from "lucide-react";
import type { ReactNode } from "react";
import { CancelButton, ConfirmButton, Dialog } from "./Dialog";

export interface ConfirmDeleteDialogProps {
  open: boolean;
  title: string;
  what: ReactNode;
  note?: string;
  children?: ReactNode;
  // While its request runs the confirm takes no further press.
  busy?: boolean;
  onConfirm: () => void;
  onClose: () => void;
  testId?: string;
}

export function ConfirmDeleteDialog({
  open,
  title,
  what,
  note,
  children,
  busy = false,
  onConfirm,
  onClose,
  testId,
}: ConfirmDeleteDialogProps) {
  return (
    <Dialog
      open={open}
      title={title}
      onClose={onClose}
      testId={testId}
      footer={
        <>
          <CancelButton onClick={onClose} />
          <ConfirmButton destructive onClick={onConfirm} disabled={busy}>
            <Trash2 size={12} />
            Delete
          </ConfirmButton>
        </>
      }
    >
      <p>
        Are you sure you want to delete <strong dir="auto">{what}</strong>?
      </p>
      {children}
      <p className="mt-2 text-muted-foreground">{note ?? "This action cannot be undone."}</p>
    </Dialog>
  );
}
