import { LazyMotion } from "framer-motion";
import { useEffect, useState } from "react";
import { MainScreen } from "../features/main/MainScreen";
import { SignInScreen, TokenLoadingScreen } from "../features/sign-in";
import { StoresContext, type AppStores } from "../features/stores-context";
import { useStore } from "../features/use-store";
import { isInHost } from "../shell";
import { composeStores } from "./composition";
import { pageMotion } from "../ui/motion-features";
import { RenderFailureBoundary } from "../ui/RenderFailureBoundary";
import { HostRequiredScreen } from "./HostRequiredScreen";
import { RenderFailureScreen } from "./RenderFailureScreen";

export function App({ compose = composeStores }: { compose?: () => AppStores }) {
  if (!isInHost()) {
    return <HostRequiredScreen />;
  }
  // Only the animation features the screens use are bundled; components
  // animate through the lean `m` elements, which strict mode enforces.
  return (
    <LazyMotion features={pageMotion} strict>
      <HostedApp compose={compose} />
    </LazyMotion>
  );
}

function HostedApp({ compose }: { compose: () => AppStores }) {
  // Built once for the page's life, whatever StrictMode does to effects.
  const [stores] = useState(compose);
  useEffect(() => {
    void stores.start();
    const stopWatch = stores.planner.startProcessingWatch();
    return () => {
      stopWatch();
    };
  }, [stores]);
  return (
    <StoresContext.Provider value={stores}>
      <RenderFailureBoundary
        fallback={(failureText, retry) => (
          <RenderFailureScreen failureText={failureText} stores={stores} retry={retry} />
        )}
      >
        <ScreenChoice stores={stores} />
      </RenderFailureBoundary>
    </StoresContext.Provider>
  );
}

function ScreenChoice({ stores }: { stores: AppStores }) {
  const { sessionToken, tokenLoaded } = useStore(stores.session);
  if (sessionToken !== "") return <MainScreen />;
  if (!tokenLoaded) return <TokenLoadingScreen />;
  return <SignInScreen session={stores.session} />;
}
