// The shell's command call: a command name and its argument object, answering
// the command's JSON result or rejecting with the command's bare error text.
export type Invoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;

// The page's fetch, injectable so that tests can talk to a local platform.
export type Fetch = (input: string, init?: RequestInit) => Promise<Response>;
