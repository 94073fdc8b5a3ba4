#include "historico/historico.h"

#include <charconv>
#include <exception>
#include <string_view>
#include <utility>

#include "historico/banco.h"
#include "historico/local.h"
#include "store/option_files.h"
#include "store/store_error.h"

namespace tavrino::historico {

namespace {

// The file's tables. A run is a row of corrida, unfinished (fim and desfecho NULL) until it
// ends. The items a run changed are one row of alteracoes, written with the run's end: a line per
// item, its id, its stock before and its stock after (as the store's column holds them, empty for
// a NULL), separated by tabs. One row per run keeps a run's end one small write however many
// items it changed (100,000 items in a few milliseconds, where a row per item took about a tenth
// of a set run's time).
const char kEsquema[] =
    "CREATE TABLE IF NOT EXISTS corrida ("
    " id INTEGER PRIMARY KEY,"
    " inicio INTEGER NOT NULL,"  // milliseconds since 1970-01-01 UTC
    " fim INTEGER,"
    " origem TEXT NOT NULL,"
    " motor TEXT NOT NULL,"
    " servidor TEXT NOT NULL,"
    " porta INTEGER NOT NULL,"
    " banco TEXT NOT NULL,"
    " itens INTEGER NOT NULL DEFAULT 0,"
    " alterados INTEGER NOT NULL DEFAULT 0,"
    " desfecho TEXT,"
    " mensagem TEXT NOT NULL DEFAULT '');"
    "CREATE INDEX IF NOT EXISTS corrida_inicio ON corrida (inicio);"
    "CREATE TABLE IF NOT EXISTS alteracoes ("
    " corrida INTEGER PRIMARY KEY,"
    " itens TEXT NOT NULL);"
    "PRAGMA user_version = 1;";

constexpr std::int64_t kMsPorDia = 86'400'000;

}  // namespace

const char* NomeDaOrigem(recalc::Origem origem) {
  switch (origem) {
    case recalc::Origem::Botao:
      return "botão Recalcular";
    case recalc::Origem::HoraCheia:
      return "hora cheia";
    case recalc::Origem::Menu:
      return "menu";
    case recalc::Origem::LinhaDeComando:
      return "linha de comando";
    case recalc::Origem::Timer:
      return "timer";
  }
  return "";
}

const char* NomeDoMotor(recalc::Motor motor) {
  return motor == recalc::Motor::Conjunto ? "set" : "statements";
}

const char* NomeDoDesfecho(recalc::Desfecho desfecho) {
  switch (desfecho) {
    case recalc::Desfecho::Concluida:
      return "concluída";
    case recalc::Desfecho::Erro:
      return "erro";
    case recalc::Desfecho::LojaOcupada:
      return "loja ocupada";
    case recalc::Desfecho::Interrompida:
      return "interrompida";
  }
  return "";
}

Lugar LugarConfigurado(const store::ConnectionOptions& options) {
  const store::OptionGroup grupo = store::OptionGroup::Read(options);
  Lugar lugar;
  const auto arquivo = grupo.Get("history");
  if (!arquivo) {
    lugar.arquivo = ArquivoPadrao();
  } else if (*arquivo != "off") {
    if (arquivo->empty()) {
      throw store::StoreError("history= precisa de um arquivo, ou off para desligar o histórico");
    }
    lugar.arquivo = *arquivo;
  }
  if (const auto dias = grupo.Get("history-days")) {
    int valor = 0;
    const auto [fim, erro] = std::from_chars(dias->data(), dias->data() + dias->size(), valor);
    if (erro != std::errc() || fim != dias->data() + dias->size() || valor < 1 || valor > 36'500) {
      throw store::StoreError("history-days=" + *dias +
                              ": informe por quantos dias guardar o histórico, de 1 a 36500");
    }
    lugar.dias = valor;
  }
  return lugar;
}

std::int64_t Milissegundos(std::chrono::system_clock::time_point instante) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(instante.time_since_epoch()).count();
}

