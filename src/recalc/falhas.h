#pragma once

#include <exception>
#include <string>

#include "store/store_error.h"

// What the user is told when something fails: the one place that words the errors of the store
// for the window (the error box, the last-run line, the tooltip), the command line and the
// settings dialog's test, and the message of a run that stopped before its end. Beside comum.h at
// the bottom of the run's files; it includes none of the others.

namespace tavrino::recalc {

// The client's and the server's error numbers the program tells apart.
constexpr unsigned kSemSocket = 2002;             // CR_CONNECTION_ERROR
constexpr unsigned kSemServidor = 2003;           // CR_CONN_HOST_ERROR
constexpr unsigned kServidorDesconhecido = 2005;  // CR_UNKNOWN_HOST
constexpr unsigned kServidorSumiu = 2006;         // CR_SERVER_GONE_ERROR
constexpr unsigned kConexaoPerdida = 2013;        // CR_SERVER_LOST
constexpr unsigned kConexaoPerdidaAo = 2055;      // CR_SERVER_LOST_EXTENDED
constexpr unsigned kBancoNegado = 1044;           // ER_DBACCESS_DENIED_ERROR
constexpr unsigned kLoginNegado = 1045;           // ER_ACCESS_DENIED_ERROR
constexpr unsigned kBancoInexistente = 1049;      // ER_BAD_DB_ERROR
constexpr unsigned kComputadorNegado = 1130;      // ER_HOST_NOT_PRIVILEGED
constexpr unsigned kTabelaNegada = 1142;          // ER_TABLEACCESS_DENIED_ERROR
constexpr unsigned kColunaNegada = 1143;          // ER_COLUMNACCESS_DENIED_ERROR
constexpr unsigned kEsperaPorTrava = 1205;        // ER_LOCK_WAIT_TIMEOUT
constexpr unsigned kTabelaInexistente = 1146;     // ER_NO_SUCH_TABLE
constexpr unsigned kDeadlock = 1213;              // ER_LOCK_DEADLOCK
constexpr unsigned kSoLeitura = 1290;             // ER_OPTION_PREVENTS_STATEMENT
constexpr unsigned kLoginSemSenhaNegado = 1698;   // ER_ACCESS_DENIED_NO_PASSWORD_ERROR
constexpr unsigned kFalhaTls = 2026;              // CR_SSL_CONNECTION_ERROR
constexpr unsigned kDefinidorInexistente = 1449;  // ER_NO_SUCH_USER: a view's or trigger's definer

// The error's message for the user. An error of the store's connection says in Portuguese what
// failed, where (the server and the database) and what to check, with the client's or server's
// own text after it in parentheses; a run that stopped says where and what became of the stocks
// (CorridaInterrompida). Messages the program words itself are told as they are.
std::string Mensagem(const std::exception& erro);

// Where a run stopped.
struct Parada {
  enum Tipo {
    Inicio,  // before it wrote anything
    Grade,   // at an item of the statement engine: primeiro is its id
    Lote     // at a batch of the set engine: its first and last ids
  };
  Tipo tipo = Inicio;
  std::string primeiro;
  std::string ultimo;
  bool primeira = false;  // the run's first item or batch: nothing was saved before it
};

// The connection broke while a transaction was being committed: the server may have committed
// it. Raised by Transacao::Confirma.
class ConfirmacaoPerdida : public store::StoreError {
 public:
  explicit ConfirmacaoPerdida(const store::StoreError& causa) : store::StoreError(causa) {}
};

// A run that stopped before its end, and why. The message says where, that the items (batches)
// before were saved and the rest kept as they were, and that the next run finishes the job (once
// the fault is mended, where it is no passing one). An item or batch whose commit lost its answer
// (ConfirmacaoPerdida) is told as one that may be saved. Number and context are the cause's.
class CorridaInterrompida : public store::StoreError {
 public:
  CorridaInterrompida(const std::exception& causa, const Parada& onde);
};

}  // namespace tavrino::recalc
