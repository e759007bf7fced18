/*
 * Runs a single save chooser for naming a recording's movie and passes the chosen path to a
 * callback. showRecordDialog builds the chooser and attaches a Pending record that the dialog
 * owns. onResponse turns an accepted name into the movie's path, and when that file exists,
 * askToReplace opens a modal question whose answer goes to onQuestionResponse. Every route ends in
 * finish, which destroys the chooser (freeing Pending) and calls the callback only for a non-empty
 * path. The two globals track the open chooser and question, so a second request brings them
 * forward and tests can reach them.
 */
#include "window/RecordDialog.h"

#include <gtk/gtk.h>

#include "window/ZelWindowRecorder.h"

namespace zel::window {

namespace {

// Set while the chooser exists and cleared by its destroy handler, so at most one record dialog is
// open at a time.
GtkWidget *gOpenDialog = nullptr;
// Set while the replace question exists; onResponse reads it to tell that a question is still
// waiting for an answer.
GtkWidget *gOpenQuestion = nullptr;

// Per-dialog state, allocated in showRecordDialog and deleted through the dialog's object data
// when the chooser is destroyed.
struct Pending {
    std::function<void(const std::string &path)> onChosen;
    std::string replacing;  // the existing movie the open question is about
};

// The label GTK's save chooser gives its name entry ("Name:" in English): the
// one whose mnemonic widget is the entry holding the current name, so it is
// found whatever the language. Ours reads "Record To:".
GtkWidget *findNameEntryLabel(GtkWidget *widget, const char *currentName)
{
    if (GTK_IS_LABEL(widget)) {
        GtkWidget *target = gtk_label_get_mnemonic_widget(GTK_LABEL(widget));
        if (target && GTK_IS_ENTRY(target) && g_strcmp0(gtk_entry_get_text(GTK_ENTRY(target)), currentName) == 0)
            return widget;
    }
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    // Depth-first search over a fresh copy of the children list, freed below; the loop stops at
    // the first match.
    GList *children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget *found = nullptr;
    for (GList *child = children; child && !found; child = child->next)
        found = findNameEntryLabel(GTK_WIDGET(child->data), currentName);
    g_list_free(children);
    return found;
}

void finish(GtkDialog *dialog, Pending *pending, const std::string &path)
{
    // Moved out first because destroying the dialog deletes pending; for the same reason `path`
    // must not refer into pending, so callers pass a local string.
    auto onChosen = std::move(pending->onChosen);
    gtk_widget_destroy(GTK_WIDGET(dialog));  // frees `pending`
    if (!path.empty() && onChosen)
        onChosen(path);
}

void onQuestionResponse(GtkDialog *question, gint response, gpointer data)
{
    auto *dialog = static_cast<GtkDialog *>(data);
    auto *pending = static_cast<Pending *>(g_object_get_data(G_OBJECT(dialog), "zel-record-pending"));
    // Copied out before anything is destroyed, since finish may free pending.
    std::string path = std::move(pending->replacing);
    gtk_widget_destroy(GTK_WIDGET(question));
    // Not replaced: the chooser stays open for another name.
    if (response == GTK_RESPONSE_ACCEPT)
        finish(dialog, pending, path);
}

// The movie exists already: recording starts only once the user agrees to
// replace it. The question is about the final name, ".mov" included.
void askToReplace(GtkDialog *dialog, Pending *pending, const std::string &path)
{
    // Kept in pending so the answer, which arrives later in onQuestionResponse, knows which path
    // to pass on.
    pending->replacing = path;
    gchar *name = g_path_get_basename(path.c_str());
    gchar *folder = g_path_get_dirname(path.c_str());
    gchar *folderName = g_path_get_basename(folder);
    // Modal and transient on the chooser, and destroyed with it if the chooser closes first.
    GtkWidget *question = gtk_message_dialog_new(GTK_WINDOW(dialog),
                                                 GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                                 GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                                 "\u201c%s\u201d already exists. Do you want to replace it?", name);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(question),
                                             "A file with the same name already exists in \u201c%s\u201d. "
                                             "Replacing it will overwrite its current contents.",
                                             folderName);
    g_free(folderName);
    g_free(folder);
    g_free(name);
    gtk_dialog_add_buttons(GTK_DIALOG(question), "_Cancel", GTK_RESPONSE_CANCEL, "_Replace", GTK_RESPONSE_ACCEPT,
                           nullptr);
    // Enter picks Cancel, so replacing a movie takes a deliberate choice.
    gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_CANCEL);
    g_signal_connect(question, "response", G_CALLBACK(onQuestionResponse), dialog);
    gOpenQuestion = question;
    g_signal_connect(question, "destroy", G_CALLBACK(+[](GtkWidget *, gpointer) { gOpenQuestion = nullptr; }),
                     nullptr);
    gtk_widget_show(question);
}

