import { isInHost } from "../shell";
import { HostRequiredScreen } from "./HostRequiredScreen";

export function App() {
  if (!isInHost()) {
    return <HostRequiredScreen />;
  }
  return (
    <div className="flex h-full w-full items-center justify-center bg-background text-foreground">
      <p className="text-sm text-muted-foreground" data-testid="host-placeholder">
        Pellux
      </p>
    </div>
  );
}
