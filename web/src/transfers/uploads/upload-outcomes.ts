import { fileModifiedText } from "./file-version";

// How a run ends other than by completing, as the driver tells them apart;
// the messages are the texts the user sees.

export const uploadCancelledText = "Upload cancelled";
export const completionUnconfirmedText =
  "Upload not confirmed: the platform may already have this video. Check the project before sending the file again.";

// The run's own ends, told by their type: their words are for the user, and a
// path or a host's reason inside them decides nothing.
export abstract class OwnRunEnd extends Error {
  // Whether a later run could do better by itself.
  abstract readonly restartable: boolean;
}

// Paused, cancelled, or overtaken by a later run of the same service.
export class RunStopped extends OwnRunEnd {
  readonly restartable = false;
  constructor() {
    super(uploadCancelledText);
    this.name = "RunStopped";
  }
}

// A completion went for an upload the run cannot go on with: the platform may
// hold its video, so no new upload starts by itself.
export class CompletionUnconfirmed extends OwnRunEnd {
  readonly restartable = false;
  constructor() {
    super(completionUnconfirmedText);
    this.name = "CompletionUnconfirmed";
  }
}

// The file is not as its upload needs it (gone, unreadable, another size), for
// the host's `reason`: the user must see to it.
export class FileValidationFailed extends OwnRunEnd {
  readonly restartable = false;
  constructor(readonly reason: string) {
    super(`File validation failed: ${reason}`);
    this.name = "FileValidationFailed";
  }
}

// The file was rewritten while its chunks were sent: its upload was given up,
// and a later run starts afresh with the file as it is then.
export class FileModified extends OwnRunEnd {
  readonly restartable = true;
  constructor() {
    super(fileModifiedText);
    this.name = "FileModified";
  }
}

// A chunked-upload call the platform refused, with the status it answered.
// Not named `status`: the retry rules would read a status of that name.
export class UploadApiRefusal extends Error {
  constructor(
    message: string,
    readonly answeredStatus: number,
  ) {
    super(message);
    this.name = "UploadApiRefusal";
  }
}
