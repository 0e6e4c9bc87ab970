// The export task manager with its progress dialog, driven as the page and the user drive them:
// a "CommonExportFile" call, the real folder dialog answered, the dialog's buttons clicked, the
// folder opened through the desktop, and the page's own data saved with its notification.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include "CommonExportManager/CCommonExportNetworkRequest.h"
#include "CommonExportManager/CCommonExportTaskManager.h"
#include "CommonExportManager/QCommonExportDlg.h"
#include "kxgui/KxMessageBox.h"
#include "kxgui/KxTesting.h"
#include "nbservice/Exports.h"
#include "pages_support.h"
#include "window_fake_manager.h"
#include "window_notifier.h"

using namespace PagesTest;
using WindowTest::gateway;

namespace {

Web::CommonExportFileMsg exportCall(int type, const QString& url, const QString& method = "GET") {
  auto m = WindowTest::message<Web::CommonExportFileMsg>("CommonExportFile");
  m.exportType = type;
  m.requestUrl = url;
  m.requestType = method;
  return m;
}

class ExportManager : public ::testing::Test {
 protected:
  void SetUp() override {
    gateway().reset();
    m_token = logIn();
    m_manager.setWebViewManager(&m_page);
    KXGUI::Testing::setMessageBoxResponder([this](const QString& title, const QString& text, int buttons) {
      m_boxes << title + "|" + text;
      EXPECT_EQ(buttons, KXGUI::KxMessageBox::Ok | KXGUI::KxMessageBox::Esc);
      return m_boxAnswer;
    });
  }
  void TearDown() override {
    KXGUI::Testing::setMessageBoxResponder({});
    m_manager.exportDialog()->hide();
  }
  // The page's call, as the bridge hands it over.
  void call(Web::CommonExportFileMsg m) { m_page.deliver(&m); }

  QCommonExportDlg* dialog() const { return m_manager.exportDialog(); }
  template <class W = QWidget>
  W* part(const char* name) const {
    return dialog()->findChild<W*>(QString::fromLatin1(name));
  }
  // The dialog's state as its user sees it.
  QString state() const {
    QStringList shown;
    for (const char* n : {"btnCancal", "widgetExportProgress", "widgetExportFinished", "widgetExportFailed"})
      if (!part(n)->isHidden()) shown << n;
    return part<QLabel>("exportLabel")->text() + " [" + shown.join(",") + "]";
  }
  QStringList files(const QString& dir) const { return QDir(dir).entryList(QDir::Files); }

  WindowTest::FakeWebViewManager m_page;
  CCommonExportTaskManager m_manager;
  QString m_token;
  QStringList m_boxes;
  int m_boxAnswer = KXGUI::KxMessageBox::Ok;
};

// A file of the gateway that stops after so many bytes (-1: whole).
nbservice::ExportFile gatewayFile(const char* path, qint64 size, const char* name, qint64 stallAfter) {
  nbservice::ExportFile f;
  f.path = path;
  f.size = size;
  f.name = name;
  f.stallAfterBytes = stallAfter;
  return f;
}

const char kRunning[] = "exporting, please waite a faw minus [btnCancal,widgetExportProgress]";
const char kFinished[] = "export finished [widgetExportProgress,widgetExportFinished]";
const char kFailed[] = "export error [widgetExportFailed]";

}  // namespace

TEST_F(ExportManager, RegistersForItsCallAndForgetsItWhenDeleted) {
  WindowTest::FakeWebViewManager own;
  auto* other = new CCommonExportTaskManager;
  other->setWebViewManager(nullptr);
  other->setWebViewManager(&own);
  EXPECT_EQ(own.methodsOf(other), QStringList({"CommonExportFile"}));
  EXPECT_FALSE(other->isVisible());
  delete other;
  EXPECT_TRUE(own.registry.isEmpty());
}

