#pragma once
// The page's file inputs (<input type=file>) go through the native open dialog, so a dialog script
// answers them as it answers every other dialog.
#include <QString>
#include <QStringList>
#include <QWebEnginePage>

namespace wrenfold {

class NativeDialogs;

/**
 * Open-dialog options (see native_dialogs.hpp) for an input's accept list: extensions such as
 * ".zip" and MIME types such as "application/zip" become one filter of file patterns; an empty
 * list, or one of which nothing is known, offers every file.
 */
QString file_chooser_options(const QStringList& accepted);

/**
 * One file for a file input, or none when the player cancelled. Qt calls a page's chooseFiles
 * from a zero-timer outside any web engine task, so waiting here in a local event loop for the
 * window-modal dialog lets the engine go on: other bridge calls and events are served meanwhile.
 * Folder and save choosers are not offered to the page and get nothing.
 */
QStringList choose_files(NativeDialogs& dialogs, QWebEnginePage::FileSelectionMode mode, const QStringList& accepted);

}  // namespace wrenfold
