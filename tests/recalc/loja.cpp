/*
 * Builds a test store in a database of its own, reads its stocks back, and runs a simulated till
 * against it from a second thread. The recalculation works through one connection, while fixtures
 * and checks go through the admin session, so the two can be told apart in the server's statement
 * record. The till shares only atomics with the test while it sells; its plain fields may be read
 * once Para has joined the thread.
 */
#include "loja.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

namespace tavrino::recalc::testing {

// Members are built in the order the struct declares them: the connection needs the option file
// that db writes, and recalculo needs both the connection and the view. The fixture is loaded
// after the schema because it inserts into its tables.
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

// The result is true only when the script exits with status 0, so a script that could not be
// started also counts as a failure.
bool Loja::Gera(int itens) {
  const std::string command = std::string(TAVRINO_SOURCE_DIR) + "/scripts/make-store.sh --port " +
                              std::to_string(tavrino::testing::TestPort()) + " --database " +
                              db.Name() + " --items " + std::to_string(itens);
  return std::system(command.c_str()) == 0;
}

std::vector<std::vector<std::string>> Loja::EstoquesEsperados() {
  // This makes the store's database the default for the query read from the file.
  db.admin().Exec("USE `" + db.Name() + "`");
  return db.admin().Rows(tavrino::testing::ReadFile(TAVRINO_SOURCE_DIR "/sql/expected-stock.sql"));
}

// The database is named in the query, so no earlier USE matters. The order by id lets callers
// compare these rows with the expected ones index by index.
std::vector<std::vector<std::string>> Loja::Estoques() {
  return db.admin().Rows("SELECT id, qtestoque FROM `" + db.Name() + "`.produtograde ORDER BY id");
}

std::vector<std::string> Loja::Statements() {
  return db.Statements(connection.ThreadId());
}

// The thread starts during construction, which works because thread_ is the last member declared
// and everything the loop uses already exists. The Loja is held by reference and must outlive this
// object.
PontoDeVenda::PontoDeVenda(Loja& loja, std::function<int()> item, Venda venda)
    : thread_([this, &loja, item = std::move(item), venda] {
        tavrino::testing::Admin pdv;
        pdv.Exec("USE `" + loja.db.Name() + "`");
        // A session under LOCK TABLES can reach only the tables it locked, so all four that a sale
        // writes are listed. A null here means that each statement stands alone.
        const char* const inicio =
            venda == Venda::Transacao      ? "START TRANSACTION"
            : venda == Venda::TravaTabelas ? "LOCK TABLES pedido WRITE, pedidoitens WRITE, "
                                             "pedidoitensgrade WRITE, produtograde WRITE"
                                           : nullptr;
        const char* const fim = venda == Venda::Transacao      ? "COMMIT"
                                : venda == Venda::TravaTabelas ? "UNLOCK TABLES"
                                                               : nullptr;
        // Table locks have nothing to roll back: a failed sale just releases them, and the
        // statements already run stay.
        const char* const desfaz = venda == Venda::Transacao ? "ROLLBACK" : fim;
        std::mt19937 rng(7);
        for (int numero = 1; !parar_; ++numero) {
          const std::string pedido = std::to_string(10'000'000 + numero);
          // The item is asked for once per sale, so the stock, the order line and the count all
          // refer to the same one.
          const int escolhido = item();
          const std::string grade = std::to_string(escolhido);
          const std::string baixa =
              "UPDATE produtograde SET qtestoque = qtestoque - 1 WHERE id = " + grade;
          try {
            if (inicio != nullptr) pdv.Exec(inicio);
            // Sale 2 takes the stock before its order is recorded, sale 3 after it.
            if (numero % 2 == 0) pdv.Exec(baixa);
            pdv.Exec("INSERT INTO pedido VALUES (" + pedido + ", 'S', 'I', CURDATE(), CURTIME())");
            pdv.Exec("INSERT INTO pedidoitens VALUES (" + pedido + ", " + pedido + ")");
            // A pause of up to 2 ms inside the sale gives a run time to meet it half done.
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 2000));
            pdv.Exec("INSERT INTO pedidoitensgrade (coditem, idGrade, qt) VALUES (" + pedido +
                     ", " + grade + ", 1)");
            if (numero % 2 == 1) pdv.Exec(baixa);
            if (fim != nullptr) pdv.Exec(fim);
            // Counting comes after the closing statement, so a failed sale is never counted. The
            // total goes up last: whoever sees it rise finds the other counts already updated.
            ++vendidos[escolhido];
            if (contando) ++vendasContadas;
            ++vendas;
          } catch (const std::exception& erro) {
            if (falhas++ == 0) primeiraFalha = erro.what();
            if (desfaz != nullptr) pdv.Exec(desfaz);
          }
          // The next customer: a moment between two sales, as at any till.
          std::this_thread::sleep_for(std::chrono::microseconds(500 + rng() % 1000));
        }
      }) {}

// The number is a total since the start, so to wait for one more sale a caller passes the current
// count plus one.
bool PontoDeVenda::EsperaVendas(int quantas, std::chrono::seconds prazo) {
  const auto limite = std::chrono::steady_clock::now() + prazo;
  while (vendas < quantas) {
    if (std::chrono::steady_clock::now() > limite) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// Destroying a std::thread that is still joinable ends the program, so the join must come first.
PontoDeVenda::~PontoDeVenda() {
  Para();
}

// The flag is read only between sales, so the sale in progress is finished or undone before the
// join returns. A second call finds nothing to join.
void PontoDeVenda::Para() {
  parar_ = true;
  if (thread_.joinable()) thread_.join();
}

void ConfereEstoques(Loja& loja) {
  const auto esperado = loja.EstoquesEsperados();
  const auto obtido = loja.Estoques();
  ASSERT_EQ(obtido.size(), esperado.size());
  int errados = 0;
  for (std::size_t i = 0; i < obtido.size(); ++i) {
    // The counter goes up for each wrong row, but only the first five are described: with 12
    // wrong, five are named and the final check reports 12.
    if (obtido[i] != esperado[i] && ++errados <= 5) {
      ADD_FAILURE() << "item " << obtido[i][0] << ": " << obtido[i][1] << " instead of "
                    << esperado[i][1];
    }
  }
  EXPECT_EQ(errados, 0);
}

std::string Padrao(const std::string& texto, Loja& loja) {
  const std::pair<std::string, std::string> marcas[] = {
      {"{banco}", loja.db.Name()},
      {"{porta}", std::to_string(tavrino::testing::TestPort())},
      {"{qualquer}", ""}};
  std::string padrao;
  // Marks are tried before escaping, since their braces would otherwise be taken as literal text.
  // For example, "a.b {qualquer}" becomes "a\.b .*". A brace that starts no mark is escaped like
  // any other special character.
  for (std::size_t at = 0; at < texto.size();) {
    bool marca = false;
    for (const auto& [nome, valor] : marcas) {
      if (texto.compare(at, nome.size(), nome) != 0) continue;
      padrao += nome == "{qualquer}" ? ".*" : valor;
      at += nome.size();
      marca = true;
      break;
    }
    if (marca) continue;
    if (std::string_view("\\.^$|()[]{}*+?").find(texto[at]) != std::string_view::npos) {
      padrao += '\\';
    }
    padrao += texto[at++];
  }
  return padrao;
}

}  // namespace tavrino::recalc::testing