TEST_F(ExportManager, DownloadRunsThroughTheDialogIntoTheChosenFolder) {
  QTemporaryDir dir;
  // First the running state, with a progress.
  nbservice::ExportFile f = gatewayFile("/gateway/export/report", 3 << 20, "report.xlsx", 1 << 20);
  gateway().setExport(f);
  FolderAnswer answer(dir.path());
  call(exportCall(0, "/gateway/export/report"));
  EXPECT_EQ(answer.answered, 1);
  EXPECT_EQ(answer.title, "Please select the path");
  EXPECT_EQ(QDir(answer.startFolder), QDir(QCoreApplication::applicationDirPath()));
  ASSERT_TRUE(dialog()->isVisible());
  EXPECT_TRUE(dialog()->isModal());
  EXPECT_EQ(dialog()->size(), QSize(500, 304));
  EXPECT_EQ(dialog()->windowTitle(), "export");
  EXPECT_EQ(state(), kRunning);
  EXPECT_EQ(part<QProgressBar>("progressBar")->maximum(), 0);  // busy until a progress comes
  ASSERT_TRUE(waitUntil([&] { return part<QProgressBar>("progressBar")->value() == 33; }));
  EXPECT_EQ(part<QLabel>("progressLabel")->text(), "33%");
  EXPECT_EQ(m_manager.exportRequest()->targetFilePath(), dir.filePath("report.xlsx"));

  // The same file again, whole this time: the dialog starts over and ends finished.
  f.stallAfterBytes = -1;
  gateway().setExport(f);
  call(exportCall(0, "/gateway/export/report"));
  EXPECT_EQ(state(), kRunning);
  ASSERT_TRUE(waitUntil([&] { return dialog()->isFinished(); }));
  EXPECT_EQ(state(), kFinished);
  EXPECT_EQ(part<QLabel>("progressLabel")->text(), "100%");
  EXPECT_EQ(files(dir.path()), QStringList({"report.xlsx"}));  // the stalled one went
  EXPECT_EQ(gateway().requests().last().header("Authorization"), "Bearer " + m_token.toUtf8());

  // Open folder: the folder, never the file.
  UrlCatcher desktop({"file"});
  part<QPushButton>("btnOpenFolder")->click();
  ASSERT_EQ(desktop.urls.size(), 1);
  EXPECT_EQ(desktop.urls[0], QUrl::fromLocalFile(dir.path()));
  part<QPushButton>("btnFinished")->click();
  EXPECT_FALSE(dialog()->isVisible());
}

TEST_F(ExportManager, ClosingWhileRunningAsksAndACancelLeavesNoFile) {
  QTemporaryDir dir;
  gateway().setExport(gatewayFile("/gateway/export/slow", 2 << 20, "slow.bin", 512 * 1024));
  FolderAnswer answer(dir.path());
  call(exportCall(0, "/gateway/export/slow"));
  ASSERT_TRUE(waitUntil([&] { return files(dir.path()) == QStringList({"slow.bin"}); }));

  m_boxAnswer = KXGUI::KxMessageBox::Esc;  // "no": the export goes on
  dialog()->GetCloseButton()->click();
  EXPECT_EQ(m_boxes, QStringList({"Notice|are you sure to exit export?"}));
  EXPECT_EQ(state(), kRunning);
  EXPECT_TRUE(m_manager.exportRequest()->isRunning());

  m_boxAnswer = KXGUI::KxMessageBox::Ok;
  part<QPushButton>("btnCancal")->click();
  EXPECT_EQ(m_boxes.size(), 2);
  EXPECT_EQ(state(), kFailed);
  EXPECT_TRUE(dialog()->isVisible());  // the dialog stays, in its error state
  EXPECT_TRUE(files(dir.path()).isEmpty());
  // Now the close button closes at once.
  dialog()->GetCloseButton()->click();
  EXPECT_EQ(m_boxes.size(), 2);
  EXPECT_FALSE(dialog()->isVisible());
}

TEST_F(ExportManager, ReExportRepeatsTheOrderWithItsFolderAndToken) {
  QTemporaryDir dir;
  nbservice::HttpReply down;
  down.status = 503;
  down.body = "busy";
  gateway().script({"POST", "/gateway/export/alarmRecords", down, 1});
  FolderAnswer answer(dir.path());
  auto m = exportCall(0, "/gateway/export/alarmRecords", "POST");
  m.requestParams = R"({"day":"2026-12-18"})";
  call(m);
  ASSERT_TRUE(waitUntil([&] { return dialog()->isFinished(); }));
  EXPECT_EQ(state(), kFailed);
  EXPECT_TRUE(files(dir.path()).isEmpty());

  // The login record changes meanwhile: the order keeps the token it was made with.
  ConfigInfo::LoginInfo_t later = ConfigInfo::CBaseInfo::getInstance()->getLoginInfo();
  later.token = "a-later-token";
  ConfigInfo::CBaseInfo::getInstance()->setLoginInfo(later);
  gateway().clearRequests();
  answer.setFolder(QString());  // a second folder question would be cancelled
  part<QPushButton>("btnReExport")->click();
  EXPECT_EQ(state(), kRunning);
  ASSERT_TRUE(waitUntil([&] { return dialog()->isFinished(); }));
  EXPECT_EQ(state(), kFinished);
  EXPECT_EQ(answer.answered, 1);
  ASSERT_EQ(gateway().requests().size(), 1);
  const nbservice::HttpRequest again = gateway().requests().first();
  EXPECT_EQ(again.method, "POST");
  EXPECT_EQ(again.path, "/gateway/export/alarmRecords");
  EXPECT_EQ(again.body, m.requestParams.toUtf8());
  EXPECT_EQ(again.header("Authorization"), "Bearer " + m_token.toUtf8());
  EXPECT_EQ(files(dir.path()), QStringList({"alarm-records.csv"}));
}

