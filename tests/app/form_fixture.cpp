/*
 * Builds the window under test around callbacks that read the fixture's members, so a test steers
 * it by changing now, trayAvailable or modalBoxes and reads the outcome in boxes and clicks.
 * Create must come before Tick and RunProgram, which use form. BoxAnswer looks for its box from a
 * timer, so it must exist before the call that opens a modal box and blocks there.
 */
#include "form_fixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "app/end_requests.h"

namespace tavrino::app::testing {

namespace {

// The option file of the unreachable store, one per test process, removed when it ends.
class UnreachableStoreFile {
 public:
  UnreachableStoreFile() {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                       "/tavrino-unreachable-XXXXXX.cnf";
    // mkstemps replaces the six X's in place and keeps the last 4 characters, ".cnf"; the
    // descriptor is closed because the stream below opens the file by name.
    const int fd = ::mkstemps(path.data(), 4);
    if (fd >= 0) ::close(fd);
    path_ = path;
    // Nothing listens on port 1: the connection is refused at once.
    std::ofstream(path_) << "[tavrino]\nhost=127.0.0.1\nport=1\nuser=root\n";
  }
  ~UnreachableStoreFile() { std::remove(path_.c_str()); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

store::DateTime At(int hour, int minute, int second, int millisecond, int day) {
  return store::DateTime::FromCivil(2024, 3, day, hour, minute, second, millisecond);
}

store::ConnectionOptions UnreachableStore() {
  static const UnreachableStoreFile file;
  store::ConnectionOptions options;
  options.optionFile = file.Path();
  return options;
}

BoxAnswer::BoxAnswer(std::function<void(QMessageBox&)> inspect) : inspect_(std::move(inspect)) {
  QObject::connect(&poll_, &QTimer::timeout, [this] { Look(); });
  poll_.start(10);
  waited_.start();
}

void BoxAnswer::Look() {
  if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
    // Stopped before inspect, which may process events: another timeout would enter Look again for
    // the same box.
    poll_.stop();
    if (inspect_) inspect_(*box);
    answered_ = true;
    box->button(QMessageBox::Ok)->click();
  } else if (waited_.elapsed() > 5000) {
    poll_.stop();
    ADD_FAILURE() << "no modal message box showed within 5 s";
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* open = qobject_cast<QMessageBox*>(widget); open != nullptr && open->isVisible()) {
        open->done(0);
      }
    }
  }
}

void FormTest::Create(store::ConnectionOptions options) {
  FormSetup setup;
  setup.connection = std::move(options);
  // Reads now at each call, after onClock, so a test can move the time at the very moment the
  // window asks for it.
  setup.now = [this] {
    if (onClock) onClock();
    return now;
  };
  setup.messageBox = [this](QMessageBox& box) {
    boxes.push_back({box.icon(), box.windowTitle(), box.text()});
    if (modalBoxes) ShowMessageBox(box);
  };
  setup.trayAvailable = [this] { return trayAvailable; };
  setup.historico = history;
  // On a repeated Create the new window is built before the old one is destroyed; clicks and boxes
  // carry over until the test clears them.
  form = std::make_unique<TfrmTavrino>(std::move(setup));
  QObject::connect(form->btnIniciar, &QPushButton::clicked, [this] { ++clicks; });
  // As at the program's start: the loop begins by minimising the window into the tray.
  form->ApplicationEvents1Minimize();
  QCoreApplication::processEvents();
}

void FormTest::Tick(const store::DateTime& time) {
  // Set before the timer's handler runs, since the window gets the time through the callback that
  // returns now.
  now = time;
  form->Timer1Timer();
  QCoreApplication::processEvents();
}

int FormTest::RunProgram() {
  EndRequests endRequests;
  QObject::connect(&endRequests, &EndRequests::requested, form.get(), &TfrmTavrino::Terminate);
  QTimer tooLong;
  QObject::connect(&tooLong, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  tooLong.start(20'000);
  return QApplication::exec();
}

}  // namespace tavrino::app::testing
