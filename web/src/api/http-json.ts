// Reading an API answer: the body text is read while the request can still be
// aborted, then parsed on its own so that a body that is not JSON is a value
// the caller judges.
export interface JsonAnswer {
  status: number;
  statusText: string;
  ok: boolean;
  json?: unknown;
  jsonFailure?: unknown;
}

export async function readJsonAnswer(response: Response): Promise<JsonAnswer> {
  const text = await response.text();
  const head = { status: response.status, statusText: response.statusText, ok: response.ok };
  try {
    return { ...head, json: JSON.parse(text) as unknown };
  } catch (failure) {
    return { ...head, jsonFailure: failure };
  }
}

// The body as JSON, or the JSON reader's failure.
export function strictJson(answer: JsonAnswer): unknown {
  if (answer.jsonFailure !== undefined) throw answer.jsonFailure;
  return answer.json;
}

// The body as JSON, or an empty object when it is not JSON.
export function lenientJson(answer: JsonAnswer): unknown {
  return answer.jsonFailure !== undefined ? {} : answer.json;
}

export function fieldOf(value: unknown, key: string): unknown {
  return typeof value === "object" && value !== null ? (value as Record<string, unknown>)[key] : undefined;
}

// A failure text of the envelope: a non-empty text under the key.
export function textField(value: unknown, key: string): string | undefined {
  const field = fieldOf(value, key);
  return typeof field === "string" && field !== "" ? field : undefined;
}

// The payload under `data` when set, else the bare body.
export function payloadOf(body: unknown): unknown {
  const data = fieldOf(body, "data");
  return data !== undefined && data !== null ? data : body;
}
