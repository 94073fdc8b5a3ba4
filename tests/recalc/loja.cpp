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

Loja::Loja(const std::string& fixture, char decimalSeparator)
    : db("recalc"), connection(db.Options()), recalculo(connection, view) {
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
  std::vector<std::string> all = db.Statements(connection.ThreadId());
  auto first = std::find(all.begin(), all.end(), "select id from produtograde");
  return {first, all.end()};
}

}  // namespace tavrino::recalc::testing
