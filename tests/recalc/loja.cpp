#include "loja.h"

#include <algorithm>
#include <cstdlib>

namespace tavrino::recalc::testing {

Loja::Loja(const std::string& fixture, char decimalSeparator, const std::string& optionLines)
    : db("recalc"),
      connection(store::ConnectionOptions{"tavrino", db.WriteOptionFile(optionLines)}),
      recalculo(connection, view) {
  db.LoadSchema();
  if (!fixture.empty()) db.Load(fixture);
  store::RegionalSettings settings;
  settings.decimalSeparator = decimalSeparator;
  connection.SetRegionalSettings(settings);
}

bool Loja::Gera(int itens) {
  const std::string command = std::string(TAVRINO_SOURCE_DIR) + "/scripts/make-store.sh --port " +
                              std::to_string(tavrino::testing::TestPort()) + " --database " +
                              db.Name() + " --items " + std::to_string(itens);
  return std::system(command.c_str()) == 0;
}

std::vector<std::vector<std::string>> Loja::EstoquesEsperados() {
  db.admin().Exec("USE `" + db.Name() + "`");
  return db.admin().Rows(tavrino::testing::ReadFile(TAVRINO_SOURCE_DIR "/sql/expected-stock.sql"));
}

std::vector<std::vector<std::string>> Loja::Estoques() {
  return db.admin().Rows("SELECT id, qtestoque FROM `" + db.Name() + "`.produtograde ORDER BY id");
}

std::vector<std::string> Loja::Statements() {
  return db.Statements(connection.ThreadId());
}

}  // namespace tavrino::recalc::testing
