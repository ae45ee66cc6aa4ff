// Library requests are never cancelled, so a list answer may arrive after the
// user has moved on. Each list numbers its requests; an answer counts only
// while its request is still the newest one of that list.
export interface RequestGenerations {
  // Starts a request; the answer tells whether it may still be applied.
  begin: () => () => boolean;
  // Tells, later, whether no request has begun and nothing was dropped since.
  unchangedSince: () => () => boolean;
  // Makes every request under way stale (the view it was for has gone).
  dropAll: () => void;
}

export function requestGenerations(): RequestGenerations {
  let newest = 0;
  const unchangedSince = () => {
    const seen = newest;
    return () => seen === newest;
  };
  return {
    begin() {
      newest++;
      return unchangedSince();
    },
    unchangedSince,
    dropAll() {
      newest++;
    },
  };
}
