// The clock label and the hourly trigger, with the test's own clock.

#include <QLabel>

#include "form_fixture.h"

namespace tavrino::app::testing {
namespace {

using Clock = FormTest;

store::RegionalSettings TimeFormat(bool leadingZero, bool twelveHour, bool markerInFront,
                                   char separator = ':') {
  store::RegionalSettings settings;
  settings.hourLeadingZero = leadingZero;
  settings.twelveHour = twelveHour;
  settings.markerInFront = markerInFront;
  settings.timeSeparator = separator;
  return settings;
}

TEST_F(Clock, LabelReadsLabel1UntilTheFirstTick) {
  Create();
  EXPECT_EQ(form->lblTime->text(), "Label1");
  Tick(At(10, 30, 1));
  EXPECT_EQ(form->lblTime->text(), "10:30:01");
}

// Whatever the time format, the full hour starts a run and no other time does.
TEST_F(Clock, ShowsTheTimeInTheDesktopsFormatAndRunsAtTheFullHour) {
  const auto h24 = TimeFormat(true, false, false);
  const auto h24NoZero = TimeFormat(false, false, false);
  const auto h12Behind = TimeFormat(true, true, false);
  const auto h12InFront = TimeFormat(false, true, true);
  const struct {
    const char* name;
    store::RegionalSettings settings;
    store::DateTime time;
    const char* label;
    int runs;
  } cases[] = {
      {"24-hour at the full hour", h24, At(14, 0, 0), "14:00:00", 1},
      {"24-hour a second before", h24, At(13, 59, 59), "13:59:59", 0},
      {"24-hour a second after", h24, At(14, 0, 1), "14:00:01", 0},
      {"24-hour a minute after", h24, At(14, 1, 0), "14:01:00", 0},
      {"24-hour at midnight", h24, At(0, 0, 0), "00:00:00", 1},
      {"no leading zero at a one-digit hour", h24NoZero, At(9, 0, 0), "9:00:00", 1},
      {"no leading zero at a two-digit hour", h24NoZero, At(10, 0, 0), "10:00:00", 1},
      {"no leading zero, not a full hour", h24NoZero, At(9, 0, 59), "9:00:59", 0},
      {"12-hour, marker behind", h12Behind, At(14, 0, 0), "02:00:00 PM", 1},
      {"12-hour, marker behind, midnight", h12Behind, At(0, 0, 0), "12:00:00 AM", 1},
      {"12-hour, marker behind, noon", h12Behind, At(12, 0, 0), "12:00:00 PM", 1},
      {"12-hour, marker in front", h12InFront, At(9, 0, 0), "AM 9:00:00", 1},
      {"12-hour, marker in front, afternoon", h12InFront, At(23, 59, 58), "PM 11:59:58", 0},
      {"another separator", TimeFormat(true, false, false, '.'), At(14, 0, 0), "14.00.00", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    now = store::DateTime{c.time.days, c.time.msOfDay - 1000};
    Create();
    form->SetRegionalSettings(c.settings);
    Tick(c.time);
    EXPECT_EQ(form->lblTime->text(), c.label);
    EXPECT_EQ(clicks, c.runs);
    clicks = 0;
  }
}

// A full hour starts one run when it lies after the previous tick and at or before this one.
TEST_F(Clock, StartsOneRunForEachFullHourItsTicksPass) {
  const struct {
    const char* name;
    store::DateTime created;
    std::vector<store::DateTime> ticks;
    int runs;
  } cases[] = {
      {"tick in the full-hour second", At(13, 59, 59, 400), {At(14, 0, 0, 400)}, 1},
      {"tick late past the full hour",
       At(13, 59, 58, 900),
       {At(13, 59, 59, 900), At(14, 0, 2, 300)},
       1},
      {"two ticks in the full-hour second",
       At(13, 59, 58, 980),
       {At(13, 59, 59, 990), At(14, 0, 0, 10), At(14, 0, 0, 990)},
       1},
      {"tick at the full hour to the millisecond", At(13, 59, 59), {At(14, 0, 0), At(14, 0, 1)}, 1},
      {"no full hour passed", At(13, 59, 57), {At(13, 59, 58), At(13, 59, 59, 999)}, 0},
      {"window created just after the full hour", At(14, 0, 0, 300), {At(14, 0, 1, 300)}, 0},
      {"clock set back before the full hour",
       At(13, 59, 59, 500),
       {At(14, 0, 0, 500), At(13, 59, 58), At(13, 59, 59), At(14, 0, 0, 100)},
       2},
      {"clock set forward across hours",
       At(10, 30, 0),
       {At(10, 30, 1), At(14, 15, 0), At(14, 15, 1)},
       1},
      {"midnight into the next day",
       At(23, 59, 58, 500),
       {At(23, 59, 59, 500), At(0, 0, 0, 500, 16)},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    now = c.created;
    Create();
    for (const store::DateTime& tick : c.ticks) Tick(tick);
    EXPECT_EQ(clicks, c.runs);
    clicks = 0;
  }
}

TEST_F(Clock, TickingEverySecondRunsOnceAnHour) {
  now = At(13, 0, 0, 250);
  Create();
  for (int second = 1; second < 3 * 3600; ++second) {
    Tick(store::DateTime{now.days, now.msOfDay + 1000});
  }
  EXPECT_EQ(form->lblTime->text(), "15:59:59");
  EXPECT_EQ(clicks, 2);
}

// The clock runs while the window is hidden; an error of the run it starts shows the error box
// and the clock goes on to start the next hour's run.
TEST_F(Clock, GoesOnAfterAStoreErrorOfItsRun) {
  now = At(13, 59, 59);
  Create();
  ASSERT_FALSE(form->isVisible());
  Tick(At(14, 0, 0));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
  Tick(At(14, 0, 1));
  EXPECT_EQ(form->lblTime->text(), "14:00:01");
  Tick(At(15, 0, 0));
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(boxes.size(), 2u);
}

// The clock goes on clicking while the error box is open, and a store that stays down fails each
// run: the one box counts the later failures and shows the latest, instead of more boxes opening
// over it. Once it is closed, the next failure opens a box again.
TEST_F(Clock, FailuresWhileTheErrorBoxIsOpenAreToldInIt) {
  now = At(13, 59, 59);
  Create();
  modalBoxes = true;
  QStringList toldInTheBox;
  BoxAnswer answer([&](QMessageBox& box) {
    for (const int hour : {15, 16}) {
      Tick(At(hour, 0, 0));
      toldInTheBox.append(box.informativeText());
    }
  });
  Tick(At(14, 0, 0));

  EXPECT_TRUE(answer.Answered());
  EXPECT_EQ(clicks, 3);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
  EXPECT_EQ(
      toldInTheBox,
      QStringList(
          {"Depois deste erro houve mais 1 falha; a última, às 15:00:00: " + boxes[0].text,
           "Depois deste erro houve mais 2 falhas; a última, às 16:00:00: " + boxes[0].text}));

  modalBoxes = false;
  Tick(At(17, 0, 0));
  EXPECT_EQ(clicks, 4);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, boxes[0].text);
}

}  // namespace
}  // namespace tavrino::app::testing
