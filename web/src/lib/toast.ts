import type { ReadableStore } from "./store";

export interface Toast {
  id: string;
  type?: string;
  message: string;
  duration: number;
}

export const defaultToastDuration = 4000;
export const maxToasts = 4;
const errorToastDuration = 6000;

type ToastListener = (toasts: Toast[]) => void;

// Replaced, never mutated, so the list itself can serve as a snapshot.
let toasts: Toast[] = [];
let nextToastNumber = 0;
const listeners = new Set<ToastListener>();

export function notifyToastListeners(): void {
  for (const listener of listeners) listener([...toasts]);
}

export function dismissToast(id: string): void {
  toasts = toasts.filter((toast) => toast.id !== id);
  notifyToastListeners();
}

export function showToast(toast: { type?: string; message: string; duration?: number }): string {
  const id = `toast-${nextToastNumber++}`;
  const duration = toast.duration ?? defaultToastDuration;
  toasts = [...toasts, { id, type: toast.type, message: toast.message, duration }].slice(-maxToasts);
  notifyToastListeners();
  if (duration > 0) {
    setTimeout(() => {
      dismissToast(id);
    }, duration);
  }
  return id;
}

export function showErrorToast(message: string): string {
  return showToast({ type: "error", message, duration: errorToastDuration });
}

export function subscribeToasts(listener: ToastListener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function getToasts(): Toast[] {
  return [...toasts];
}

// The list for useStore: getToasts hands out a fresh copy per call, which
// useSyncExternalStore would take for a change on every render.
export const toastStore: ReadableStore<readonly Toast[]> = {
  subscribe: subscribeToasts,
  getSnapshot: () => toasts,
};
