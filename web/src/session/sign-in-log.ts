import { taggedLog } from "../lib/log";

export const signInLog = taggedLog("[SignIn]", "#f97316");

// The JSON reader quotes the text it could not read, and a malformed answer of
// the token endpoint can hold a token or a device code: such failures are
// logged by their kind only.
export function loggableFailure(failure: unknown): unknown {
  return failure instanceof SyntaxError ? "the answer is not JSON" : failure;
}
