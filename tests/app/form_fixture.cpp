#include "form_fixture.h"

#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <fstream>

#include "app/end_requests.h"

namespace tavrino::app::testing {

store::DateTime At(int hour, int minute, int second, int millisecond, int day) {
  return store::DateTime::FromCivil(2024, 3, day, hour, minute, second, millisecond);
}

store::ConnectionOptions UnreachableStore() {
  const char* tmp = std::getenv("TMPDIR");
  store::ConnectionOptions options;
  options.optionFile = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                       "/tavrino-unreachable-" + std::to_string(::getpid()) + ".cnf";
  // Nothing listens on port 1: the connection is refused at once.
  std::ofstream(options.optionFile) << "[tavrino]\nhost=127.0.0.1\nport=1\nuser=root\n";
  return options;
}

void FormTest::Create(store::ConnectionOptions options) {
  FormSetup setup;
  setup.connection = std::move(options);
  setup.now = [this] {
    if (onClock) onClock();
    return now;
  };
  setup.messageBox = [this](QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                            const QString& text) {
    boxes.push_back({icon, caption, text});
    if (modalBoxes) ShowMessageBox(parent, icon, caption, text);
  };
  form = std::make_unique<TfrmTavrino>(std::move(setup));
  QObject::connect(form->btnIniciar, &QPushButton::clicked, [this] { ++clicks; });
  // As at the program's start: the loop begins by minimising the window into the tray.
  form->ApplicationEvents1Minimize();
  QCoreApplication::processEvents();
}

void FormTest::Tick(const store::DateTime& time) {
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
