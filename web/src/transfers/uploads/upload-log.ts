import { taggedLog } from "../../lib/log";

export const { log: logUpload, error: logUploadError } = taggedLog("[UploadService]", "#f97316");
