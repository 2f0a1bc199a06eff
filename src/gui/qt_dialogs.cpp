/*
 * Implements Dialogs with Qt modal dialogs parented to the window: a folder chooser, and message
 * boxes built by show_box with one title, plain text, optional details and a focus ring.
 */
#include "gui/qt_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QString>

#include "gui/focus_ring.h"

namespace {

const QString box_title = QStringLiteral("Quelm Client");

QMessageBox::StandardButton show_box(QWidget* owner, QMessageBox::Icon icon,
                                     const std::string& text, QMessageBox::StandardButtons buttons,
                                     const std::string& details = {}) {
    QMessageBox box(icon, box_title, QString::fromStdString(text), buttons, owner);
    // Texts carry folder names and answers of the service: they are never read as markup.
    box.setTextFormat(Qt::PlainText);
    if (!details.empty()) {
        box.setDetailedText(QString::fromStdString(details));
    }
    new FocusRing(&box);
    // exec blocks in the box's own event loop and returns the standard button chosen; ask_yes_no
    // treats anything but Yes as no.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

std::string QtDialogs::choose_folder(const std::string& title, const std::string& start) {
    const QString folder =
        QFileDialog::getExistingDirectory(owner_, QString::fromStdString(title),
                                          QString::fromStdString(start), QFileDialog::ShowDirsOnly);
    // A cancelled chooser gives an empty string; a chosen folder comes back with the platform's
    // separators, such as backslashes on Windows.
    return folder.isEmpty() ? std::string() : QDir::toNativeSeparators(folder).toStdString();
}

bool QtDialogs::ask_yes_no(const std::string& text) {
    return show_box(owner_, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

void QtDialogs::show_error(const std::string& text) {
    show_box(owner_, QMessageBox::Critical, text, QMessageBox::Ok);
}

void QtDialogs::show_error_details(const std::string& text, const std::string& details) {
    show_box(owner_, QMessageBox::Critical, text, QMessageBox::Ok, details);
}
