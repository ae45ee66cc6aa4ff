import { useEffect, useState } from "react";

// Loads the sheet in the background the first time the card is hovered; once
// loaded it stays loaded for the card's life. A failed load is tried again at
// the next hover.
export function useSpriteSheet(url: string | null, hovered: boolean): boolean {
  const [loadedUrl, setLoadedUrl] = useState<string | null>(null);
  const loaded = url !== null && loadedUrl === url;
  useEffect(() => {
    if (!hovered || url === null || loaded) return;
    let live = true;
    const image = new Image();
    image.onload = () => {
      if (live) setLoadedUrl(url);
    };
    image.src = url;
    return () => {
      live = false;
    };
  }, [hovered, url, loaded]);
  return loaded;
}