TEST_F(ExportManager, OrdersThatCannotRunEndInTheErrorStateOrNothing) {
  QTemporaryDir dir;
  FolderAnswer answer(dir.path());
  // An unknown method shows the error, never a dialog that waits for ever.
  call(exportCall(0, "/gateway/export/alarmRecords", ""));
  EXPECT_EQ(state(), kFailed);
  call(exportCall(0, "@evil.invalid/x"));
  EXPECT_EQ(state(), kFailed);
  dialog()->hide();
  // Export type 1 is kept and nothing more happens: no folder question, no dialog.
  gateway().clearRequests();
  call(exportCall(1, "/gateway/export/alarmRecords"));
  EXPECT_EQ(answer.answered, 2);
  EXPECT_FALSE(dialog()->isVisible());
  // A cancelled folder question: nothing at all.
  answer.setFolder(QString());
  call(exportCall(0, "/gateway/export/alarmRecords"));
  EXPECT_EQ(answer.answered, 3);
  EXPECT_FALSE(dialog()->isVisible());
  nbtest::spin(100);
  EXPECT_TRUE(gateway().requests().isEmpty());
}

TEST_F(ExportManager, PageDataIsSavedUnderAFreeNameAndNotified) {
  WindowTest::NotifierProcess notifier(QDir(WindowTest::programFolder()).filePath("notify-export.log"), false);
  ASSERT_TRUE(notifier.waitListening());
  QTemporaryDir dir;
  FolderAnswer answer(dir.path());
  const QByteArray picture("\x89PNG\r\n\x1a\n-picture-", 17);
  auto qr = exportCall(2, "");
  qr.name = "qr.png";
  qr.isBase64 = true;
  qr.requestParams = QString::fromLatin1(picture.toBase64());
  call(qr);
  call(qr);
  auto text = exportCall(2, "");
  text.name = "codes";
  text.requestParams = "ABC-123";
  call(text);
  EXPECT_FALSE(dialog()->isVisible());
  QFile first(dir.filePath("qr.png")), second(dir.filePath("qr(1).png")), plain(dir.filePath("codes"));
  ASSERT_TRUE(first.open(QIODevice::ReadOnly) && second.open(QIODevice::ReadOnly) && plain.open(QIODevice::ReadOnly));
  EXPECT_EQ(first.readAll(), picture);
  EXPECT_EQ(second.readAll(), picture);
  EXPECT_EQ(plain.readAll(), "ABC-123");
  // Refused: a name with a path in it, and text that is no Base64.
  auto escape = qr;
  escape.name = "../qr.png";
  call(escape);
  auto broken = qr;
  broken.requestParams = "*** not base64 ***";
  call(broken);
  EXPECT_EQ(files(dir.path()).size(), 3);
  EXPECT_FALSE(QFile::exists(QDir(dir.path()).absoluteFilePath("../qr.png")));

  KXGUI::Testing::flushMessageNotify(3000);
  ASSERT_TRUE(WindowTest::waitFor([&] { return notifier.logged("picture").size() == 3 && notifier.logged("text").size() == 2; }));
  const QList<QJsonObject> pictures = notifier.logged("picture");
  EXPECT_EQ(pictures[0].value("text").toString(), "QRCode download success");
  EXPECT_EQ(pictures[1].value("path").toString(), dir.filePath("qr(1).png"));
  EXPECT_EQ(notifier.logged("text")[0].value("text").toString(), "openFile fail, QRCode download fail");
  // Open folder after a saved picture still opens the folder.
  UrlCatcher desktop({"file"});
  m_manager.onOpenExportFolder();
  ASSERT_EQ(desktop.urls.size(), 1);
  EXPECT_EQ(desktop.urls[0], QUrl::fromLocalFile(dir.path()));
  KXGUI::Testing::resetMessageNotify();
}
