// A run over a generated store of a few hundred items, checked item by item against the stock
// computed independently in one set-based query.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "loja.h"

namespace tavrino::recalc::testing {
namespace {

TEST(GeneratedStore, EveryItemGetsTheStockOfItsMovements) {
  Loja loja({}, ',');
  ASSERT_TRUE(loja.Gera(400));
  auto& admin = loja.db.admin();
  admin.Exec("USE `" + loja.db.Name() + "`");
  // The generator leaves stale stocks: the run has something to put right.
  ASSERT_NE(admin.Scalar("SELECT COUNT(*) FROM produtograde WHERE qtestoque <> 0"), "0");

  loja.recalculo.Iniciar();

  const auto expected = loja.EstoquesEsperados();
  const auto actual = loja.Estoques();
  ASSERT_EQ(actual.size(), 400u);
  ASSERT_EQ(expected.size(), actual.size());
  int fractional = 0;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_EQ(actual[i], expected[i]) << "item " << actual[i][0];
    if (actual[i][1].substr(actual[i][1].size() - 3) != "000") ++fractional;
  }
  // The store exercises decimal counts and amounts under a comma desktop.
  EXPECT_GT(fractional, 0);
  EXPECT_EQ(loja.view.servicings, 400);
}

}  // namespace
}  // namespace tavrino::recalc::testing
