import { useCallback, useRef, useState } from "react";

// A confirm takes one press while its request runs: a second press on a slow
// platform would send the request again (a second delete then fails with
// "not found" after the first succeeded). The ref refuses at once, before
// the busy flag has disabled the button.
export function useOnePress() {
  const running = useRef(false);
  const [busy, setBusy] = useState(false);
  const press = useCallback(async (operation: () => Promise<unknown>) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      await operation();
    } finally {
      running.current = false;
      setBusy(false);
    }
  }, []);
  return { busy, press };
}
