import { errorText } from "../../../lib/failure-text";
import { showErrorToast } from "../../../lib/toast";
import type { OpenDialogOptions } from "../../../shell/dialog";
import type { DialogPort } from "./ports";

// The shell's file or folder dialog. One that cannot be opened is shown to the
// user and logged, and counts as nothing chosen.
export async function pickFromFileDialog(
  dialog: DialogPort,
  options: OpenDialogOptions,
): Promise<string | string[] | null> {
  try {
    return await dialog.open(options);
  } catch (failure) {
    console.error("Could not open the dialog:", failure);
    showErrorToast(`Could not open the dialog: ${errorText(failure) || String(failure)}`);
    return null;
  }
}
