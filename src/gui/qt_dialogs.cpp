#include "gui/qt_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QString>

namespace {

const QString box_title = QStringLiteral("Quelm Client");

}  // namespace

std::string QtDialogs::choose_folder(const std::string& title, const std::string& start) {
    const QString folder =
        QFileDialog::getExistingDirectory(owner_, QString::fromStdString(title),
                                          QString::fromStdString(start), QFileDialog::ShowDirsOnly);
    return folder.isEmpty() ? std::string() : QDir::toNativeSeparators(folder).toStdString();
}

bool QtDialogs::ask_yes_no(const std::string& text) {
    return QMessageBox::question(owner_, box_title, QString::fromStdString(text),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void QtDialogs::show_error(const std::string& text) {
    QMessageBox::critical(owner_, box_title, QString::fromStdString(text));
}