Historico::Historico(const Lugar& lugar, Aviso avisa, std::chrono::system_clock::time_point agora)
    : arquivo_(lugar.arquivo), dias_(lugar.dias), avisa_(std::move(avisa)) {
  if (!Abre()) return;
  // Runs past the age limit go, each with its items, at once.
  try {
    Transacao transacao(*banco_);
    const std::int64_t limite = Milissegundos(agora) - dias_ * kMsPorDia;
    Comando(*banco_,
            "DELETE FROM alteracoes WHERE corrida IN (SELECT id FROM corrida WHERE inicio < ?)")
        .Liga(1, limite)
        .Executa();
    Comando(*banco_, "DELETE FROM corrida WHERE inicio < ?").Liga(1, limite).Executa();
    transacao.Confirma();
  } catch (const std::exception& erro) {
    Falhou(erro.what());
  }
}

Historico::~Historico() = default;

bool Historico::Abre() {
  if (banco_) return true;
  if (arquivo_.empty()) return false;
  try {
    PreparaArquivo(arquivo_);
    auto banco = std::make_unique<Banco>(arquivo_, true);
    // A commit is on the disk at the next checkpoint: a power cut may lose the latest runs'
    // records, never the file.
    banco->PoeEmWal();
    banco->Executa("PRAGMA synchronous=NORMAL");
    Transacao transacao(*banco);
    banco->Executa(kEsquema);
    transacao.Confirma();
    banco_ = std::move(banco);
    return true;
  } catch (const std::exception& erro) {
    Falhou(erro.what());
    return false;
  }
}

void Historico::Falhou(const std::string& mensagem) noexcept {
  if (!problema_.empty()) return;
  try {
    problema_ = mensagem;
    if (avisa_) avisa_(mensagem);
  } catch (...) {
  }
}

void Historico::Comeca(const Corrida& corrida) noexcept {
  corrida_ = 0;
  alterados_.clear();
  if (!Abre()) return;
  try {
    Comando(*banco_,
            "INSERT INTO corrida (inicio, origem, motor, servidor, porta, banco) "
            "VALUES (?, ?, ?, ?, ?, ?)")
        .Liga(1, Milissegundos(corrida.inicio))
        .Liga(2, NomeDaOrigem(corrida.origem))
        .Liga(3, NomeDoMotor(corrida.motor))
        .Liga(4, corrida.servidor)
        .Liga(5, corrida.porta)
        .Liga(6, corrida.banco)
        .Executa();
    corrida_ = banco_->UltimoId();
  } catch (const std::exception& erro) {
    Falhou(erro.what());
  }
}

void Historico::Alterado(const std::string& id, const std::string& antes,
                         const std::string& depois) {
  if (arquivo_.empty()) return;
  alterados_ += id;
  alterados_ += '\t';
  alterados_ += antes;
  alterados_ += '\t';
  alterados_ += depois;
  alterados_ += '\n';
}

// The run's items and its end, in one transaction; a run whose beginning could not be written
// is written whole here.
void Historico::Termina(const Corrida& corrida) noexcept {
  std::string alterados = std::move(alterados_);
  alterados_.clear();
  const std::int64_t numero = std::exchange(corrida_, 0);
  if (!Abre()) return;
  try {
    Transacao transacao(*banco_);
    std::int64_t id = numero;
    if (id == 0) {
      Comeca(corrida);
      id = corrida_;
      corrida_ = 0;
      if (id == 0) return;
    }
    if (!alterados.empty()) {
      Comando(*banco_, "INSERT INTO alteracoes (corrida, itens) VALUES (?, ?)")
          .Liga(1, id)
          .Liga(2, alterados)
          .Executa();
    }
    Comando(*banco_,
            "UPDATE corrida SET fim = ?, itens = ?, alterados = ?, desfecho = ?, mensagem = ?, "
            "motor = ? WHERE id = ?")
        .Liga(1, Milissegundos(corrida.fim))
        .Liga(2, corrida.itens)
        .Liga(3, corrida.alterados)
        .Liga(4, NomeDoDesfecho(corrida.desfecho))
        .Liga(5, corrida.mensagem)
        .Liga(6, NomeDoMotor(corrida.motor) +
                     (corrida.motivo.empty() ? std::string() : ": " + corrida.motivo))
        .Liga(7, id)
        .Executa();
    transacao.Confirma();
    ultimaGravada_ = id;
  } catch (const std::exception& erro) {
    Falhou(erro.what());
  }
}

}  // namespace tavrino::historico
