import { completionUnconfirmedText, uploadCancelledText } from "./upload-final-state";

// How a run ends other than by completing, as the driver tells them apart;
// the messages are the texts the user sees.

// Paused, cancelled, or overtaken by a later run of the same service.
export class RunStopped extends Error {
  constructor() {
    super(uploadCancelledText);
    this.name = "RunStopped";
  }
}

// A completion went for an upload the run cannot go on with: the platform may
// hold its video, so no new upload starts by itself.
export class CompletionUnconfirmed extends Error {
  constructor() {
    super(completionUnconfirmedText);
    this.name = "CompletionUnconfirmed";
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
