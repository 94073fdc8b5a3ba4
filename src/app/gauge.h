#pragma once

#include <QWidget>

namespace tavrino::app {

// A horizontal progress gauge in the manner of TGauge: a navy bar that fills from the left on
// white, a single border and, centred, the percentage done as "%d%%". Progress always lies within
// MinValue..MaxValue.
class Gauge : public QWidget {
 public:
  explicit Gauge(QWidget* parent = nullptr);

  int MinValue() const { return min_; }
  int MaxValue() const { return max_; }
  int Progress() const { return progress_; }
  void SetMinValue(int value);
  void SetMaxValue(int value);
  void SetProgress(int value);

  // truncate(100 x (progress - min) / (max - min)); 0 when max equals min.
  int PercentDone() const;

  // A text shown in place of the percentage while it is not empty.
  void SetText(const QString& text);
  const QString& Text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Clamp();

  int min_ = 0;
  int max_ = 100;
  int progress_ = 0;
  QString text_;
};

}  // namespace tavrino::app
