// A failure reaches the drivers either as an error object (the page's own
// failures) or as the bare error text of a rejected native command. Both are
// judged by their text.
export function isTextualFailure(failure: unknown): failure is string | { message: string } {
  if (typeof failure === "string") return true;
  return (
    typeof failure === "object" && failure !== null && typeof (failure as { message?: unknown }).message === "string"
  );
}

export function errorText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  return isTextualFailure(failure) ? (failure as { message: string }).message : "";
}

const isDigit = (ch: string | undefined): boolean => ch !== undefined && ch >= "0" && ch <= "9";

// A status code counts only as a whole run of digits: "503" must not be found
// inside "15030 bytes", an offset or a chunk number, or a size mismatch would
// be retried as a busy server and a transient 5xx judged a missing source.
export function containsCode(text: string, code: string): boolean {
  for (let at = text.indexOf(code); at >= 0; at = text.indexOf(code, at + 1)) {
    if (!isDigit(text[at - 1]) && !isDigit(text[at + code.length])) return true;
  }
  return false;
}

export interface TextPattern {
  // Plain substrings, matched anywhere in the lower-cased text.
  words?: readonly string[];
  // Numeric status codes, matched only as whole digit runs.
  codes?: readonly string[];
}

export function matchesText(text: string, pattern: TextPattern): boolean {
  const lower = text.toLowerCase();
  if (pattern.words?.some((word) => lower.includes(word))) return true;
  return pattern.codes?.some((code) => containsCode(lower, code)) ?? false;
}

export function failureMatches(failure: unknown, pattern: TextPattern): boolean {
  return matchesText(errorText(failure), pattern);
}
