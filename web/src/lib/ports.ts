// The page's fetch, injectable so that tests can talk to a local platform.
export type Fetch = (input: string, init?: RequestInit) => Promise<Response>;