void onResponse(GtkDialog *dialog, gint response, gpointer data)
{
    auto *pending = static_cast<Pending *>(data);
    // A response while the question is open: another accept is left for the question to answer,
    // while cancel or closing the chooser drops the question and ends without a path.
    if (gOpenQuestion) {
        if (response == GTK_RESPONSE_ACCEPT)
            return;  // the question answers that
        gtk_widget_destroy(gOpenQuestion);
    }
    std::string path;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar *file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            path = movieFileName(file);
            g_free(file);
        }
        // GTK's own overwrite check sees the name before ".mov" is added, so
        // the check is ours, on the name the movie is written to.
        if (!path.empty() && g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
            askToReplace(dialog, pending, path);
            return;
        }
    }
    // Cancel, close, or an accept with no filename all arrive here with an empty path, so the
    // chooser closes and onChosen is not called.
    finish(dialog, pending, path);
}

}  // namespace

void showRecordDialog(GtkWindow *parent, std::function<void(const std::string &path)> onChosen)
{
    // Only one dialog at a time: a second call brings forward the question if it is open,
    // otherwise the chooser, and the new onChosen is dropped.
    if (gOpenDialog) {
        gtk_window_present(GTK_WINDOW(gOpenQuestion ? gOpenQuestion : gOpenDialog));
        return;
    }
    GtkWidget *dialog = gtk_file_chooser_dialog_new("Record Movie", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, "Start Recording", GTK_RESPONSE_ACCEPT,
                                                    nullptr);
    GtkFileChooser *chooser = GTK_FILE_CHOOSER(dialog);
    // Turned off because onResponse checks the final name itself.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
    static const char kFirstName[] = "Untitled.mov";
    gtk_file_chooser_set_current_name(chooser, kFirstName);
    GtkFileFilter *movies = gtk_file_filter_new();
    gtk_file_filter_set_name(movies, "QuickTime movies (.mov)");
    gtk_file_filter_add_pattern(movies, "*.mov");
    gtk_file_filter_add_pattern(movies, "*.MOV");
    gtk_file_chooser_add_filter(chooser, movies);
    // Must come after set_current_name, since the label is found through the entry that holds
    // kFirstName.
    if (GtkWidget *label = findNameEntryLabel(dialog, kFirstName))
        gtk_label_set_text_with_mnemonic(GTK_LABEL(label), "Record _To:");
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);

    // Owned by the dialog through its object data: destroying the dialog deletes it, so no code
    // path frees it by hand.
    auto *pending = new Pending{std::move(onChosen), {}};
    g_object_set_data_full(G_OBJECT(dialog), "zel-record-pending", pending,
                           [](gpointer data) { delete static_cast<Pending *>(data); });
    g_signal_connect(dialog, "response", G_CALLBACK(onResponse), pending);
    gOpenDialog = dialog;
    g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget *, gpointer) { gOpenDialog = nullptr; }), nullptr);
    gtk_widget_show(dialog);
}

GtkWidget *openRecordDialog() { return gOpenDialog; }

GtkWidget *openReplaceQuestion() { return gOpenQuestion; }

}  // namespace zel::window
