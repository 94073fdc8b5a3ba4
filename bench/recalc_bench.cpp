// Measures one recalculation run through the same code the button runs, and the bare limit: the
// identical statement stream sent by a minimal libmariadb loop.
//
//   tavrino_bench run --options FILE [--capture FILE] [--runs N] [--history FILE]
//                                         one run (or N one after the other on one connection, as
//                                         the window's runs are) with the engine the option file
//                                         names; prints the figures of each; --history keeps the
//                                         runs in that history file, as the program does, and
//                                         prints the time spent keeping it
//   tavrino_bench check --options FILE [--batches]
//                                         the check (--check), reading the store as a run of the
//                                         set engine does, or with --batches a batch of items at a
//                                         time through the indexes (as it read before it swept)
//   tavrino_bench replay --options FILE --statements FILE [--by-kind] [--without-transactions]
//                        [--without-stock-reads]
//                                         sends the captured stream; --by-kind adds the mean
//                                         time of each kind of statement; --without-transactions
//                                         leaves out the stream's START TRANSACTION and COMMIT,
//                                         so that each statement commits by itself, as the
//                                         statement engine sent them before it wrote an item
//                                         per transaction; --without-stock-reads leaves out
//                                         the statement engine's reads of an item's stock before
//                                         and after it (what the history costs that engine)
//
// Each mode prints one line of "key=value" pairs a measurement. Peak memory is the process's own
// (so far), so each first run runs in a process of its own (scripts/bench.sh drives them).

#include <mysql.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_connect.h"
#include "historico/historico.h"
#include "recalc/conjunto.h"
#include "recalc/extrato.h"
#include "recalc/recalculo.h"
#include "store/connection.h"

namespace {

using tavrino::bench::Connect;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// User and system CPU time of this process so far.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Counts items and the longest stretch without event servicing, as the window would see it.
class MeasuringView : public tavrino::recalc::RunView {
 public:
  void SetGaugeMinValue(int) override {}
  void SetGaugeMaxValue(int) override {}
  void SetGaugeProgress(int) override {}
  void SetGaugeVisible(bool) override {}
  void ProcessMessages() override { Mark(); }
  void SetWaitingForStore(bool) override {}
  void Wait(std::chrono::milliseconds time) override { std::this_thread::sleep_for(time); }

  void Mark() {
    const auto now = Clock::now();
    longestGap = std::max(longestGap, now - last);
    last = now;
  }

  Clock::time_point last = Clock::now();
  Clock::duration longestGap{};
};

// The history, and the time spent keeping it.
class MeasuredHistory : public tavrino::recalc::Diario {
 public:
  explicit MeasuredHistory(const std::string& file)
      : history_(tavrino::historico::Lugar{file, tavrino::historico::kDiasPadrao},
                 [](const std::string& problem) {
                   std::fprintf(stderr, "tavrino_bench: %s\n", problem.c_str());
                 }) {}
  void Comeca(const Corrida& run) noexcept override {
    const auto start = Clock::now();
    history_.Comeca(run);
    spent += Clock::now() - start;
  }
  void Alterado(const std::string& id, const std::string& before,
                const std::string& after) override {
    const auto start = Clock::now();
    history_.Alterado(id, before, after);
    spent += Clock::now() - start;
  }
  void Termina(const Corrida& run) noexcept override {
    const auto start = Clock::now();
    history_.Termina(run);
    spent += Clock::now() - start;
  }
  Clock::duration spent{};

 private:
  tavrino::historico::Historico history_;
};

void Query(MYSQL* mysql, const std::string& sql) {
  if (mysql_real_query(mysql, sql.data(), sql.size()) != 0) {
    throw std::runtime_error(std::string(mysql_error(mysql)) + " in: " + sql);
  }
  if (MYSQL_RES* result = mysql_store_result(mysql)) mysql_free_result(result);
}

// Writes the statements the server logged for one connection, each followed by a NUL byte.
void Capture(const std::string& optionFile, unsigned long threadId, const std::string& path) {
  MYSQL* mysql = Connect(optionFile);
  const std::string sql =
      "SELECT argument FROM mysql.general_log WHERE thread_id=" + std::to_string(threadId) +
      " AND command_type='Query'";
  if (mysql_real_query(mysql, sql.data(), sql.size()) != 0) {
    throw std::runtime_error(mysql_error(mysql));
  }
  MYSQL_RES* result = mysql_use_result(mysql);
  std::ofstream out(path, std::ios::binary);
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    out.write(row[0], static_cast<std::streamsize>(mysql_fetch_lengths(result)[0]));
    out.put('\0');
  }
  mysql_free_result(result);
  mysql_close(mysql);
}

