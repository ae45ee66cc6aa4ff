import { Loader2 } from "lucide-react";
import { useEffect, useRef, type ReactNode } from "react";
import { CancelButton, ConfirmButton, Dialog } from "./Dialog";

export interface NameDialogProps {
  open: boolean;
  title: string;
  label: string;
  placeholder: string;
  value: string;
  onChange: (value: string) => void;
  onConfirm: () => void;
  onClose: () => void;
  confirmLabel: string;
  confirmIcon: ReactNode;
  busy?: boolean;
  testId?: string;
}

// A naming dialog: the field has the focus on opening, Enter confirms and
// Escape closes; a name of only spaces never confirms.
export function NameDialog(props: NameDialogProps) {
  const { open, title, label, placeholder, value, onChange, onConfirm, onClose, busy = false } = props;
  const input = useRef<HTMLInputElement>(null);
  const disabled = busy || value.trim() === "";
  useEffect(() => {
    if (open) input.current?.focus();
  }, [open]);
  const confirm = () => {
    if (!disabled) onConfirm();
  };
  return (
    <Dialog
      open={open}
      title={title}
      onClose={onClose}
      testId={props.testId}
      footer={
        <>
          <CancelButton onClick={onClose} />
          <ConfirmButton onClick={confirm} disabled={disabled}>
            {busy ? <Loader2 size={12} className="animate-spin" /> : props.confirmIcon}
            {props.confirmLabel}
          </ConfirmButton>
        </>
      }
    >
      <label className="mb-1.5 block text-[11px] font-medium text-muted-foreground">
        {label}
        <input
          ref={input}
          className="mt-1.5 block w-full rounded-md border bg-background px-3 py-2 text-[13px] text-foreground outline-none focus:border-orange-500"
          placeholder={placeholder}
          value={value}
          onChange={(event) => {
            onChange(event.target.value);
          }}
          onKeyDown={(event) => {
            if (event.key === "Enter") confirm();
            if (event.key === "Escape") onClose();
          }}
        />
      </label>
    </Dialog>
  );
}
