#pragma once
// Translucent dark overlay with holes where the page's named rectangles are; shown only while some
// rectangle asks for shading.
#include "CMaskRegion.h"
#include "QCustomWidget.h"

class QShadowWidget : public QCustomWidget {
  Q_OBJECT
 public:
  explicit QShadowWidget(double alpha, QWidget* parent = nullptr);
  ~QShadowWidget() override;

  void updateShadow(const QRect& rect, const QString& name, bool show, bool shade);

  bool isShadeWanted() const { return m_bVisible; }

 public slots:
  void onSetMaskTimeOut() override;
  void onClearMaskTimeOut() override;

 private:
  CMaskRegion* m_pMaskRegion;
  bool m_bVisible = false;
};
