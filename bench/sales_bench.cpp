// What a store's point of sale meets while a recalculation runs: a point of sale on a connection
// of its own sells at a steady pace (100 sales a second unless told), and once it has sold for a
// second the run starts, through the same code the button runs, with the engine the option file
// names. The sales started from the run's start until its end are measured: how many were made,
// how many failed (by the server's error number) and how long each took, from its first statement
// sent to its last one answered.
//
//   tavrino_sales_bench --options FILE --style lock|transaction|autocommit
//                       [--rate N] [--window S] [--no-run S]
//
// Each sale records an order of one unit of a random item (pedido, pedidoitens, pedidoitensgrade)
// and takes that unit off the item's stock (produtograde.qtestoque):
//   lock         inside LOCK TABLES pedido WRITE, pedidoitens WRITE, pedidoitensgrade WRITE,
//                produtograde WRITE ... UNLOCK TABLES, as a point of sale makes a sale whole on a
//                store with tables that take no transactions (MyISAM);
//   transaction  inside START TRANSACTION ... COMMIT;
//   autocommit   four plain statements, each committed by itself; a failed one ends the sale
//                there (the rest of it is not sent).
// A failed sale in the first two styles is closed with UNLOCK TABLES or ROLLBACK, which counts in
// its time. The point of sale keeps its server's session defaults (lock waits included), as a
// point of sale does. Sales are paced, not caught up: one that took longer than the pace is
// followed by the next at once, and then the pace goes on from there.
//
// --window S: a run still going S seconds after its start is ended there (the run's view raises
// at its next servicing of events, as the window does when the program is asked to end), and the
// sales are measured over those S seconds (default 30). --no-run S: no run, the sales of S seconds
// (the baseline).
//
// Prints one line of "key=value" pairs (items_done: the statement engine's items when it was cut or
// failed), then a line "error=N count=K message=..." for each error number the sales met, and
// "run_error=..." when the run ended in an error of its own (run_failed=1, run_error_number: the
// server's or client's number, 0 for an error the program words itself).

#include <mysql.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_connect.h"
#include "recalc/recalculo.h"
#include "store/connection.h"
#include "store/store_error.h"

namespace {

using tavrino::bench::Connect;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

enum class Style { Lock, Transaction, Autocommit };

// One statement; its error number (0: none). Any result is read and dropped.
unsigned Send(MYSQL* mysql, const std::string& sql) {
  if (mysql_real_query(mysql, sql.data(), sql.size()) != 0) return mysql_errno(mysql);
  if (MYSQL_RES* result = mysql_store_result(mysql)) mysql_free_result(result);
  return mysql_errno(mysql);
}

std::vector<std::string> Column(MYSQL* mysql, const std::string& sql) {
  if (mysql_real_query(mysql, sql.data(), sql.size()) != 0) {
    throw std::runtime_error(std::string(mysql_error(mysql)) + " in: " + sql);
  }
  MYSQL_RES* result = mysql_store_result(mysql);
  std::vector<std::string> values;
  while (MYSQL_ROW row = mysql_fetch_row(result)) values.emplace_back(row[0] ? row[0] : "");
  mysql_free_result(result);
  return values;
}

struct Sale {
  Clock::time_point start;
  Clock::duration time{};
  unsigned error = 0;  // the first statement error, 0 for a sale made
};

// The point of sale: from its start until Stop, a sale every 1/rate seconds on its own connection.
class PointOfSale {
 public:
  PointOfSale(const std::string& optionFile, Style style, double rate)
      : mysql_(Connect(optionFile)), style_(style), pace_(std::chrono::duration_cast<Clock::duration>(
                                                        std::chrono::duration<double>(1.0 / rate))) {
    items_ = Column(mysql_, "SELECT id FROM produtograde");
    if (items_.empty()) throw std::runtime_error("the store has no items");
    order_ = std::stoll(Column(mysql_, "SELECT COALESCE(MAX(numped), 0) FROM pedido")[0]);
    line_ = std::stoll(Column(mysql_, "SELECT COALESCE(MAX(coditem), 0) FROM pedidoitens")[0]);
    thread_ = std::thread([this] { Sell(); });
  }
  ~PointOfSale() {
    Stop();
    mysql_close(mysql_);
  }
  PointOfSale(const PointOfSale&) = delete;
  PointOfSale& operator=(const PointOfSale&) = delete;

