#pragma once

// The window under test with a clock and a message box of the test's own.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/frm_tavrino.h"
#include "store/connection.h"
#include "store/date_time.h"

namespace tavrino::app::testing {

// A time of the test clock, on 15 March 2024 unless another day of that month is given.
store::DateTime At(int hour, int minute, int second, int millisecond = 0, int day = 15);

struct Box {
  QMessageBox::Icon icon;
  QString caption;
  QString text;
};

// A store that cannot be reached: every run fails at once with a store error.
store::ConnectionOptions UnreachableStore();

// Answers the next modal message box when it shows: inspect looks at it (events go on being
// serviced inside it), then its OK is clicked. A box that has not shown within 5 s fails the
// test, and every message box open then is closed, so that a box the test missed cannot hold it.
class BoxAnswer {
 public:
  explicit BoxAnswer(std::function<void(QMessageBox&)> inspect = {});
  bool Answered() const { return answered_; }

 private:
  void Look();

  std::function<void(QMessageBox&)> inspect_;
  QTimer poll_;
  QElapsedTimer waited_;
  bool answered_ = false;
};

class FormTest : public ::testing::Test {
 protected:
  // Creates the window at the clock's current time; the window starts as the program does.
  void Create(store::ConnectionOptions options = UnreachableStore());
  // One clock tick at the given time, then the events it posted.
  void Tick(const store::DateTime& time);
  // Runs the event loop as the program does, the window ending on the program's end requests,
  // until it ends: its exit code, or 1 when it still runs after 20 s.
  int RunProgram();

  store::DateTime now = At(10, 30, 0);
  std::function<void()> onClock;  // called each time the window reads the clock
  std::vector<Box> boxes;         // every box the window showed, as it opened
  bool modalBoxes = false;        // also show each box for real, modal, after recording it
  bool trayAvailable = true;      // whether the desktop has a notification area
  // Where the window keeps its history; none: where the option group says (the tests' data
  // folder).
  std::optional<historico::Lugar> history;
  int clicks = 0;  // clicks of "Recalcular", by the user or by the clock
  std::unique_ptr<TfrmTavrino> form;
};

}  // namespace tavrino::app::testing
