// Tagged console entries: the tag is styled through "%c". Callers never pass
// the session token or a device code.
export interface TaggedLog {
  log: (...args: unknown[]) => void;
  error: (...args: unknown[]) => void;
}

const errorStyle = "color: #ef4444; font-weight: bold";

export function taggedLog(tag: string, colour: string): TaggedLog {
  const style = `color: ${colour}; font-weight: bold`;
  return {
    log: (...args) => {
      console.log(`%c${tag}`, style, ...args);
    },
    error: (...args) => {
      console.error(`%c${tag}`, errorStyle, ...args);
    },
  };
}
