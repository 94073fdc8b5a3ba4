/*
 * Keeps a progress value inside a movable range and paints it as a bar with text in the middle.
 * Each setter ends by asking for a repaint, and the range setters first bring the other bound and
 * the progress back in line, so painting can rely on min <= progress <= max.
 */
#include "app/gauge.h"

#include <QPainter>
#include <algorithm>
#include <cstdint>

namespace tavrino::app {

namespace {

const QColor kBar(0x00, 0x00, 0x80);  // navy
const QColor kBack(Qt::white);
const QColor kBorder(Qt::black);

}  // namespace

Gauge::Gauge(QWidget* parent) : QWidget(parent) {}

void Gauge::SetMinValue(int value) {
  min_ = value;
  // A minimum above the maximum lifts the maximum with it; std::clamp is undefined on a reversed
  // range.
  max_ = std::max(max_, min_);
  Clamp();
}

void Gauge::SetMaxValue(int value) {
  max_ = value;
  min_ = std::min(min_, max_);
  Clamp();
}

void Gauge::SetProgress(int value) {
  progress_ = value;
  Clamp();
}

void Gauge::Clamp() {
  progress_ = std::clamp(progress_, min_, max_);
  update();
}

int Gauge::PercentDone() const {
  if (max_ == min_) return 0;
  // 64 bits, since the subtraction and the times 100 can overflow an int. Progress 2 in 0..3 gives
  // 200 / 3 = 66.
  const std::int64_t done = std::int64_t{progress_} - min_;
  const std::int64_t range = std::int64_t{max_} - min_;
  return static_cast<int>(done * 100 / range);
}

void Gauge::SetText(const QString& text) {
  text_ = text;
  update();
}

void Gauge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect inner = rect().adjusted(1, 1, -1, -1);
  painter.setPen(kBorder);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  painter.fillRect(inner, kBack);

  const int percent = PercentDone();
  QRect bar = inner;
  bar.setWidth(inner.width() * percent / 100);
  painter.fillRect(bar, kBar);

  // The text reads dark on the white part and white where the bar lies under it.
  const QString text = text_.isEmpty() ? QStringLiteral("%1%").arg(percent) : text_;
  painter.setFont(font());
  painter.setClipRect(inner);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(inner, Qt::AlignCenter, text);
  painter.setClipRect(bar);
  painter.setPen(kBack);
  painter.drawText(inner, Qt::AlignCenter, text);
}

}  // namespace tavrino::app
