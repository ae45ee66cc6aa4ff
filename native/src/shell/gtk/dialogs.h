#pragma once

#include <gtk/gtk.h>

#include "core/command.h"
#include "shell/platform.h"

namespace pellux::shell::gtk {

// The native dialogs, modal over `parent` (none for a dialog of its own). Each
// answers through its responder once the user has chosen, as Platform says.
void show_open_dialog(GtkWindow* parent, OpenDialogOptions options, Responder responder);
void show_save_dialog(GtkWindow* parent, SaveDialogOptions options, Responder responder);
void show_message_dialog(GtkWindow* parent, MessageDialogOptions options, Responder responder);

}  // namespace pellux::shell::gtk