  // Waits for the sale under way to end; the sales are read after it.
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  std::vector<Sale> sales;
  std::map<unsigned, std::string> messages;  // the first message of each error number

 private:
  void Sell() {
    std::mt19937_64 random(7);
    auto next = Clock::now();
    while (!stop_) {
      std::this_thread::sleep_until(next);
      const std::string item = items_[random() % items_.size()];
      const std::string order = std::to_string(++order_);
      const std::string line = std::to_string(++line_);
      const std::vector<std::string> statements = {
          "INSERT INTO pedido (numped, Estatistica, tipopedido, dtpedido, hrpedido) VALUES (" +
              order + ", 'S', 'I', CURDATE(), CURTIME())",
          "INSERT INTO pedidoitens (coditem, numped) VALUES (" + line + ", " + order + ")",
          "INSERT INTO pedidoitensgrade (coditem, idGrade, qt) VALUES (" + line + ", " + item +
              ", 1)",
          "UPDATE produtograde SET qtestoque = qtestoque - 1 WHERE id = " + item};
      Sale sale;
      sale.start = Clock::now();
      Sell(statements, sale);
      sale.time = Clock::now() - sale.start;
      sales.push_back(sale);
      next = std::max(next + pace_, Clock::now());
    }
  }

  void Sell(const std::vector<std::string>& statements, Sale& sale) {
    const auto send = [&](const std::string& sql) {
      const unsigned error = Send(mysql_, sql);
      if (error != 0 && messages.count(error) == 0) messages[error] = mysql_error(mysql_);
      return error;
    };
    if (style_ == Style::Autocommit) {
      for (const std::string& statement : statements) {
        if ((sale.error = send(statement)) != 0) return;
      }
      return;
    }
    const bool lock = style_ == Style::Lock;
    sale.error = send(lock ? "LOCK TABLES pedido WRITE, pedidoitens WRITE, pedidoitensgrade WRITE, "
                             "produtograde WRITE"
                           : "START TRANSACTION");
    for (std::size_t i = 0; sale.error == 0 && i < statements.size(); ++i) {
      sale.error = send(statements[i]);
    }
    if (sale.error == 0) {
      sale.error = send(lock ? "UNLOCK TABLES" : "COMMIT");
      if (sale.error == 0) return;
    }
    send(lock ? "UNLOCK TABLES" : "ROLLBACK");
  }

  MYSQL* mysql_;
  Style style_;
  Clock::duration pace_;
  std::vector<std::string> items_;
  long long order_ = 0;
  long long line_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Raised by the run's view at the end of the window.
struct WindowOver {};

// Ends the run at its first servicing of events past the deadline; counts the items of the
// statement engine (its gauge goes item by item).
class WindowView : public tavrino::recalc::RunView {
 public:
  explicit WindowView(Clock::time_point deadline) : deadline_(deadline) {}
  void SetGaugeMinValue(int) override {}
  void SetGaugeMaxValue(int value) override { items = value; }
  void SetGaugeProgress(int value) override { done = value; }
  void SetGaugeVisible(bool) override {}
  void ProcessMessages() override {
    if (Clock::now() >= deadline_) throw WindowOver{};
  }
  void SetWaitingForStore(bool) override {}
  void Wait(std::chrono::milliseconds time) override {
    ProcessMessages();
    std::this_thread::sleep_for(time);
  }

  int items = 0;
  int done = 0;

 private:
  Clock::time_point deadline_;
};

double Percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(sorted.size())));
  return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

