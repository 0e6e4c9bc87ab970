#pragma once
// Nubano's top-level window.
#include <QMainWindow>

class SorvaneClient : public QMainWindow {
  Q_OBJECT
 public:
  explicit SorvaneClient(QWidget* parent = nullptr);
  ~SorvaneClient() override;

  // Starts the client version check.
  void checkClientVersion();
};
