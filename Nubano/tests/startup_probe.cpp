// Nubano's start-up as the real program runs it, reporting what a test cannot see from outside:
// which top-level windows were shown and whether OpenGL ES was asked for. The event loop is
// ended after NB_PROBE_QUIT_MS with the result 7, which main must not pass on.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "Startup.h"

namespace {

class ShowReporter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Show && object->isWidgetType() && static_cast<QWidget*>(object)->isWindow()) {
      printf("shown:%s\n", object->metaObject()->className());
      fflush(stdout);
    }
    return false;
  }
};

void onApplicationCreated() {
  printf("opengles:%d\n", QCoreApplication::testAttribute(Qt::AA_UseOpenGLES) ? 1 : 0);
  fflush(stdout);
  QCoreApplication::instance()->installEventFilter(new ShowReporter(QCoreApplication::instance()));
  bool ok = false;
  int ms = qEnvironmentVariableIntValue("NB_PROBE_QUIT_MS", &ok);
  if (!ok) ms = 300;
  // Runs once the event loop does.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [ms] {
        QTimer::singleShot(ms, [] {
          printf("quit\n");
          fflush(stdout);
          QCoreApplication::exit(7);
        });
      },
      Qt::QueuedConnection);
}

}  // namespace

int main(int argc, char* argv[]) {
  qAddPreRoutine(onApplicationCreated);
  return nubanoMain(argc, argv);
}