int Run(const std::string& optionFile, const std::string& capturePath, int runs,
        const std::string& historyFile) {
  if (!capturePath.empty()) {
    MYSQL* admin = Connect(optionFile);
    Query(admin, "SET GLOBAL log_output='TABLE'");
    Query(admin, "SET GLOBAL general_log=0");
    Query(admin, "TRUNCATE TABLE mysql.general_log");
    Query(admin, "SET GLOBAL general_log=1");
    mysql_close(admin);
  }

  tavrino::store::Connection connection(tavrino::store::ConnectionOptions{"tavrino", optionFile});
  MeasuringView view;
  tavrino::recalc::Recalculo recalculo(connection, view);
  std::unique_ptr<MeasuredHistory> history;
  if (!historyFile.empty()) history = std::make_unique<MeasuredHistory>(historyFile);
  recalculo.diario = history.get();
  for (int run = 1; run <= runs; ++run) {
    const double cpuBefore = CpuSeconds();
    const auto start = Clock::now();
    view.last = start;
    view.longestGap = {};
    if (history) history->spent = {};
    recalculo.Iniciar();
    view.Mark();
    const double seconds = Seconds(Clock::now() - start);
    const double cpu = CpuSeconds() - cpuBefore;

    if (!capturePath.empty()) {
      MYSQL* admin = Connect(optionFile);
      Query(admin, "SET GLOBAL general_log=0");
      mysql_close(admin);
      Capture(optionFile, connection.ThreadId(), capturePath);
    }

    const auto& done = recalculo.UltimaCorrida();
    std::printf(
        "run=%d engine=%s items=%lld written=%lld seconds=%.6f items_per_second=%.1f "
        "cpu_seconds=%.6f peak_rss_kb=%ld longest_gap_ms=%.3f history_seconds=%.6f\n",
        run, done.motor == tavrino::recalc::Motor::Conjunto ? "set" : "statements",
        static_cast<long long>(done.itens), static_cast<long long>(done.alterados), seconds,
        static_cast<double>(done.itens) / seconds, cpu, PeakRssKb(),
        Seconds(view.longestGap) * 1000.0, history ? Seconds(history->spent) : 0.0);
  }
  return 0;
}

int Check(const std::string& optionFile, bool batches) {
  tavrino::store::Connection connection(tavrino::store::ConnectionOptions{"tavrino", optionFile});
  MeasuringView view;
  const double cpuBefore = CpuSeconds();
  const auto start = Clock::now();
  const auto done =
      tavrino::recalc::MotorConjunto(connection, view, tavrino::recalc::MotorConjunto::kLote,
                                     batches ? tavrino::recalc::LeituraConjunto::PorLote
                                             : tavrino::recalc::LeituraConjunto::Varredura)
          .Confere(nullptr);
  view.Mark();
  const double seconds = Seconds(Clock::now() - start);
  std::printf(
      "check=%s items=%lld differing=%lld seconds=%.6f cpu_seconds=%.6f peak_rss_kb=%ld "
      "longest_gap_ms=%.3f\n",
      done.leitura == tavrino::recalc::LeituraConjunto::Varredura ? "sweep" : "batches",
      static_cast<long long>(done.itens), static_cast<long long>(done.alterados), seconds,
      CpuSeconds() - cpuBefore, PeakRssKb(), Seconds(view.longestGap) * 1000.0);
  return 0;
}

// The ledger: each item's and each product's time, on a connection opened for each as the
// command line's --explain opens one (its first ledger also reads the tables' description), and
// again on one kept open, as the window's reader does; the slowest and the median of each.
int Explain(const std::string& optionFile, const std::vector<std::string>& items,
            const std::vector<std::string>& products) {
  const auto figures = [](const char* name, std::vector<double> ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    std::printf("%s=%zu median_ms=%.3f max_ms=%.3f\n", name, ms.size(), ms[ms.size() / 2],
                ms.back());
  };
  std::vector<double> itemCold, itemWarm, productCold, productWarm;
  std::size_t lines = 0;
  for (const bool cold : {true, false}) {
    std::optional<tavrino::store::Connection> kept;
    std::optional<tavrino::recalc::Extrato> keptLedger;
    const auto time = [&](const auto& read) {
      if (!cold && !kept) {
        kept.emplace(tavrino::store::ConnectionOptions{"tavrino", optionFile});
        keptLedger.emplace(*kept);
        read(*keptLedger);  // the description, read once
      }
      const auto start = Clock::now();
      if (cold) {
        tavrino::store::Connection connection(
            tavrino::store::ConnectionOptions{"tavrino", optionFile});
        tavrino::recalc::Extrato ledger(connection);
        read(ledger);
      } else {
        read(*keptLedger);
      }
      return Seconds(Clock::now() - start) * 1000.0;
    };
    for (const std::string& id : items) {
      const double ms =
          time([&](tavrino::recalc::Extrato& e) { lines += e.Item(id, true).linhas.size(); });
      (cold ? itemCold : itemWarm).push_back(ms);
    }
    for (const std::string& code : products) {
      const double ms = time([&](tavrino::recalc::Extrato& e) { e.Produto(code); });
      (cold ? productCold : productWarm).push_back(ms);
    }
  }
  figures("item_new_connection", itemCold);
  figures("item_open_connection", itemWarm);
  figures("product_new_connection", productCold);
  figures("product_open_connection", productWarm);
  std::printf("ledger_lines=%zu\n", lines);
  return 0;
}

