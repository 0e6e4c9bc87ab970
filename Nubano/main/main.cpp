// Process entry; start-up and shut-down live in the start-up helpers.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QWidget window;
  window.show();
  app.exec();
  return 0;
}
