#pragma once
// The save dialog that starts a window's recording: "Record Movie", with the
// name field labelled "Record To:", the confirming button "Start Recording"
// and QuickTime movies listed; ".mov" is added to a name without it, and a
// movie that exists under the final name is replaced only once the user
// agrees.
#include <functional>
#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace zel::window {

// Main thread. Shows the dialog, modal on `parent`, and returns at once;
// `onChosen` runs on the main thread with the movie's path if the user
// confirms. The dialog closes with its parent.
void showRecordDialog(GtkWindow *parent, std::function<void(const std::string &path)> onChosen);
// The record dialog open now, or null (main thread; for tests).
GtkWidget *openRecordDialog();
// The question whether to replace an existing movie (its buttons answer with
// GTK_RESPONSE_CANCEL and GTK_RESPONSE_ACCEPT), or null (main thread; for tests).
GtkWidget *openReplaceQuestion();

}  // namespace zel::window