std::vector<std::string> List(const std::string& text) {
  std::vector<std::string> list;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, ',');) {
    if (!part.empty()) list.push_back(part);
  }
  return list;
}

// The kind of a statement, for the time-by-kind profile: its first line, numbers left out.
std::string Kind(const std::string& statement) {
  std::string kind = statement.substr(0, statement.find('\r'));
  kind.erase(std::remove_if(kind.begin(), kind.end(), [](char c) { return c >= '0' && c <= '9'; }),
             kind.end());
  if (statement.find("UNION") != std::string::npos) kind += " (union)";
  return kind;
}

int Replay(const std::string& optionFile, const std::string& statementsPath, bool byKind,
           bool withoutTransactions, bool withoutStockReads) {
  std::ifstream in(statementsPath, std::ios::binary);
  std::vector<std::string> statements;
  for (std::string statement; std::getline(in, statement, '\0');) {
    if (withoutTransactions && (statement == "START TRANSACTION" || statement == "COMMIT")) {
      continue;
    }
    if (withoutStockReads &&
        statement.rfind("SELECT qtestoque FROM produtograde WHERE id=", 0) == 0) {
      continue;
    }
    statements.push_back(std::move(statement));
  }
  MYSQL* mysql = Connect(optionFile);
  std::map<std::string, std::pair<long, Clock::duration>> kinds;
  const double cpuBefore = CpuSeconds();
  const auto start = Clock::now();
  for (const std::string& statement : statements) {
    if (!byKind) {
      Query(mysql, statement);
      continue;
    }
    const auto before = Clock::now();
    Query(mysql, statement);
    auto& [count, time] = kinds[Kind(statement)];
    ++count;
    time += Clock::now() - before;
  }
  const double seconds = Seconds(Clock::now() - start);
  const double cpu = CpuSeconds() - cpuBefore;
  mysql_close(mysql);
  std::printf("statements=%zu seconds=%.6f cpu_seconds=%.6f\n", statements.size(), seconds, cpu);
  for (const auto& [kind, figures] : kinds) {
    std::printf("  %8ld x %8.1f us  %s\n", figures.first,
                Seconds(figures.second) * 1e6 / static_cast<double>(figures.first), kind.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto option = [&](const std::string& name) -> std::string {
    auto it = std::find(args.begin(), args.end(), name);
    return it != args.end() && it + 1 != args.end() ? *(it + 1) : std::string();
  };
  try {
    const std::string runs = option("--runs");
    if (!args.empty() && args[0] == "run" && !option("--options").empty() &&
        (runs.empty() || (std::stoi(runs) >= 1 && option("--capture").empty()))) {
      return Run(option("--options"), option("--capture"), runs.empty() ? 1 : std::stoi(runs),
                 option("--history"));
    }
    if (!args.empty() && args[0] == "check" && !option("--options").empty()) {
      return Check(option("--options"),
                   std::find(args.begin(), args.end(), "--batches") != args.end());
    }
    if (!args.empty() && args[0] == "explain" && !option("--options").empty()) {
      return Explain(option("--options"), List(option("--items")), List(option("--products")));
    }
    if (!args.empty() && args[0] == "replay" && !option("--options").empty() &&
        !option("--statements").empty()) {
      const auto flag = [&](const char* name) {
        return std::find(args.begin(), args.end(), name) != args.end();
      };
      return Replay(option("--options"), option("--statements"), flag("--by-kind"),
                    flag("--without-transactions"), flag("--without-stock-reads"));
    }
    std::cerr << "usage: tavrino_bench run --options FILE [--capture FILE] [--runs N] "
                 "[--history FILE]\n"
                 "       tavrino_bench check --options FILE [--batches]\n"
                 "       tavrino_bench explain --options FILE --items ID,... --products CODE,...\n"
                 "       tavrino_bench replay --options FILE --statements FILE [--by-kind] "
                 "[--without-transactions] [--without-stock-reads]\n";
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "tavrino_bench: " << error.what() << "\n";
    return 1;
  }
}
