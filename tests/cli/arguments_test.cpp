// What the command line takes, and the messages for what it does not.

#include <gtest/gtest.h>

#include "cli/linha_de_comando.h"
#include "environment.h"

namespace tavrino::cli {
namespace {

// Checks the command line parser by calling LeArgumentos directly with lists of arguments. Refused
// lists must throw ErroDeUso with the exact Portuguese text; accepted ones are checked through the
// fields of the Pedido that comes back. What the tests share is the process environment:
// TAVRINO_DEFAULTS_FILE feeds the option file's path, so a test that depends on it sets or clears
// it first.
struct RefusedCase {
  std::vector<std::string> args;
  const char* message;
};

TEST(Arguments, AreRefusedWithAClearMessage) {
  // The texts are matched whole, so rewording a message in the parser means changing it here too.
  // The wait cases sit just outside the accepted range of 0 to 86400: -1 and 86401. --explain
  // fails the same way with neither --item nor --product and with both, since it needs exactly
  // one.
  const RefusedCase cases[] = {
      {{"--engine=fast", "--recalculate"},
       "Motor desconhecido \"fast\": use --engine=set ou --engine=statements"},
      {{"--recalculate", "--wait=soon"},
       "--wait=soon: informe os segundos de espera, de 0 a 86400"},
      {{"--recalculate", "--wait=-1"}, "--wait=-1: informe os segundos de espera, de 0 a 86400"},
      {{"--recalculate", "--wait=86401"},
       "--wait=86401: informe os segundos de espera, de 0 a 86400"},
      {{"--check", "--recalculate"}, "Uma ação de cada vez: --check ou --recalculate"},
      {{"--recalculate", "--help"}, "Uma ação de cada vez: --recalculate ou --help"},
      {{"--check", "--engine=set"}, "--engine só vale com --recalculate"},
      {{"--wait=5"}, "--wait só vale com --check ou --recalculate"},
      {{"--recalculate", "--wait"}, "--wait precisa de um valor: --wait=SEGUNDOS"},
      {{"--engine=", "--recalculate"}, "--engine precisa de um valor: --engine=set|statements"},
      {{"--check=yes"}, "--check não leva valor"},
      {{"--group=a b", "--check"}, "--group=a b: o nome do grupo leva só letras, dígitos, _ . e -"},
      {{"--defaults-file"}, "--defaults-file precisa de um valor: --defaults-file=ARQUIVO"},
      {{"--recalcular"}, "Opção desconhecida: --recalcular (veja tavrino --help)"},
      {{"--recalculate", "--item=5"}, "--item só vale com --history ou --explain"},
      {{"--explain", "--since=2024-03-15", "--item=5"},
       "--since, --run e --all-stores só valem com --history"},
      {{"--check", "--product=10"}, "--product e --all só valem com --explain"},
      {{"--history", "--all"}, "--product e --all só valem com --explain"},
      {{"--explain"}, "--explain explica um item ou um produto: --item=ID ou --product=CÓDIGO"},
      {{"--explain", "--item=5", "--product=10"},
       "--explain explica um item ou um produto: --item=ID ou --product=CÓDIGO"},
      {{"--explain", "--product=10", "--all"}, "--all vale com --explain --item"},
      {{"--explain", "--item=x"}, "--item=x: o id de um item é um número inteiro"},
      {{"--explain", "--product"}, "--product precisa de um valor: --product=CÓDIGO"},
      {{"--history", "--run=3", "--item=5"},
       "--run mostra uma corrida inteira: sem --item nem --since"},
      {{"--history", "--item=5a"}, "--item=5a: o id de um item é um número inteiro"},
      {{"--history", "--since=2024-02-30"},
       "--since=2024-02-30: informe um dia, como 2024-03-15 ou 15/03/2024"},
      {{"--history", "--run=0"}, "--run=0: informe o número de uma corrida"},
      {{"-c"}, "Argumento inesperado: -c (veja tavrino --help)"},
      {{"loja"}, "Argumento inesperado: loja (veja tavrino --help)"},
  };
  for (const RefusedCase& c : cases) {
    // The try is inside the loop so that a refusal ends only its own case. An exception of another
    // type is not caught here: it would end the test with the remaining cases unchecked.
    try {
      LeArgumentos(c.args);
      // Reached only when LeArgumentos returns, that is, when it accepted the list. The failure is
      // not fatal, so the loop goes on.
      ADD_FAILURE() << "took " << ::testing::PrintToString(c.args);
    } catch (const ErroDeUso& error) {
      // STREQ compares the characters; EXPECT_EQ on two char pointers would compare addresses.
      EXPECT_STREQ(error.what(), c.message) << ::testing::PrintToString(c.args);
    }
  }
}

TEST(Arguments, NameTheActionAndItsSettings) {
  // A value left in the environment would turn up in optionFile and break the check for an empty
  // path below.
  tavrino::testing::UnsetEnvironment("TAVRINO_DEFAULTS_FILE");
  const Pedido nada = LeArgumentos({});
  EXPECT_EQ(nada.acao, Acao::Janela);
  EXPECT_EQ(nada.conexao.optionGroup, "tavrino");
  EXPECT_EQ(nada.conexao.optionFile, "");
  EXPECT_EQ(nada.espera, std::chrono::seconds(600));
  // No engine named stays distinct from either engine: motor is empty, not a default choice.
  EXPECT_FALSE(nada.motor);

  // --wait=0 is the lowest accepted wait and must come back as 0 seconds, not as the default of
  // 600.
  const Pedido tudo = LeArgumentos({"--recalculate", "--engine=set", "--wait=0", "--group=loja_2",
                                    "--defaults-file=/etc/tavrino/loja.cnf"});
  EXPECT_EQ(tudo.acao, Acao::Recalcula);
  EXPECT_EQ(tudo.motor, recalc::Motor::Conjunto);
  EXPECT_EQ(tudo.espera, std::chrono::seconds(0));
  EXPECT_EQ(tudo.conexao.optionGroup, "loja_2");
  EXPECT_EQ(tudo.conexao.optionFile, "/etc/tavrino/loja.cnf");

  // Repeating one action is accepted; only two different ones are refused.
  EXPECT_EQ(LeArgumentos({"--check", "--check"}).acao, Acao::Confere);
  EXPECT_EQ(LeArgumentos({"--version"}).acao, Acao::Versao);
  // An item's id may be negative, unlike a run's number, where 0 is already refused. The date here
  // uses the day/month/year form.
  const Pedido historico = LeArgumentos({"--history", "--item=-7", "--since=15/03/2024"});
  EXPECT_EQ(historico.acao, Acao::Historico);
  EXPECT_EQ(historico.item, "-7");
  EXPECT_TRUE(historico.desde.has_value());
  EXPECT_EQ(LeArgumentos({"--history", "--run=12"}).corrida, 12);
  const Pedido extrato = LeArgumentos({"--explain", "--item=42", "--all"});
  EXPECT_EQ(extrato.acao, Acao::Explica);
  EXPECT_EQ(extrato.item, "42");
  EXPECT_TRUE(extrato.todas);
  // The product code stays text: read as a number, 0815 would lose its leading zero.
  EXPECT_EQ(LeArgumentos({"--explain", "--product=0815"}).produto, "0815");
  // The desktop program takes the settings too.
  EXPECT_EQ(LeArgumentos({"--group=loja_2"}).conexao.optionGroup, "loja_2");
}

TEST(Arguments, TheDefaultsFileComesFromTheEnvironmentUnlessGiven) {
  tavrino::testing::SetEnvironment("TAVRINO_DEFAULTS_FILE", "/run/tavrino.cnf");
  EXPECT_EQ(LeArgumentos({"--check"}).conexao.optionFile, "/run/tavrino.cnf");
  // The variable is still set here, so this shows that the option wins over it.
  EXPECT_EQ(LeArgumentos({"--check", "--defaults-file=/etc/loja.cnf"}).conexao.optionFile,
            "/etc/loja.cnf");
  // The environment belongs to the whole process, so the path would otherwise reach tests that run
  // later in it.
  tavrino::testing::UnsetEnvironment("TAVRINO_DEFAULTS_FILE");
}

}  // namespace
}  // namespace tavrino::cli
