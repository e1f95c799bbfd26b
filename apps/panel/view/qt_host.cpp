#include "qt_host.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace tavoline::panel {

void QtHost::messageBox(const std::string& text) {
    inner_.messageBox(text);
    if (!parent_) return;
    if (onModal) onModal(true);
    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), QString::fromStdString(text),
                    QMessageBox::Ok, parent_);
    box.exec();
    if (onModal) onModal(false);
}

void QtHost::doEvents() {
    inner_.doEvents();
    QCoreApplication::processEvents();
}


}  // namespace tavoline::panel
