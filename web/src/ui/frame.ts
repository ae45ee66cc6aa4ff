// The card frame's proportions and image scaling, shared by every card.
export const frameAspectClass = (aspectRatio: string): string =>
  aspectRatio === "wide" ? "aspect-video" : aspectRatio === "square" ? "aspect-square" : "aspect-[3/4]";

export const imageScaleClass = (thumbnailScale: string): string =>
  thumbnailScale === "fill" ? "object-cover" : "object-contain";

export const itemCount = (n: number): string => `${n} ${n === 1 ? "item" : "items"}`;

// The narrowest column of the video grid for each card size.
export const videoColumnWidth = (cardSize: string): number => (cardSize === "S" ? 120 : cardSize === "M" ? 180 : 240);
