#include "window/RecordDialog.h"

#include <gtk/gtk.h>

#include "window/ZelWindowRecorder.h"

namespace zel::window {

namespace {

GtkWidget *gOpenDialog = nullptr;

struct Pending {
    std::function<void(const std::string &path)> onChosen;
};

// GTK's save chooser labels its name field "Name:"; ours reads "Record To:".
bool relabelNameField(GtkWidget *widget)
{
    if (GTK_IS_LABEL(widget) && g_strcmp0(gtk_label_get_text(GTK_LABEL(widget)), "Name:") == 0) {
        gtk_label_set_text_with_mnemonic(GTK_LABEL(widget), "Record _To:");
        return true;
    }
    if (!GTK_IS_CONTAINER(widget))
        return false;
    GList *children = gtk_container_get_children(GTK_CONTAINER(widget));
    bool found = false;
    for (GList *child = children; child && !found; child = child->next)
        found = relabelNameField(GTK_WIDGET(child->data));
    g_list_free(children);
    return found;
}

void onResponse(GtkDialog *dialog, gint response, gpointer data)
{
    auto *pending = static_cast<Pending *>(data);
    std::string path;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar *file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            path = movieFileName(file);
            g_free(file);
        }
    }
    auto onChosen = std::move(pending->onChosen);
    gtk_widget_destroy(GTK_WIDGET(dialog));  // frees `pending`
    if (!path.empty() && onChosen)
        onChosen(path);
}

}  // namespace

void showRecordDialog(GtkWindow *parent, std::function<void(const std::string &path)> onChosen)
{
    if (gOpenDialog) {
        gtk_window_present(GTK_WINDOW(gOpenDialog));
        return;
    }
    GtkWidget *dialog = gtk_file_chooser_dialog_new("Record Movie", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, "Start Recording", GTK_RESPONSE_ACCEPT,
                                                    nullptr);
    GtkFileChooser *chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, "Untitled.mov");
    GtkFileFilter *movies = gtk_file_filter_new();
    gtk_file_filter_set_name(movies, "QuickTime movies (.mov)");
    gtk_file_filter_add_pattern(movies, "*.mov");
    gtk_file_filter_add_pattern(movies, "*.MOV");
    gtk_file_chooser_add_filter(chooser, movies);
    relabelNameField(dialog);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);

    auto *pending = new Pending{std::move(onChosen)};
    g_object_set_data_full(G_OBJECT(dialog), "zel-record-pending", pending,
                           [](gpointer data) { delete static_cast<Pending *>(data); });
    g_signal_connect(dialog, "response", G_CALLBACK(onResponse), pending);
    gOpenDialog = dialog;
    g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget *, gpointer) { gOpenDialog = nullptr; }), nullptr);
    gtk_widget_show(dialog);
}

GtkWidget *openRecordDialog() { return gOpenDialog; }

}  // namespace zel::window
