// What a run shows on the gauge, and how start requests that arrive during a run are served.

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "loja.h"

namespace tavrino::recalc::testing {
namespace {

using Events = std::vector<std::string>;

Events Repeat(const Events& run, int times) {
  Events all;
  for (int i = 0; i < times; ++i) all.insert(all.end(), run.begin(), run.end());
  return all;
}

struct GaugeCase {
  const char* name;
  const char* fixture;
  Events run;  // the gauge of each run; the progress is never reset at a run's start
};

const GaugeCase kGaugeCases[] = {
    {"ThreeItems",
     "INSERT INTO produtograde SELECT seq, 1, 'M', 'azul', 0 FROM seq_1_to_3;",
     {"min 0", "visible 1", "max 3", "progress 1", "eventos", "progress 2", "eventos", "progress 3",
      "eventos"}},
    {"EmptyProdutograde", "", {"min 0", "visible 1", "max 0"}},
};

class Gauge : public ::testing::TestWithParam<GaugeCase> {};

TEST_P(Gauge, ShowsTheItemsDoneInTwoRuns) {
  const GaugeCase& c = GetParam();
  Loja loja(c.fixture);
  loja.recalculo.Iniciar();
  loja.recalculo.Iniciar();
  EXPECT_EQ(loja.view.events, Repeat(c.run, 2));
}

INSTANTIATE_TEST_SUITE_P(Recalc, Gauge, ::testing::ValuesIn(kGaugeCases), CaseName());

// Start requests issued from inside the run's event servicing (a second click, the hourly
// trigger). Servicings are counted over all runs: two items, so two per run.
struct QueueCase {
  const char* name;
  std::vector<int> requestsAt;  // servicings during which a start request arrives
  int failAt;                   // servicing that raises an error; 0 for none
  int runs;
};

const QueueCase kQueueCases[] = {
    {"NoRequest", {}, 0, 1},
    {"OneRequestRunsOnceAfter", {1}, 0, 2},
    {"TwoRequestsStillOneRun", {1, 2}, 0, 2},
    {"RequestDuringTheQueuedRun", {2, 3}, 0, 3},
    {"ErrorDropsTheRequest", {1}, 2, 1},
};

class StartRequests : public ::testing::TestWithParam<QueueCase> {};

TEST_P(StartRequests, AreServedOneRunAtATime) {
  const QueueCase& c = GetParam();
  Loja loja("INSERT INTO produtograde SELECT seq, 1, 'M', 'azul', 0 FROM seq_1_to_2;");
  loja.view.onEvents = [&](int servicing) {
    EXPECT_TRUE(loja.recalculo.Running());
    const auto& at = c.requestsAt;
    if (std::find(at.begin(), at.end(), servicing) != at.end()) loja.recalculo.Iniciar();
    if (servicing == c.failAt) throw std::runtime_error("encerrando");
  };

  if (c.failAt != 0) {
    EXPECT_THROW(loja.recalculo.Iniciar(), std::runtime_error);
  } else {
    loja.recalculo.Iniciar();
  }

  // Each run's gauge is whole and in one piece: no run started inside another.
  const Events oneRun = {"min 0",   "visible 1",  "max 2",  "progress 1",
                         "eventos", "progress 2", "eventos"};
  EXPECT_EQ(loja.view.events, Repeat(oneRun, c.runs));
  EXPECT_FALSE(loja.recalculo.Running());
  const auto statements = loja.Statements();
  EXPECT_EQ(std::count(statements.begin(), statements.end(), "select id from produtograde"),
            c.runs);

  // Nothing is left over: the next request is one run.
  loja.view.onEvents = nullptr;
  loja.view.events.clear();
  loja.recalculo.Iniciar();
  EXPECT_EQ(loja.view.events, oneRun);
}

INSTANTIATE_TEST_SUITE_P(Recalc, StartRequests, ::testing::ValuesIn(kQueueCases), CaseName());

}  // namespace
}  // namespace tavrino::recalc::testing
