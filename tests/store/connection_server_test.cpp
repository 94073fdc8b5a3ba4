// The connection against private servers of the test's own, stopped, restarted and halted as
// processes, and against a listener that never greets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

#include "store/connection.h"
#include "store/query.h"
#include "store/store_error.h"
#include "test_server.h"
#include "trap_port.h"

namespace tavrino::store {
namespace {

using testing::ScalarVia;

// Whether every thread of the process is stopped: state T in /proc/PID/task/TID/stat, after the
// command name in parentheses.
bool Stopped(pid_t pid) {
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream stat(task.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto name_end = line.rfind(") ");
    if (name_end == std::string::npos || line.compare(name_end + 2, 1, "T") != 0) return false;
  }
  return true;
}

// A private server of this test's own, so it can be stopped and restarted.
class OwnServer {
 public:
  OwnServer()
      : dir_(std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/own-server-" +
             std::to_string(getpid())) {}
  ~OwnServer() {
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  void Start() {
    std::string command = Script() + " start " + dir_;
    if (port_ != 0) command += " --port=" + std::to_string(port_);
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[32] = {};
    if (std::fgets(buffer, sizeof buffer, pipe) == nullptr) buffer[0] = '\0';
    ASSERT_EQ(pclose(pipe), 0) << "could not start a private server";
    port_ = std::atoi(buffer);
  }
  void Stop() { ASSERT_EQ(std::system((Script() + " stop " + dir_).c_str()), 0); }
  // Stops or resumes the server process without ending it: a server that no longer answers.
  // kill() returns before the process has stopped, and a statement sent right after it was now
  // and then answered; so a stop returns once every thread of the server has stopped.
  void Signal(int number) {
    std::ifstream file(dir_ + "/mariadbd.pid");
    pid_t pid = 0;
    ASSERT_TRUE(file >> pid);
    ASSERT_EQ(kill(pid, number), 0);
    if (number != SIGSTOP) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Stopped(pid)) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the server did not stop";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  int Port() const { return port_; }

 private:
  static std::string Script() {
    const char* source = std::getenv("TAVRINO_SOURCE_DIR");
    return std::string(source ? source : ".") + "/scripts/private-mariadb.sh";
  }
  std::string dir_;
  int port_ = 0;
};

class BrokenConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Start();
    file_ = testing::WriteTempFile(
        "own-" + std::to_string(getpid()) + ".cnf",
        "[tavrino]\nport=" + std::to_string(server_.Port()) + "\ndatabase=mysql\n");
  }
  void TearDown() override { std::remove(file_.c_str()); }

  OwnServer server_;
  std::string file_;
};

// Raises the statement's error number, or returns 0 when it worked.
unsigned Attempt(Connection& connection) {
  try {
    ScalarVia(connection, "select 1 as x");
    return 0;
  } catch (const StoreError& error) {
    return error.errorNumber();
  }
}

TEST_F(BrokenConnectionTest, RestartBetweenStatementsFailsOneStatementThenWorksOnANewConnection) {
  Connection connection(ConnectionOptions{"tavrino", file_});
  // A session variable marks the first connection: a new one starts without it.
  EXPECT_EQ(ScalarVia(connection, "select @first := 'first' as x"), "first");

  server_.Stop();
  server_.Start();

  const unsigned error = Attempt(connection);
  EXPECT_TRUE(error == 2006 || error == 2013) << error;
  // renewed silently before the error was raised
  EXPECT_TRUE(connection.Connected());
  EXPECT_EQ(ScalarVia(connection, "select coalesce(@first, 'new') as x"), "new");
}

TEST_F(BrokenConnectionTest, StoppedServerFailsEveryStatementUntilItIsBack) {
  Connection connection(ConnectionOptions{"tavrino", file_});
  ASSERT_EQ(Attempt(connection), 0u);
  server_.Stop();

  const unsigned lost = Attempt(connection);
  EXPECT_TRUE(lost == 2006 || lost == 2013) << lost;
  EXPECT_FALSE(connection.Connected());  // the renewal failed: left closed

  const auto start = std::chrono::steady_clock::now();
  const unsigned refused = Attempt(connection);
  EXPECT_TRUE(refused == 2002 || refused == 2003) << refused;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(16));

  server_.Start();
  EXPECT_EQ(Attempt(connection), 0u);
}

// A server that stops answering mid-statement fails the statement after the read time-out, and
// the renewal after it after the connection time-out: the wait is bounded either way.
TEST_F(BrokenConnectionTest, AStalledServerFailsTheStatementAfterTheReadTimeout) {
  const std::string file = testing::WriteTempFile(
      "stalled-" + std::to_string(getpid()) + ".cnf",
      "[tavrino]\nport=" + std::to_string(server_.Port()) + "\ndatabase=mysql\nread-timeout=2\n");
  Connection connection(ConnectionOptions{"tavrino", file});
  ASSERT_EQ(Attempt(connection), 0u);

  server_.Signal(SIGSTOP);
  const auto start = std::chrono::steady_clock::now();
  const unsigned error = Attempt(connection);
  const auto waited = std::chrono::steady_clock::now() - start;
  server_.Signal(SIGCONT);

  EXPECT_EQ(error, 2013u);
  EXPECT_GE(waited, std::chrono::seconds(2));
  EXPECT_LT(waited, std::chrono::seconds(2 + 15 + 3));
  EXPECT_EQ(Attempt(connection), 0u);
  std::remove(file.c_str());
}

TEST(ConnectTimeoutTest, ASilentServerFailsWithinFifteenSeconds) {
  const testing::SilentPort silent;
  const std::string file =
      testing::WriteTempFile("silent-" + std::to_string(getpid()) + ".cnf",
                             "[tavrino]\nport=" + std::to_string(silent.Port()) + "\n");

  Connection connection(ConnectionOptions{"tavrino", file});
  const auto start = std::chrono::steady_clock::now();
  const unsigned error = Attempt(connection);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_NE(error, 0u);
  EXPECT_GE(waited, std::chrono::seconds(14));
  EXPECT_LT(waited, std::chrono::seconds(20));
  EXPECT_FALSE(connection.Connected());
  std::remove(file.c_str());
}

TEST(ConnectTimeoutTest, AConnectionsOwnTimeOutTakesThePlaceOfTheUsualOne) {
  const testing::SilentPort silent;
  const std::string file = testing::WriteTempFile("silent-short-" + std::to_string(getpid()) + ".cnf",
                                     "[tavrino]\nport=" + std::to_string(silent.Port()) + "\n");
  ConnectionOptions options{"tavrino", file};
  options.timeoutSeconds = 2;
  Connection connection(options);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NE(Attempt(connection), 0u);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::seconds(2));
  EXPECT_LT(waited, std::chrono::seconds(5));
  std::remove(file.c_str());
}


}  // namespace
}  // namespace tavrino::store
