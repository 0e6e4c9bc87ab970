// The export benchmark's host: Nubano's export task manager, with its progress dialog, in a
// process of its own, so that its memory and time can be read as a user's would be. It runs in a
// program folder whose Localcfg.ini names the platform URL and the CA file, and answers its own
// folder dialog with the folder it is given.
//
//   nubano_export_probe <folder for the exported files>
//   stdin:  "export <gateway path> <login token>"   one line per export
//           "fetch <URL> <login token>"            the same file with a bare QNetworkAccessManager
//                                                  (read buffer, blocks and chunked writes as
//                                                  Update's), the floor of Qt's network stack for
//                                                  comparison
//   stdout: "ready" once idle; per export "done <seconds> <file bytes>" or "failed <code> <text>"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSocketNotifier>
#include <cstdio>
#include <memory>
#include <unistd.h>

#include "CommonExportManager/CCommonExportNetworkRequest.h"
#include "CommonExportManager/CCommonExportTaskManager.h"
#include "folder_answer.h"
#include "main/Startup.h"

namespace {

const qint64 kBlockBytes = 1024 * 1024;

// The bare download: the network layer's reply drained into the file in fixed chunks, once a
// block is waiting.
void fetch(QNetworkAccessManager* nam, const QString& url, const QString& token, const QString& path) {
  QNetworkRequest request{QUrl(url)};
  request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
  request.setRawHeader("Accept-Encoding", "identity");
  auto* file = new QFile(path);
  file->open(QIODevice::WriteOnly | QIODevice::Truncate);
  QNetworkReply* reply = nam->get(request);
  reply->setReadBufferSize(8 * 1024 * 1024);
  auto* clock = new QElapsedTimer;
  clock->start();
  auto chunk = std::make_shared<QByteArray>(256 * 1024, Qt::Uninitialized);
  QObject::connect(reply, &QIODevice::readyRead, [reply, file, chunk] {
    if (reply->bytesAvailable() < kBlockBytes) return;
    for (qint64 n; (n = reply->read(chunk->data(), chunk->size())) > 0;) file->write(chunk->constData(), n);
  });
  QObject::connect(reply, &QNetworkReply::finished, [reply, file, clock] {
    file->write(reply->readAll());
    file->close();
    if (reply->error() == QNetworkReply::NoError) {
      printf("done %.6f %lld\n", clock->nsecsElapsed() / 1e9, static_cast<long long>(QFileInfo(*file).size()));
    } else {
      printf("failed %d %s\n", int(reply->error()), qPrintable(reply->errorString()));
    }
    fflush(stdout);
    reply->deleteLater();
    delete file;
    delete clock;
  });
}

}  // namespace

int main(int argc, char** argv) {
  useLeanThreadEventLoops();  // as Nubano starts
  QApplication app(argc, argv);
  if (argc < 2) {
    fprintf(stderr, "usage: nubano_export_probe <folder>\n");
    return 2;
  }
  CCommonExportTaskManager manager;
  PagesTest::FolderAnswer answer(QString::fromLocal8Bit(argv[1]));
  CCommonExportNetworkRequest* request = manager.exportRequest();
  QNetworkAccessManager nam;
  QElapsedTimer clock;
  QObject::connect(request, &CCommonExportNetworkRequest::sgnExportFinished, [&] {
    printf("done %.6f %lld\n", clock.nsecsElapsed() / 1e9, static_cast<long long>(QFileInfo(request->targetFilePath()).size()));
    fflush(stdout);
  });
  const auto failed = [](int code, QString text) {
    printf("failed %d %s\n", code, qPrintable(text));
    fflush(stdout);
  };
  QObject::connect(request, &CCommonExportNetworkRequest::sgnNetworkError, failed);
  QObject::connect(request, &CCommonExportNetworkRequest::sgnExportError, failed);

  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char line[4096];
    const ssize_t n = read(STDIN_FILENO, line, sizeof line - 1);
    if (n <= 0) {
      app.quit();
      return;
    }
    line[n] = '\0';
    const QStringList words = QString::fromLocal8Bit(line).trimmed().split(' ');
    if (words.size() != 3) return;
    if (words[0] == "fetch") {
      fetch(&nam, words[1], words[2], QString::fromLocal8Bit(argv[1]) + "/fetched.bin");
      return;
    }
    if (words[0] != "export") return;
    ExportFileParams order;
    order.requestUrl = words[1];
    manager.setToken(words[2]);
    // The clock starts as the request goes out: exportFile returns right after sending it.
    manager.exportFile(order);
    clock.start();
  });
  printf("ready\n");
  fflush(stdout);
  return app.exec();
}
