#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "store/connection.h"
#include "store/store_error.h"

namespace tavrino::recalc {

// A column type (the server's DATA_TYPE, in lower case) of whole numbers only: the integer types.
// (The value check of the same kind is recalc::EhInteiro.)
bool TipoInteiro(const std::string& tipo);

// A column of the store as the server describes it.
struct Coluna {
  std::string tipo;      // the server's DATA_TYPE, in lower case: "int", "decimal", "varchar"...
  std::string completo;  // its COLUMN_TYPE: "decimal(12,3) unsigned"
  int precisao = 0;      // digits of a number column
  int escala = 0;        // its decimal places
  int fracao = 0;        // decimal places of the seconds of a time column
  bool semSinal = false;

  // A type of whole numbers only: the integer types, and DECIMAL without decimal places.
  bool Inteira() const;
  bool Numerica() const;
};

// Which of the tables a run reads take transactions, as the statements name them.
struct Transacoes {
  // Tables that take none (MyISAM and the like), and views over at least one such table.
  std::vector<std::string> sem;
  // Views whose tables cannot be known (the account may not see their definition): each engine
  // takes them the safe way for it.
  std::vector<std::string> incertas;
};

// The tables a run reads as the server names them, read before anything is written. A server that
// tells table names apart by their letters (lower_case_table_names=0, Linux's default) may hold a
// store made on one that does not (Windows') with its names in lower case: the statements then
// name each table as the server has it, and are otherwise the same.
class Tabelas {
 public:
  // The database's table names (one query), and for each table not among them whether it is
  // missing or hidden from the account; raises nothing for those.
  static Tabelas Procura(store::Connection& connection);
  // Procura, then raises StoreError naming the first table the database lacks or the account may
  // not read, with the grant that lets it.
  static Tabelas Le(store::Connection& connection);

  // The server's name of a table that the statements name so.
  std::string Nome(const std::string& tabela) const;
  // Whether a name the server wrote (in its description of the tables) is this table's.
  bool Mesma(const std::string& doServidor, const std::string& tabela) const;
  // The statement text with every table named as the server has it.
  std::string Troca(std::string texto) const;
  // The condition that picks the tables read out of information_schema.TABLES and COLUMNS of the
  // database: " WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME IN (...)", each as the server names
  // it and in lower case (the name it is kept under where the server ignores the case of table
  // names): a store's database holds many more.
  std::string DasTabelasLidas(store::Connection& connection) const;
  // Which tables read take transactions, each by the tables it is made of: a view by the tables
  // under it (through views of views), as the server's description of the view names them.
  Transacoes Transacionais(store::Connection& connection) const;
  // The error of a statement that met a trigger of produtograde whose definer account is gone
  // (kDefinidorInexistente), worded with the trigger's name where the account may see it.
  static store::StoreError SemDefinidor(store::Connection& connection,
                                        const store::StoreError& erro);

  // The tables the database lacks, and those the account may not read, as the statements name
  // them, in the order of TabelasLidas.
  std::vector<std::string> faltam;
  std::vector<std::string> negadas;

 private:
  // The tables whose server name is another, by the statements' name.
  std::map<std::string, std::string> outros_;
  // The server ignores the letters of table names (lower_case_table_names 1 or 2).
  bool ignoraCaixa_ = false;
};

// The account the connection logged in as, as the server's grants name it ('user'@'host').
struct Conta {
  std::string usuario;
  std::string computador;
  static Conta Atual(store::Connection& connection);
};

// What is wrong with a table or column a run reads, and the way out.
std::string FaltaTabela(const std::string& tabela, const std::string& banco);
std::string TabelaNegada(const Conta& conta, const std::string& banco, const std::string& tabela);
std::string ColunaNegada(const Conta& conta, const std::string& banco, const std::string& tabela,
                         const std::string& coluna);

// The statement that lets the account read these tables of the database (all of it for more than
// one): GRANT SELECT ON `banco`.`tabela` TO 'usuario'@'computador'.
std::string GrantDeLeitura(const Conta& conta, const std::string& banco,
                           const std::vector<std::string>& tabelas);

// The store's tables and columns that the set engine and the check read, as the server describes
// them, read before any row: every one of them is there and can be read, the columns that hold
// items and inventory codes hold whole numbers, and the quantities that are read one at a time
// (the inventory count, the cancelled quantity) and the stock are numbers. Otherwise it raises
// StoreError naming the table or column and the way out (the grant that lets the account read it,
// or, where the statement engine reads the store, that engine).
class Esquema {
 public:
  static Esquema Le(store::Connection& connection);

  // The tables as the server names them.
  const Tabelas& Nomes() const { return tabelas_; }

  // A column read; the name as the statements write it.
  const Coluna& Col(const char* tabela, const char* coluna) const;
  // The server's estimate of a table's rows, a little more; 0 without one.
  std::int64_t Linhas(const char* tabela) const;
  // The tables read that take no transactions (MyISAM and the like, views over such tables, and
  // views whose tables cannot be known), as the statements name them.
  const std::vector<std::string>& NaoTransacionais() const { return naoTransacionais_; }
  // The views among them whose tables cannot be known.
  const std::vector<std::string>& Incertas() const { return incertas_; }
  // produtograde.id has a unique index of its own.
  bool IdUnico() const { return idUnico_; }
  // A column of whole numbers, never NULL, with a unique index of its own (the primary key where
  // it is one): the table read a stretch at a time in its order. Empty where the table has none.
  std::string Chave(const char* tabela) const;
  // The name of that column's index.
  std::string IndiceDaChave(const char* tabela) const;

 private:
  std::map<std::string, Coluna> colunas_;       // by "tabela.coluna" in lower case
  std::map<std::string, std::int64_t> linhas_;  // by table, in lower case
  std::vector<std::string> naoTransacionais_;
  std::vector<std::string> incertas_;
  bool idUnico_ = false;
  // by table, in lower case: the column and its index
  std::map<std::string, std::pair<std::string, std::string>> chaves_;
  Tabelas tabelas_;
};

// The set engine cannot read the store's columns exactly (their types); the statement engine can.
class ColunasRecusadas : public store::StoreError {
 public:
  using store::StoreError::StoreError;
};

// The tables a run reads (either engine, and the check), as the statements name them.
const std::vector<const char*>& TabelasLidas();

}  // namespace tavrino::recalc
