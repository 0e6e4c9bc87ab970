// NubanoMessageNotify: shows the desktop notifications of the programs of this user.
#include <QApplication>

#include "NotifyServer.h"
#include "kxgui/KxMessageNotify.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  NotifyServer server;
  if (!server.listen(KXGUI::KxMessageNotify::ServerName())) return 0;
  return app.exec();
}
