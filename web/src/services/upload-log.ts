import { taggedLog } from "./log";

export const { log: logUpload, error: logUploadError } = taggedLog("[UploadService]", "#f97316");
