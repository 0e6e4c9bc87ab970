#pragma once
// The child widget of a video pane whose native window the media library's player draws into.
// While no video is drawn it paints itself: the dark background with the skin's default picture,
// a centred message, a still of the last frame, or the skin's loading animation.
#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QWidget>

class QLabel;
class QMovie;

class QVideoSurface : public QWidget {
  Q_OBJECT
 public:
  explicit QVideoSurface(QWidget* parent = nullptr);
  ~QVideoSurface() override;

  void setText(const QString& text);
  QString text() const { return m_text; }
  void setLoading(bool on);
  bool isLoading() const;
  // A null picture hides the still.
  void setPicture(const QPixmap& picture);
  bool hasPicture() const;
  // Qt painting off while the player draws, on again when it stops.
  void setSurfaceUpdatesEnabled(bool on);
  bool surfaceUpdatesEnabled() const { return m_bPaintingEnabled; }
  // Redraws now, even while the player owns the window.
  void forceRepaint();

  // The sizes the surface derives from its own (pure, for tests).
  static QSize loadingSize(int w, int h);
  static QRect defaultPictureRect(const QSize& picture, int w, int h);
  static int textPointSize(int w);

  QSize loadingLabelSize() const;
  int paintCount() const { return m_iPaintCount; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QLabel* m_pLoadingLabel = nullptr;
  QMovie* m_pLoadingMovie = nullptr;
  QLabel* m_pPictureLabel = nullptr;
  QPixmap m_defaultPicture;
  QColor m_backgroundColor{43, 45, 51, 255};
  QString m_text;
  QColor m_textColor{120, 121, 127, 255};
  int m_iMinPointSize = 10;
  bool m_bPaintingEnabled = true;
  int m_iPaintCount = 0;
};
