import { useRef, useState, type FormEvent } from "react";
import { cn } from "../../lib/cn";

export interface TokenLoginProps {
  // Answers the text to show, or null once signed in or when the answer was
  // dropped; `stillAsked` tells whether the field still holds the text sent.
  login: (input: string, stillAsked: () => boolean) => Promise<string | null>;
}

export function TokenLogin({ login }: TokenLoginProps) {
  const [input, setInput] = useState("");
  const [error, setError] = useState<string | null>(null);
  // What the field holds now, for answers that arrive after the user typed on.
  const fieldText = useRef(input);

  // The button stays usable while a check runs: a second press checks again.
  // An answer for text no longer in the field is dropped.
  async function submit(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    const sent = input;
    const stillAsked = () => fieldText.current === sent;
    setError(null);
    const answer = await login(sent, stillAsked);
    if (stillAsked()) setError(answer);
  }

  return (
    <form
      className="flex flex-col gap-2"
      onSubmit={(event) => {
        void submit(event);
      }}
    >
      <input
        type="password"
        aria-label="API token"
        autoComplete="off"
        spellCheck={false}
        placeholder="Paste your API token here"
        value={input}
        onChange={(event) => {
          fieldText.current = event.target.value;
          setInput(event.target.value);
          setError(null);
        }}
        className={cn(
          "h-10 w-full rounded-md border border-input bg-background px-3 font-mono text-sm text-foreground",
          "placeholder:text-muted-foreground focus:outline-none focus:ring-2 focus:ring-ring",
          error !== null && "border-destructive",
        )}
      />
      {error !== null && (
        <p role="alert" className="text-xs text-destructive">
          {error}
        </p>
      )}
      <button
        type="submit"
        className={cn(
          "h-10 w-full rounded-md bg-orange-500 text-sm font-medium text-white transition-colors hover:bg-orange-600",
        )}
      >
        Sign in with Token
      </button>
    </form>
  );
}
