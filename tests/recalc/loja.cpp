#include "loja.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tavrino::recalc::testing {

namespace {

std::string Schema() {
  std::ifstream file(TAVRINO_STORE_SCHEMA);
  if (!file) throw std::runtime_error("cannot read " TAVRINO_STORE_SCHEMA);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

Loja::Loja(const std::string& fixture, char decimalSeparator, const std::string& optionLines)
    : db("recalc"),
      connection(store::ConnectionOptions{"tavrino", db.WriteOptionFile(optionLines)}),
      recalculo(connection, view) {
  db.Load(Schema());
  if (!fixture.empty()) db.Load(fixture);
  store::RegionalSettings settings;
  settings.decimalSeparator = decimalSeparator;
  connection.SetRegionalSettings(settings);
}

std::vector<std::vector<std::string>> Loja::Estoques() {
  return db.admin().Rows("SELECT id, qtestoque FROM `" + db.Name() + "`.produtograde ORDER BY id");
}

std::vector<std::string> Loja::Statements() {
  return db.Statements(connection.ThreadId());
}

}  // namespace tavrino::recalc::testing
