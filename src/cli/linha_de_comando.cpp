/*
 * Turns the command line into a request and carries it out. Principal has LeArgumentos parse and
 * check the arguments; a request for the window goes back to the caller with its connection
 * options, and the others go to Executa, which picks the action's function and turns errors into
 * exit statuses. Results go to out, mostly as tab-separated lines, while progress, warnings and
 * errors go to err, so that out can be piped. Confere and Recalcula share Progresso, which draws
 * the progress and is also where a request to end stops a run, by throwing Interrupcao.
 */
#include "cli/linha_de_comando.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>

#include "cli/plataforma.h"
#include "historico/consultas.h"
#include "historico/decimal.h"
#include "historico/historico.h"
#include "recalc/conjunto.h"
#include "recalc/extrato.h"
#include "recalc/falhas.h"
#include "recalc/trava_loja.h"
#include "store/option_files.h"
#include "store/store_error.h"

namespace tavrino::cli {

namespace {

using Relogio = std::chrono::steady_clock;

// In seconds, one day. The message for a wrong --wait writes the number out, so the two change
// together.
constexpr long kEsperaMaxima = 86400;

// --help: the actions and the options with what each does, and paragraphs, each wrapped to the
// terminal's usual width.
struct LinhaDaAjuda {
  const char* nome;
  const char* texto;
};
constexpr LinhaDaAjuda kAcoesDaAjuda[] = {
    {"--check",
     "confere o estoque de cada item sem mudar nada: uma linha por item diferente (id, estoque "
     "gravado, recalculado, diferença)"},
    {"--recalculate", "recalcula o estoque de todos os itens e sai"},
    {"--history",
     "mostra as corridas da loja guardadas no histórico, uma por linha (número, início, fim, "
     "origem, motor, loja, itens, alterados, resultado), da mais antiga à mais recente"},
    {"--explain",
     "explica o estoque de um item (--item=ID): o inventário, cada movimento que conta com o "
     "saldo, o estoque recalculado e o gravado; ou a grade de um produto (--product=CÓDIGO): "
     "id, tamanho, cor, gravado, recalculado, diferença. Só lê a loja"},
    {"--help", "mostra esta ajuda"},
    {"--version", "mostra a versão"},
};
constexpr LinhaDaAjuda kOpcoesDaAjuda[] = {
    {"--engine=set|statements",
     "motor do recálculo (padrão: engine= do grupo de opções, ou o que as tabelas pedem)"},
    {"--wait=SEGUNDOS", "quanto esperar por outro recálculo desta loja (padrão 600)"},
    {"--group=NOME", "lê as configurações do grupo [NOME] em vez de [tavrino]"},
    {"--defaults-file=ARQUIVO", "lê só este arquivo de opções (ou TAVRINO_DEFAULTS_FILE)"},
    {"--item=ID",
     "com --history: as mudanças deste item, corrida a corrida; com --explain: o extrato deste "
     "item"},
    {"--product=CÓDIGO", "com --explain: a grade deste produto"},
    {"--all",
     "com --explain --item: também os movimentos que não contam, cada um com o motivo"},
    {"--since=DATA", "com --history: desde este dia (AAAA-MM-DD ou DD/MM/AAAA)"},
    {"--run=N", "com --history: os itens que a corrida N alterou (item, antes, depois, diferença)"},
    {"--all-stores",
     "com --history: as corridas de todas as lojas do arquivo, não só as da loja do grupo de "
     "opções (com --item, uma coluna com a loja)"},
};
constexpr std::size_t kColunas = 79;
constexpr std::size_t kRecuo = 26;

// Characters, not bytes, of UTF-8 text.
std::size_t Largura(std::string_view texto) {
  std::size_t n = 0;
  // Bytes of the form 10xxxxxx continue a character and are not counted: "AÇÃO" is six bytes but
  // four columns.
  for (const char c : texto) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// texto's words filling lines of kColunas columns; the first line begins after primeira (already
// recuo columns wide, or wider), the others after recuo blanks.
std::string Preenche(std::string primeira, std::string_view texto, std::size_t recuo) {
  std::string resultado;
  std::string linha = std::move(primeira);
  bool vazia = true;
  // A first part wider than recuo takes a line of its own and the text starts below it. "
  // --defaults-file=ARQUIVO" has 25 columns, fits in 26 and gets one blank.
  if (Largura(linha) > recuo) {
    resultado = linha + "\n";
    linha.assign(recuo, ' ');
  } else {
    // resize counts bytes and Largura columns, hence the difference. "  --product=CÓDIGO" is 19
    // bytes and 18 columns, so it grows to 27 bytes, which are 26 columns.
    linha.resize(linha.size() + recuo - Largura(linha), ' ');
  }
  while (!texto.empty()) {
    const std::size_t fim = texto.find(' ');
    const std::string_view palavra = texto.substr(0, fim);
    // For the last word fim is npos, and npos + 1 wraps to 0: without this case nothing would be
    // removed and the loop would not end.
    texto.remove_prefix(fim == std::string_view::npos ? texto.size() : fim + 1);
    // A word longer than the line is kept whole; the test of vazia keeps it from leaving an empty
    // line before it.
    if (!vazia && Largura(linha) + 1 + Largura(palavra) > kColunas) {
      resultado += linha + "\n";
      linha.assign(recuo, ' ');
      vazia = true;
    }
    if (!vazia) linha += ' ';
    linha += palavra;
    vazia = false;
  }
  return resultado + linha + "\n";
}

std::string Ajuda() {
  std::string ajuda =
      "Uso: tavrino [AÇÃO] [OPÇÕES]\n" +
      Preenche("", "Recalcula o estoque (produtograde.qtestoque) de cada item de grade da loja.",
               0) +
      Preenche("",
               "Sem ação, abre o programa da área de notificação, que recalcula a cada hora "
               "cheia.",
               0) +
      "\nAções:\n";
  for (const LinhaDaAjuda& linha : kAcoesDaAjuda) {
    ajuda += Preenche(std::string("  ") + linha.nome, linha.texto, kRecuo);
  }
  ajuda += "\nOpções:\n";
  for (const LinhaDaAjuda& linha : kOpcoesDaAjuda) {
    ajuda += Preenche(std::string("  ") + linha.nome, linha.texto, kRecuo);
  }
  ajuda += "\n" +
           Preenche("",
                    std::string("As configurações (host, port, user, password, database, engine, "
                                "history, history-days) vêm do grupo de opções ") +
                        kArquivosDeOpcoes,
                    0) +
           Preenche("", kLugarDoHistorico, 0) + "\n" +
           Preenche("",
                    std::string("Saída: 0 tudo certo (--check, --explain: nenhum estoque "
                                "diferente); 1 --check ou --explain achou estoques diferentes; 2 "
                                "erro; 3 outro programa "
                                "recalculou esta loja por mais que --wait; ") +
                        kSaidasInterrompidas +
                        ": --recalculate interrompido, que para ao fim do item (ou lote) em "
                        "andamento e guarda no histórico o que gravou.",
                    0);
  return ajuda;
}

bool SoDigitos(std::string_view texto) {
  // An empty text is refused too. The callers need this beside from_chars, which accepts a minus
  // sign.
  return !texto.empty() && texto.find_first_not_of("0123456789") == std::string_view::npos;
}

bool NomeDeGrupo(std::string_view texto) {
  return !texto.empty() && texto.find_first_not_of(
                               "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                               "0123456789_.-") == std::string_view::npos;
}

// The actions and the options that ask for them.
struct OpcaoDeAcao {
  const char* nome;
  Acao acao;
};
// Both lookups below read this table, so an action added here is parsed and named in messages
// alike. Acao::Janela has no entry: it is what remains when no action is given.
constexpr OpcaoDeAcao kAcoes[] = {{"--check", Acao::Confere},
                                  {"--recalculate", Acao::Recalcula},
                                  {"--history", Acao::Historico},
                                  {"--explain", Acao::Explica},
                                  {"--help", Acao::Ajuda},
                                  {"--version", Acao::Versao}};

const char* NomeDaAcao(Acao acao) {
  for (const OpcaoDeAcao& opcao : kAcoes) {
    if (opcao.acao == acao) return opcao.nome;
  }
  return "";
}

// Null when nome is no action. The pointer leads into the constant table, so it stays valid.
const OpcaoDeAcao* AcaoPeloNome(const std::string& nome) {
  for (const OpcaoDeAcao& opcao : kAcoes) {
    if (nome == opcao.nome) return &opcao;
  }
  return nullptr;
}

// "1 item", "3 itens".
std::string Itens(long long quantos) {
  return std::to_string(quantos) + (quantos == 1 ? " item" : " itens");
}

// Seconds as the Portuguese desktop writes them: "3,52 s".
std::string Segundos(Relogio::duration tempo) {
  char texto[32];
  std::snprintf(texto, sizeof texto, "%.2f s", std::chrono::duration<double>(tempo).count());
  std::string resultado = texto;
  // The decimal sign snprintf writes follows the C locale; where it is a comma already, nothing
  // changes.
  for (char& c : resultado) {
    if (c == '.') c = ',';
  }
  return resultado;
}

// Thrown where the run may stop once the program was asked to end (PedidosDeFim): between two
// items or batches, or while it waits. Not an error: the run is kept as interrupted.
struct Interrupcao {};

// A run's progress on standard error: a bar that redraws itself on a terminal, otherwise, when
// lines are asked for, a line at every tenth of the way (for a log or the journal). The run
// stops at its next item or batch once the program was asked to end.
class Progresso : public recalc::RunView {
 public:
  // err and oQue are held, not copied: both must outlive this object. The callers pass string
  // literals as oQue.
  Progresso(std::ostream& err, bool terminal, bool linhas, const char* oQue)
      : err_(err), terminal_(terminal), linhas_(linhas), oQue_(oQue) {}
  // When an error unwinds the action, the bar's line ends before Executa writes the message, which
  // so starts on a line of its own.
  ~Progresso() override { Termina(); }

  void SetGaugeMinValue(int) override {}
  void SetGaugeMaxValue(int value) override {
    maximo_ = value;
    // Forced, so that the starting state shows at once, before any item is done.
    Mostra(true);
  }
  void SetGaugeProgress(int value) override {
    feito_ = value;
    Mostra(false);
  }
  void SetGaugeVisible(bool) override {}
  void ProcessMessages() override {
    // The exception travels up through the engine to Recalcula. It can leave from here only,
    // directly or by way of Wait, so a run stops just where it calls one of the two.
    if (PedidosDeFim::Status() != 0) throw Interrupcao{};
  }
  void SetWaitingForStore(bool waiting) override {
    if (waiting) {
      // The bar's line is ended first, or the notice would be written behind the bar.
      Termina();
      err_ << "Outro programa está recalculando esta loja; aguardando...\n" << std::flush;
    }
  }
  // In slices, so that an end request ends a long wait within a tenth of a second.
  void Wait(std::chrono::milliseconds time) override {
    // The end is fixed once, so sleeps that last too long do not add up. A wait of 250 ms sleeps
    // about 100, 100 and 50 ms.
    const auto fim = Relogio::now() + time;
    for (auto agora = Relogio::now(); agora < fim; agora = Relogio::now()) {
      ProcessMessages();
      std::this_thread::sleep_for(
          std::min<Relogio::duration>(fim - agora, std::chrono::milliseconds(100)));
    }
    // Catches a request that came during the last slice, and is the one check made when time is
    // zero.
    ProcessMessages();
  }

  // Ends the bar's line.
  void Termina() {
    // Calling it again writes nothing, because the flag is cleared below; the actions call it
    // before their summary and the destructor calls it once more.
    if (terminal_ && desenhou_) err_ << "\n" << std::flush;
    desenhou_ = false;
  }

 private:
  // sempre passes over the limits on how often progress is shown, the time between redraws and the
  // next tenth.
  void Mostra(bool sempre) {
    // 100LL makes the product 64 bits wide. A store without items counts as 100 %, which also
    // avoids dividing by zero.
    const int percentual = maximo_ > 0 ? static_cast<int>(100LL * feito_ / maximo_) : 100;
    if (terminal_) {
      const auto agora = Relogio::now();
      // At most about ten redraws a second, as a run may report each item. The last step is let
      // through whatever the time, so the bar does not stop short of 100 %.
      if (!sempre && feito_ < maximo_ && agora - ultimaVez_ < std::chrono::milliseconds(100)) {
        return;
      }
      ultimaVez_ = agora;
      constexpr int kLargura = 30;
      // 50 % gives 15 "#" and 15 ".". Progress has to stay within 0..maximo_: outside it one of
      // the two counts goes negative, which is a huge length as size_t.
      const int cheio = percentual * kLargura / 100;
      // "\r" goes back to the start of the line, so each drawing covers the one before; no line
      // break is written until Termina.
      err_ << "\r" << oQue_ << " [" << std::string(static_cast<std::size_t>(cheio), '#')
           << std::string(static_cast<std::size_t>(kLargura - cheio), '.') << "] " << percentual
           << "% " << feito_ << " de " << Itens(maximo_) << std::flush;
      desenhou_ = true;
    } else if (linhas_ && (sempre || percentual / 10 > decimoMostrado_)) {
      // A forced line may also set the tenth back, so the tenths are counted afresh when a new
      // size comes with less of the way done.
      decimoMostrado_ = percentual / 10;
      // The same line again says nothing new (an engine may set the gauge's size twice).
      std::string linha = std::string(oQue_) + ": " + std::to_string(percentual) + "% (" +
                          std::to_string(feito_) + " de " + Itens(maximo_) + ")\n";
      if (linha == ultimaLinha_) return;
      err_ << linha << std::flush;
      ultimaLinha_ = std::move(linha);
    }
  }

  std::ostream& err_;
  bool terminal_;
  bool linhas_;
  const char* oQue_;
  long long maximo_ = 0;
  long long feito_ = 0;
  // The tenth last written; from 0, so below 10 % only forced lines appear.
  int decimoMostrado_ = 0;
  // Whether an unended bar line is on the terminal.
  bool desenhou_ = false;
  std::string ultimaLinha_;
  // Paces the terminal's bar only; the lines of a log go by tenths.
  Relogio::time_point ultimaVez_{};
};

int Confere(const Pedido& pedido, std::ostream& out, std::ostream& err, bool terminal) {
  store::Connection conexao(pedido.conexao);
  // Off a terminal the check's standard error holds only its summary.
  Progresso progresso(err, terminal, false, "Conferindo");
  // A run in progress would be read half done; the check only waits for it, and takes no lock,
  // so it never makes another program's hourly run skip its hour.
  recalc::TravaLoja trava(conexao);
  // The waiting notice and the wait are needed only when the store is not free at the first look.
  if (!trava.Livre()) {
    recalc::AguardaLoja(trava, progresso, pedido.espera, std::chrono::milliseconds(500), false);
  }
  // Lines are written as the engine reports each difference, so what was found before an error is
  // already in the output.
  const auto resumo =
      recalc::MotorConjunto(conexao, progresso).Confere([&](const recalc::Diferenca& d) {
        out << d.id << '\t' << d.atual << '\t' << d.novo << '\t' << d.diferenca;
        // The fifth field is there only when the recomputed stock does not fit its column.
        if (!d.cabe) out << "\tnão cabe na coluna (" << d.coluna << ")";
        out << '\n';
      });
  // out goes before err, so that on a shared terminal the summary comes after the lines it sums
  // up.
  out << std::flush;
  progresso.Termina();
  err << resumo.alterados << " de " << Itens(resumo.itens) << " com estoque diferente\n";
  return resumo.alterados == 0 ? kSucesso : kEstoquesDiferentes;
}

// The history the run is written into; a history that cannot be kept is said on standard error,
// once, and the run goes on.
std::unique_ptr<historico::Historico> AbreHistorico(const Pedido& pedido, std::ostream& err) {
  const auto avisa = [&err](const std::string& problema) {
    err << "tavrino: " << problema << "; o recálculo segue sem histórico\n" << std::flush;
  };
  historico::Lugar lugar;
  try {
    lugar = historico::LugarConfigurado(pedido.conexao);
  } catch (const std::exception& erro) {
    // Unlike Historico, where the same error ends the action, here it costs only the record: the
    // recalculation matters more than its history.
    avisa(erro.what());
    return nullptr;
  }
  // No file means that the history is turned off, which is no problem and is not announced. The
  // caller gets null as after a failure.
  if (lugar.arquivo.empty()) return nullptr;
  return std::make_unique<historico::Historico>(lugar, avisa);
}

// The run's record, passed on to the history (when there is one); the command line keeps how the
// run ended, to say it.
class Registro : public recalc::Diario {
 public:
  // The history is not owned and may be null, in which case the run is still followed but not
  // written.
  explicit Registro(historico::Historico* historico) : historico_(historico) {}
  void Comeca(const Corrida& corrida) noexcept override {
    if (historico_ != nullptr) historico_->Comeca(corrida);
  }
  void Alterado(const std::string& id, const std::string& antes,
                const std::string& depois) override {
    if (historico_ != nullptr) historico_->Alterado(id, antes, depois);
  }
  void Termina(const Corrida& corrida) noexcept override {
    // Kept before it is passed on and whether or not there is a history, since Interrompido builds
    // its message from this copy.
    fim = corrida;
    if (historico_ != nullptr) historico_->Termina(corrida);
  }
  // The run's number in the history; 0: not written.
  std::int64_t Numero() const { return historico_ != nullptr ? historico_->UltimaGravada() : 0; }

  // Holds default values until Termina is called.
  Corrida fim;

 private:
  historico::Historico* historico_;
};

// "1 estoque alterado", "612 estoques alterados".
std::string Estoques(std::int64_t quantos) {
  return std::to_string(quantos) + (quantos == 1 ? " estoque alterado" : " estoques alterados");
}

// What an interrupted run kept: the stocks it wrote, to the end of its last item or batch, and
// where the history keeps them.
std::string Interrompido(const Registro& registro) {
  // With 3 stocks changed of 250 items the text reads "3 estoques alterados de 250 itens estão
  // salvos"; an item count of 0 is left out, so the text makes sense when the run ended before it
  // had counted.
  const recalc::Diario::Corrida& fim = registro.fim;
  std::string texto = std::string("Recálculo interrompido por ") + PedidosDeFim::Nome() +
                      (fim.motor == recalc::Motor::Conjunto ? " antes do lote seguinte"
                                                            : " ao fim da grade em "
                                                              "andamento");
  if (fim.alterados == 0) {
    texto += ": nenhum estoque foi alterado";
    if (fim.itens > 0) texto += " (" + Itens(fim.itens) + " na loja)";
    texto += "; o próximo recálculo faz o trabalho.";
  } else {
    texto += ": " + Estoques(fim.alterados);
    if (fim.itens > 0) texto += " de " + Itens(fim.itens);
    texto += fim.alterados == 1 ? " está salvo" : " estão salvos";
    texto +=
        " com o novo estoque e os demais itens ficaram como estavam; o próximo recálculo termina "
        "o trabalho.";
  }
  // The history is mentioned only when the run has a number in it, so the user is not sent to look
  // for a run that was not written.
  if (registro.Numero() != 0) {
    texto += " O histórico guarda esta corrida (" + std::to_string(registro.Numero()) +
             ") como interrompida" +
             (fim.alterados == 0 ? std::string(".") : ", com cada estoque alterado.");
  }
  return texto;
}

// Runs the recalculation with the history as its diary and says how it ended. The order of the
// locals matters: recalculo is built on conexao and progresso, and registro on diario, so each is
// declared after what it uses and destroyed before it.
int Recalcula(const Pedido& pedido, std::ostream& out, std::ostream& err, bool terminal) {
  store::Connection conexao(pedido.conexao);
  Progresso progresso(err, terminal, true, "Recalculando");
  recalc::Recalculo recalculo(conexao, progresso);
  recalculo.motorEscolhido = pedido.motor;
  recalculo.limiteEspera = pedido.espera;
  const auto diario = AbreHistorico(pedido, err);
  Registro registro(diario.get());
  // A plain pointer to a local: registro has to last until Iniciar has returned or thrown.
  recalculo.diario = &registro;
  const auto inicio = Relogio::now();
  // A systemd service (the hourly timer) has an invocation id.
  const char* servico = std::getenv("INVOCATION_ID");
  try {
    // Lives for the run only. The catch below still asks for Status and Nome after it is gone, so
    // its destructor must leave both as they are.
    const PedidosDeFim pedidos;
    recalculo.Iniciar(recalc::SeOcupada::Aguarda, servico != nullptr && *servico != '\0'
                                                      ? recalc::Origem::Timer
                                                      : recalc::Origem::LinhaDeComando);
  } catch (const Interrupcao&) {
    progresso.Termina();
    err << "tavrino: " << Interrompido(registro) << "\n" << std::flush;
    // The status belongs to the request to end, so a caller can tell an interrupted run from a
    // failed one.
    return PedidosDeFim::Status();
  }
  // The summary goes to the other stream; without this it would stand behind the bar on a shared
  // terminal.
  progresso.Termina();
  const auto& feito = recalculo.UltimaCorrida();
  const bool conjunto = feito.motor == recalc::Motor::Conjunto;
  // The engine's name is followed by the reason for it only when there is one, as in "(motor set)"
  // without.
  out << "Recálculo concluído: " << Itens(feito.itens) << ", " << feito.alterados
      << (feito.alterados == 1 ? " alterado" : " alterados") << ", em "
      << Segundos(Relogio::now() - inicio) << " (motor " << (conjunto ? "set" : "statements")
      << (feito.motivo.empty() ? "" : ": " + feito.motivo) << ")\n";
  return kSucesso;
}

// A field of a tab-separated line: tabs and line breaks become blanks.
std::string Campo(std::string texto) {
  for (char& c : texto) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return texto;
}

// A count the history may not know: "—".
std::string Contagem(const std::optional<std::int64_t>& valor) {
  return valor ? std::to_string(*valor) : "—";
}

// The history of the store of the option group (the store its runs record: server, port and
// database), or of every store in the file.
int Historico(const Pedido& pedido, std::ostream& out, std::ostream& err) {
  const historico::Lugar lugar = historico::LugarConfigurado(pedido.conexao);
  if (lugar.arquivo.empty()) {
    // An error here, since the user asked for the history; in a recalculation the same setting is
    // passed over in silence.
    throw store::StoreError("O histórico está desligado (history=off no grupo [" +
                            pedido.conexao.optionGroup + "])");
  }
  // Empty stands for all stores. The checks and the extra column below go by it, not by the
  // option.
  historico::Escopo escopo;
  if (!pedido.todasAsLojas) {
    // The store's address is read only when it limits the view, so --all-stores does not depend on
    // it here.
    const store::ConnectionSettings ajustes = store::ReadConnectionSettings(pedido.conexao);
    escopo = historico::Loja{ajustes.host, ajustes.port, ajustes.database};
  }
  historico::Leitura leitura(lugar.arquivo, escopo);
  const std::int64_t desde = pedido.desde.value_or(historico::Leitura::kSempre);
  // The run goes first, then the item, then the list. LeArgumentos refuses --run together with
  // --item or --since, so no option is dropped unnoticed.
  if (pedido.corrida) {
    const auto corrida = leitura.Corrida(*pedido.corrida);
    if (!corrida) {
      throw store::StoreError("A corrida " + std::to_string(*pedido.corrida) +
                              " não está no histórico " + lugar.arquivo);
    }
    // A run of another store gets an error of its own, apart from a run that does not exist,
    // because --all-stores helps only with the first.
    if (escopo && corrida->DaLoja() != *escopo) {
      throw store::StoreError("A corrida " + std::to_string(*pedido.corrida) + " é da loja " +
                              corrida->DaLoja().Texto() + ", não da loja " + escopo->Texto() +
                              " do grupo [" + pedido.conexao.optionGroup +
                              "]: --all-stores mostra as corridas de todas as lojas");
    }
    for (const historico::AlteracaoLida& a : leitura.Alteracoes(*pedido.corrida)) {
      out << a.item << '\t' << a.antes << '\t' << a.depois << '\t'
          << historico::Diferenca(a.antes, a.depois) << '\n';
    }
  } else if (pedido.item) {
    for (const historico::AlteracaoLida& a : leitura.DoItem(*pedido.item, desde)) {
      out << a.corrida << '\t' << historico::DataHora(a.inicio) << '\t';
      // The lines have five fields for one store and six for all, where the store is needed to
      // tell them apart.
      if (!escopo) out << Campo(a.loja.Texto()) << '\t';
      out << a.antes << '\t' << a.depois << '\t' << historico::Diferenca(a.antes, a.depois) << '\n';
    }
  } else {
    const std::vector<historico::CorridaLida> corridas = leitura.Corridas(desde);
    // Walked from the back: --help promises the oldest run first, so Corridas has to hand over the
    // newest first.
    for (auto c = corridas.rbegin(); c != corridas.rend(); ++c) {
      out << c->id << '\t' << historico::DataHora(c->inicio) << '\t'
          << (c->fim ? historico::DataHora(*c->fim) : "") << '\t' << c->origem << '\t' << c->motor
          << '\t' << Campo(c->DaLoja().Texto()) << '\t' << Contagem(c->Itens()) << '\t'
          << Contagem(c->Alterados()) << '\t' << Campo(c->Resultado()) << '\n';
    }
    // Runs of other stores the file holds are not this store's: said, where none is shown.
    if (corridas.empty() && escopo) {
      std::string outras;
      // With several stores in the file this warns of a wrong option group, where an empty list
      // alone would look like a store that never ran.
      for (const historico::Loja& loja : leitura.Lojas()) {
        if (loja != *escopo) outras += (outras.empty() ? "" : ", ") + loja.Texto();
      }
      if (!outras.empty()) {
        err << "tavrino: nenhuma corrida da loja " << escopo->Texto() << " no histórico "
            << lugar.arquivo << ", que guarda as da(s) loja(s) " << outras
            << "; --all-stores mostra as de todas\n";
      }
    }
  }
  out << std::flush;
  return kSucesso;
}

// An item's ledger, a line per line of it (data, hora, tipo, documento, quantidade, saldo; with
// --all the lines that do not count too, with an empty saldo and the reason), then the figure
// recomputed and the one held; or a product's grid, a line per item. Reads only.
int Explica(const Pedido& pedido, std::ostream& out) {
  store::Connection conexao(pedido.conexao);
  recalc::Extrato extrato(conexao);
  bool certo = true;
  if (pedido.item) {
    const recalc::Explicacao e = extrato.Item(*pedido.item, pedido.todas);
    for (const recalc::LinhaDoExtrato& l : e.linhas) {
      out << l.data << '\t' << l.hora << '\t' << recalc::NomeDoTipo(l.tipo) << '\t'
          << Campo(l.documento) << '\t' << l.quantidade << '\t' << l.saldo;
      // A seventh field, on lines that do not count only; these come with --all.
      if (!l.conta) out << '\t' << Campo(l.motivo);
      out << '\n';
    }
    out << "recalculado\t" << e.recalculado << '\n' << "gravado\t" << e.gravado << '\n';
    // The exit status rests on the comparison made by Extrato, not on the printed texts.
    certo = e.certo;
  } else {
    // Needs produto to be set. LeArgumentos sees to it that exactly one of item and product is
    // given; a Pedido made elsewhere must keep to that.
    for (const recalc::ItemDoProduto& i : extrato.Produto(*pedido.produto)) {
      out << i.id << '\t' << Campo(i.tamanho) << '\t' << Campo(i.cor) << '\t' << i.gravado << '\t'
          << i.recalculado << '\t' << i.diferenca << '\n';
      // One wrong item is enough to turn the result, and later right ones do not turn it back.
      certo = certo && i.certo;
    }
  }
  out << std::flush;
  return certo ? kSucesso : kEstoquesDiferentes;
}

}  // namespace

// Works in two passes: the loop checks each argument by itself, then the tests below it check
// which options go together, so their order on the command line does not matter. When an option is
// repeated, the last value counts. Every refusal is an ErroDeUso, so a wrong command line is
// turned down before a connection is opened.
Pedido LeArgumentos(const std::vector<std::string>& argumentos) {
  Pedido pedido;
  bool esperaDada = false;
  bool arquivoDado = false;
  const auto acao = [&](Acao nova) {
    // The same action twice is accepted; "--check --help" is refused.
    if (pedido.acao != Acao::Janela && pedido.acao != nova) {
      throw ErroDeUso(std::string("Uma ação de cada vez: ") + NomeDaAcao(pedido.acao) + " ou " +
                      NomeDaAcao(nova));
    }
    pedido.acao = nova;
  };
  for (const std::string& argumento : argumentos) {
    if (argumento.rfind("--", 0) != 0) {
      throw ErroDeUso("Argumento inesperado: " + argumento + " (veja tavrino --help)");
    }
    // The first "=" splits, so a value may hold others: "--product=A=B" gives "A=B". Without one,
    // igual is npos and the whole argument is the name.
    const auto igual = argumento.find('=');
    const std::string nome = argumento.substr(0, igual);
    const bool temValor = igual != std::string::npos;
    const std::string valor = temValor ? argumento.substr(igual + 1) : std::string();
    const auto semValor = [&] {
      // Asks for the sign, not the text: "--check=" is refused as well.
      if (temValor) throw ErroDeUso(nome + " não leva valor");
    };
    const auto comValor = [&](const char* forma) {
      // "--wait" and "--wait=" are both refused, so no option is set to an empty text.
      if (!temValor || valor.empty()) {
        throw ErroDeUso(nome + " precisa de um valor: " + nome + "=" + forma);
      }
    };
    if (const OpcaoDeAcao* opcao = AcaoPeloNome(nome)) {
      semValor();
      acao(opcao->acao);
    } else if (nome == "--engine") {
      comValor("set|statements");
      try {
        pedido.motor = recalc::MotorPeloNome(valor);
      } catch (const store::StoreError&) {
        throw ErroDeUso("Motor desconhecido \"" + valor +
                        "\": use --engine=set ou --engine=statements");
      }
    } else if (nome == "--wait") {
      comValor("SEGUNDOS");
      long segundos = -1;
      // Six digits hold the largest wait allowed and cannot overflow a long. Anything longer, or
      // not a number, leaves segundos at -1 and is refused below.
      if (SoDigitos(valor) && valor.size() <= 6) {
        std::from_chars(valor.data(), valor.data() + valor.size(), segundos);
      }
      if (segundos < 0 || segundos > kEsperaMaxima) {
        throw ErroDeUso("--wait=" + valor + ": informe os segundos de espera, de 0 a 86400");
      }
      pedido.espera = std::chrono::seconds(segundos);
      // Kept apart because espera always has a value, which cannot tell whether the option was
      // given.
      esperaDada = true;
    } else if (nome == "--group") {
      comValor("NOME");
      if (!NomeDeGrupo(valor)) {
        throw ErroDeUso("--group=" + valor + ": o nome do grupo leva só letras, dígitos, _ . e -");
      }
      pedido.conexao.optionGroup = valor;
    } else if (nome == "--defaults-file") {
      comValor("ARQUIVO");
      pedido.conexao.optionFile = valor;
      arquivoDado = true;
    } else if (nome == "--item") {
      comValor("ID");
      // The id stays a text, so only its shape is checked: at most 20 characters, digits with a
      // minus at the front if any. "-12" passes; "1-2" and "-" do not.
      if (valor.size() > 20 || valor.find_first_not_of("-0123456789") != std::string::npos ||
          valor.find('-', 1) != std::string::npos || valor == "-") {
        throw ErroDeUso("--item=" + valor + ": o id de um item é um número inteiro");
      }
      pedido.item = valor;
    } else if (nome == "--product") {
      comValor("CÓDIGO");
      pedido.produto = valor;
    } else if (nome == "--all") {
      semValor();
      pedido.todas = true;
    } else if (nome == "--since") {
      comValor("DATA");
      pedido.desde = historico::InicioDoDia(valor);
      // No value means that the text is not a day; without this test the option would be ignored
      // and the whole history shown.
      if (!pedido.desde) {
        throw ErroDeUso("--since=" + valor + ": informe um dia, como 2024-03-15 ou 15/03/2024");
      }
    } else if (nome == "--all-stores") {
      semValor();
      pedido.todasAsLojas = true;
    } else if (nome == "--run") {
      comValor("N");
      std::int64_t numero = 0;
      const auto [fim, erro] = std::from_chars(valor.data(), valor.data() + valor.size(), numero);
      // SoDigitos refuses "-5", the error code a number too large for 64 bits, and the last test
      // 0.
      if (!SoDigitos(valor) || erro != std::errc() || fim != valor.data() + valor.size() ||
          numero < 1) {
        throw ErroDeUso("--run=" + valor + ": informe o número de uma corrida");
      }
      pedido.corrida = numero;
    } else {
      throw ErroDeUso("Opção desconhecida: " + nome + " (veja tavrino --help)");
    }
  }
  // Without an action the request is for the window, so --item alone is refused here too. The
  // tests that follow work in the same way for their options.
  if (pedido.item && pedido.acao != Acao::Historico && pedido.acao != Acao::Explica) {
    throw ErroDeUso("--item só vale com --history ou --explain");
  }
  if ((pedido.desde || pedido.corrida || pedido.todasAsLojas) && pedido.acao != Acao::Historico) {
    throw ErroDeUso("--since, --run e --all-stores só valem com --history");
  }
  if ((pedido.produto || pedido.todas) && pedido.acao != Acao::Explica) {
    throw ErroDeUso("--product e --all só valem com --explain");
  }
  // The two are equal when both are given or neither is.
  if (pedido.acao == Acao::Explica && pedido.item.has_value() == pedido.produto.has_value()) {
    throw ErroDeUso("--explain explica um item ou um produto: --item=ID ou --product=CÓDIGO");
  }
  // The action is known to be --explain by now, so what is refused here is --all with --product.
  if (pedido.todas && !pedido.item) {
    throw ErroDeUso("--all vale com --explain --item");
  }
  if (pedido.corrida && (pedido.item || pedido.desde)) {
    throw ErroDeUso("--run mostra uma corrida inteira: sem --item nem --since");
  }
  if (pedido.motor && pedido.acao != Acao::Recalcula) {
    throw ErroDeUso("--engine só vale com --recalculate");
  }
  if (esperaDada && pedido.acao != Acao::Recalcula && pedido.acao != Acao::Confere) {
    throw ErroDeUso("--wait só vale com --check ou --recalculate");
  }
  // --defaults-file wins over the environment, and a variable set to an empty text counts as not
  // set.
  if (!arquivoDado) {
    if (const char* arquivo = std::getenv("TAVRINO_DEFAULTS_FILE");
        arquivo != nullptr && *arquivo != '\0') {
      pedido.conexao.optionFile = arquivo;
    }
  }
  return pedido;
}

// Expects a request that LeArgumentos has checked. The streams and the terminal flag are
// parameters, so the actions do not touch std::cout or std::cerr themselves.
int Executa(const Pedido& pedido, std::ostream& out, std::ostream& err, bool terminal) {
  try {
    switch (pedido.acao) {
      case Acao::Ajuda:
        out << Ajuda();
        return kSucesso;
      case Acao::Versao:
        out << "tavrino " << TAVRINO_VERSION << "\n";
        return kSucesso;
      case Acao::Confere:
        return Confere(pedido, out, err, terminal);
      case Acao::Recalcula:
        return Recalcula(pedido, out, err, terminal);
      case Acao::Historico:
        return Historico(pedido, out, err);
      case Acao::Explica:
        return Explica(pedido, out);
      // The window is not opened from here; Principal hands that request back before it gets this
      // far, and one that arrives all the same ends as an error.
      case Acao::Janela:
        break;
    }
    return kErro;
  } catch (const recalc::LojaOcupada& erro) {
    err << "tavrino: " << recalc::Mensagem(erro) << "\n";
    return kLojaOcupada;
  } catch (const std::exception& erro) {
    err << "tavrino: " << recalc::Mensagem(erro) << "\n";
    return kErro;
  }
}

// Returns a status when the program is to end with it, and no value when the window is to open.
// conexao is written only in that second case.
std::optional<int> Principal(int argc, char** argv, store::ConnectionOptions& conexao) {
  Pedido pedido;
  try {
    // argv[0], the program's name, is skipped.
    pedido = LeArgumentos(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const ErroDeUso& erro) {
    std::cerr << "tavrino: " << erro.what() << "\n";
    return kErro;
  }
  if (pedido.acao == Acao::Janela) {
    conexao = pedido.conexao;
    return std::nullopt;
  }
  // The console is prepared for actions only, after the arguments were accepted; what it returns
  // decides whether progress is drawn as a bar.
  return Executa(pedido, std::cout, std::cerr, PreparaConsole());
}

}  // namespace tavrino::cli
