// The request log that tests read through the control API. Bounded, so a
// long demo session does not grow without end.

const MAX_ENTRIES = 5000;

export class RequestLog {
  constructor() {
    this.entries = [];
    this.nextSeq = 1;
  }

  start(fields) {
    const entry = { seq: this.nextSeq++, time: Date.now(), ...fields, status: null, outcome: 'open' };
    this.entries.push(entry);
    if (this.entries.length > MAX_ENTRIES) this.entries.splice(0, this.entries.length - MAX_ENTRIES);
    return entry;
  }

  // Control calls are not part of what a test inspects; dropping them keeps
  // polling from pushing real entries out.
  drop(entry) {
    const at = this.entries.lastIndexOf(entry);
    if (at >= 0) this.entries.splice(at, 1);
  }

  since(seq = 0) {
    return this.entries.filter((e) => e.seq > seq);
  }

  clear() {
    this.entries = [];
  }
}
