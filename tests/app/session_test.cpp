// Ending with the desktop session, and one program per session.

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include "app/end_requests.h"
#include "app/single_instance.h"
#include "form_fixture.h"

namespace tavrino::app::testing {
namespace {

struct EndCase {
  const char* name;
  std::function<void()> request;
};

const EndCase kEndCases[] = {
    {"SIGTERM", [] { std::raise(SIGTERM); }},
    {"SIGHUP", [] { std::raise(SIGHUP); }},
    {"the session manager's quit", [] { QCoreApplication::quit(); }},
};

using Session = FormTest;

// The refused close does not stand in the way: the program ends with no message.
TEST_F(Session, EndingTheSessionEndsTheProgramAtOnce) {
  for (const EndCase& c : kEndCases) {
    SCOPED_TRACE(c.name);
    Create();
    form->TrayIcon1Click();
    QTimer::singleShot(0, c.request);

    EXPECT_EQ(RunProgram(), 0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(form->TrayIcon1->isVisible());
  }
}

TEST(SingleInstance, ASecondStartShowsTheFirstAndGivesWay) {
  const QString name =
      QDir(QDir::tempPath())
          .filePath(QStringLiteral("tavrino-test-%1").arg(QCoreApplication::applicationPid()));
  int shows = 0;
  {
    SingleInstance first(name);
    ASSERT_TRUE(first.Claim());
    EXPECT_EQ(first.Failure(), "");
    QObject::connect(&first, &SingleInstance::showRequested, [&] { ++shows; });

    SingleInstance second(name);
    EXPECT_FALSE(second.Claim());
    for (int i = 0; i < 100 && shows == 0; ++i) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    EXPECT_EQ(shows, 1);
  }
  SingleInstance afterTheFirstEnded(name);
  EXPECT_TRUE(afterTheFirstEnded.Claim());
}

// Only a running program that answers makes a start give way. A lock that cannot be made, or a
// socket that cannot listen, is said, and the program runs on.
TEST(SingleInstance, AStartThatCannotMakeSureItIsAloneSaysWhyAndRunsOn) {
  const QDir temp(QDir::tempPath());
  const QString pid = QString::number(QCoreApplication::applicationPid());
  // Longer than a local socket's address can be (108 bytes), but a good file name.
  const QString tooLong =
      temp.filePath(QStringLiteral("tavrino-test-%1-").arg(pid) + QString(120, u'x'));
  const QString noFolder = temp.filePath(QStringLiteral("tavrino-test-%1-none/session").arg(pid));

  SingleInstance cannotLock(noFolder);
  EXPECT_TRUE(cannotLock.Claim());
  EXPECT_TRUE(cannotLock.Failure().startsWith(
      "Não foi possível ver se outro Tavrino está aberto nesta sessão: o bloqueio " + noFolder +
      ".lock não pôde ser criado"))
      << cannotLock.Failure().toStdString();

  SingleInstance cannotListen(tooLong);
  EXPECT_TRUE(cannotListen.Claim());
  EXPECT_TRUE(cannotListen.Failure().startsWith("O canal " + tooLong + " não pôde ser aberto"))
      << cannotListen.Failure().toStdString();

  // A later start finds the lock of a program that does not answer.
  SingleInstance later(tooLong);
  EXPECT_TRUE(later.Claim());
  EXPECT_EQ(later.Failure(), "Outro Tavrino desta sessão tem o bloqueio " + tooLong +
                                 ".lock mas não respondeu em 5 s: este fica aberto também.");
}

// An end request while the event loop is held (by a statement that waits for a server that
// stopped answering) still ends the program within its grace time.
TEST(EndRequestsDeathTest, AHeldEventLoopCannotHoldTheEnd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* name;
    int signal;
  } cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          EndRequests endRequests;
          std::raise(c.signal);
          std::this_thread::sleep_for(std::chrono::seconds(10));  // the loop never runs
        },
        ::testing::ExitedWithCode(128 + c.signal),
        "tavrino: encerrado sem esperar mais: o pedido de encerramento não foi atendido em 1 s");
  }
}

}  // namespace
}  // namespace tavrino::app::testing
