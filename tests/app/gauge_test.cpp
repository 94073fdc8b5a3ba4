/*
 * Checks a progress gauge through its public setters and a rendered image, with a fresh widget for
 * each table row so no state carries over. The tables cover the percentage arithmetic, the
 * clamping of progress when either it or a bound changes, and the painted pixels.
 */
#include "app/gauge.h"

#include <gtest/gtest.h>

#include <QImage>
#include <functional>

namespace tavrino::app {
namespace {

TEST(Gauge, ShowsTheTruncatedPercentOfItsRange) {
  const struct {
    // Percent is the distance from min over the span, rounded down: 6 of 0..7 is 85.7, so 85. An
    // empty span such as 5..5 gives 0 rather than dividing by zero, and 1'999'999'999 times 100
    // would overflow a 32-bit int.
    int min, max, progress, percent;
  } cases[] = {
      {0, 100, 0, 0},   {0, 100, 100, 100},
      {0, 3, 1, 33},    {0, 3, 2, 66},
      {0, 7, 6, 85},    {10, 20, 15, 50},
      {-50, 50, 0, 50}, {0, 0, 0, 0},
      {5, 5, 5, 0},     {0, 2'000'000'000, 1'999'999'999, 99},
  };
  for (const auto& c : cases) {
    Gauge gauge;
    // The range goes in before the progress, which would otherwise be cut to the default maximum
    // of 100.
    gauge.SetMaxValue(c.max);
    gauge.SetMinValue(c.min);
    gauge.SetProgress(c.progress);
    EXPECT_EQ(gauge.PercentDone(), c.percent) << c.min << ".." << c.max << " at " << c.progress;
  }
}

TEST(Gauge, KeepsProgressWithinItsRange) {
  const struct {
    const char* name;
    std::function<void(Gauge&)> steps;
    int progress;
  } cases[] = {
      {"above the maximum", [](Gauge& g) { g.SetProgress(150); }, 100},
      {"below the minimum",
       [](Gauge& g) {
         g.SetMinValue(10);
         g.SetProgress(3);
       },
       10},
      {"maximum lowered below it",
       [](Gauge& g) {
         g.SetProgress(80);
         g.SetMaxValue(50);
       },
       50},
      {"maximum lowered to zero",
       [](Gauge& g) {
         g.SetProgress(80);
         g.SetMaxValue(0);
       },
       0},
      {"maximum raised",
       [](Gauge& g) {
         g.SetProgress(80);
         g.SetMaxValue(200);
       },
       80},
      {"minimum raised above it",
       [](Gauge& g) {
         g.SetProgress(20);
         g.SetMinValue(30);
       },
       30},
  };
  for (const auto& c : cases) {
    Gauge gauge;
    c.steps(gauge);
    EXPECT_EQ(gauge.Progress(), c.progress) << c.name;
  }
}

// A navy bar from the left on white inside a single border.
TEST(Gauge, PaintsTheBarInProportion) {
  const QColor navy(0x00, 0x00, 0x80);
  const struct {
    int progress;
    QColor left, right;
  } cases[] = {{0, Qt::white, Qt::white}, {50, navy, Qt::white}, {100, navy, navy}};
  for (const auto& c : cases) {
    Gauge gauge;
    gauge.resize(200, 25);
    gauge.SetProgress(c.progress);
    const QImage image = gauge.grab().toImage();
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black)) << c.progress;
    EXPECT_EQ(image.pixelColor(199, 24), QColor(Qt::black)) << c.progress;
    // At 200 pixels wide, x = 10 and x = 190 lie at 5% and 95%, so a half-full bar covers only the
    // first.
    EXPECT_EQ(image.pixelColor(10, 3), c.left) << c.progress;
    EXPECT_EQ(image.pixelColor(190, 3), c.right) << c.progress;
  }
}

}  // namespace
}  // namespace tavrino::app
