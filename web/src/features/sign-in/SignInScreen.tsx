import { AnimatePresence, m } from "framer-motion";
import { Download } from "lucide-react";
import { cn } from "../../lib/cn";
import type { DeviceSignInState, SessionStore } from "../../session";
import { useStore } from "../use-store";
import { DeviceCodePanel } from "./DeviceCodePanel";
import { SignInChoices } from "./SignInChoices";

export interface SignInScreenProps {
  session: SessionStore;
}

const showsCode = (state: DeviceSignInState): boolean =>
  state === "generating" || state === "waiting" || state === "success";

function Masthead() {
  return (
    <div className="flex flex-col items-center gap-3 text-center">
      <div className="flex h-12 w-12 items-center justify-center rounded-xl bg-orange-500">
        <Download size={22} strokeWidth={3} className="text-white" />
      </div>
      <h1 className="text-xl font-semibold">Pellux Desktop</h1>
      <p className="text-sm text-muted-foreground">Upload & download video assets</p>
    </div>
  );
}

export function SignInScreen({ session }: SignInScreenProps) {
  const { deviceSignInState, userCode, secondsLeft } = useStore(session);
  const codeShown = showsCode(deviceSignInState);

  return (
    <div className={cn("flex h-full w-full items-center justify-center bg-background text-foreground")}>
      <div className="flex w-full max-w-sm flex-col items-center gap-6 px-6">
        <Masthead />
        <div className="w-full rounded-xl border border-border bg-card p-6 text-card-foreground shadow-sm">
          {/* The new panel fades in only once the old one has faded out. */}
          <AnimatePresence mode="wait" initial={false}>
            <m.div
              key={codeShown ? "code" : "choices"}
              initial={{ opacity: 0 }}
              animate={{ opacity: 1 }}
              exit={{ opacity: 0 }}
              transition={{ duration: 0.15 }}
            >
              {codeShown ? (
                <DeviceCodePanel
                  userCode={userCode}
                  secondsLeft={secondsLeft}
                  onReopen={session.reopenActivationPage}
                  onCancel={session.cancelDeviceSignIn}
                />
              ) : (
                <SignInChoices
                  deviceSignInState={deviceSignInState}
                  login={session.loginWithToken}
                  onBrowserSignIn={() => {
                    void session.startDeviceSignIn();
                  }}
                />
              )}
            </m.div>
          </AnimatePresence>
        </div>
      </div>
    </div>
  );
}