int Measure(const std::string& optionFile, Style style, double rate, double window,
            double noRun) {
  // The run's connection opens before the point of sale starts, as the window's is open.
  tavrino::store::Connection connection(tavrino::store::ConnectionOptions{"tavrino", optionFile});
  connection.Database();
  const bool baseline = noRun > 0;

  PointOfSale pos(optionFile, style, rate);
  std::this_thread::sleep_for(std::chrono::seconds(1));

  const auto start = Clock::now();
  const auto deadline =
      start + std::chrono::duration_cast<Clock::duration>(
                  std::chrono::duration<double>(baseline ? noRun : window));
  WindowView view(deadline);
  std::string engine = "none";
  std::string runError;
  unsigned runErrorNumber = 0;
  bool cut = false;
  if (baseline) {
    std::this_thread::sleep_until(deadline);
  } else {
    tavrino::recalc::Recalculo recalculo(connection, view);
    // The engine the run took (with none configured, the one the store's tables call for), as
    // its record has it on every way out.
    struct Motor : tavrino::recalc::Diario {
      void Comeca(const Corrida&) noexcept override {}
      void Alterado(const std::string&, const std::string&, const std::string&) override {}
      void Termina(const Corrida& corrida) noexcept override { motor = corrida.motor; }
      tavrino::recalc::Motor motor = tavrino::recalc::Motor::Comandos;
    } motor;
    recalculo.diario = &motor;
    try {
      recalculo.Iniciar();
    } catch (const WindowOver&) {
      cut = true;
    } catch (const tavrino::store::StoreError& error) {
      runError = error.what();
      runErrorNumber = error.errorNumber();
    } catch (const std::exception& error) {
      runError = error.what();
    }
    engine = motor.motor == tavrino::recalc::Motor::Conjunto ? "set" : "statements";
  }
  const auto end = Clock::now();
  pos.Stop();

  std::vector<double> times;
  long made = 0;
  long failed = 0;
  std::map<unsigned, long> errors;
  for (const Sale& sale : pos.sales) {
    if (sale.start < start || sale.start >= end) continue;
    times.push_back(Seconds(sale.time) * 1000.0);
    if (sale.error == 0) {
      ++made;
    } else {
      ++failed;
      ++errors[sale.error];
    }
  }
  std::sort(times.begin(), times.end());
  std::printf(
      "run=%s seconds=%.3f cut=%d run_failed=%d run_error_number=%u items=%d items_done=%d "
      "sales=%ld failed=%ld p50_ms=%.1f p99_ms=%.1f max_ms=%.1f\n",
      engine.c_str(), Seconds(end - start), cut ? 1 : 0, runError.empty() ? 0 : 1, runErrorNumber,
      view.items, view.done, made, failed,
      Percentile(times, 0.50), Percentile(times, 0.99), times.empty() ? 0.0 : times.back());
  for (const auto& [number, count] : errors) {
    std::printf("error=%u count=%ld message=%s\n", number, count, pos.messages[number].c_str());
  }
  if (!runError.empty()) std::printf("run_error=%s\n", runError.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto option = [&](const std::string& name, const std::string& otherwise = {}) {
    auto it = std::find(args.begin(), args.end(), name);
    return it != args.end() && it + 1 != args.end() ? *(it + 1) : otherwise;
  };
  const std::string styleName = option("--style");
  const std::map<std::string, Style> styles = {
      {"lock", Style::Lock}, {"transaction", Style::Transaction}, {"autocommit", Style::Autocommit}};
  try {
    if (!option("--options").empty() && styles.count(styleName) != 0) {
      const double rate = std::stod(option("--rate", "100"));
      const double window = std::stod(option("--window", "30"));
      const double noRun = std::stod(option("--no-run", "0"));
      if (rate > 0 && window > 0 && noRun >= 0) {
        return Measure(option("--options"), styles.at(styleName), rate, window, noRun);
      }
    }
    std::cerr << "usage: tavrino_sales_bench --options FILE --style lock|transaction|autocommit "
                 "[--rate N] [--window S] [--no-run S]\n";
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "tavrino_sales_bench: " << error.what() << "\n";
    return 1;
  }
}
