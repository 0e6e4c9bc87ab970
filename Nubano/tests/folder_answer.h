#pragma once
// Answers the folder dialogs of the program as their user would (the tests and the export
// benchmark's host use it): a QFileDialog that comes up modal gets the folder chosen, or is
// cancelled when the folder is empty.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QObject>
#include <QString>
#include <QTimer>

namespace PagesTest {

// Watches for folder dialogs while it lives; counts those it answered.
class FolderAnswer : public QObject {
 public:
  explicit FolderAnswer(QString folder) : m_folder(std::move(folder)) {
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &FolderAnswer::look);
    m_timer.start();
  }
  void setFolder(const QString& folder) { m_folder = folder; }
  int answered = 0;
  QString title;
  QString startFolder;

 private:
  void look() {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    ++answered;
    title = dialog->windowTitle();
    startFolder = dialog->directory().absolutePath();
    if (m_folder.isEmpty()) {
      dialog->reject();
      return;
    }
    dialog->setDirectory(m_folder);
    static_cast<QDialog*>(dialog)->accept();  // as its Choose button does
  }
  QString m_folder;
  QTimer m_timer;
};

}  // namespace PagesTest
