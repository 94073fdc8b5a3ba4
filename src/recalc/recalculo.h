#pragma once

#include <string>

#include "store/connection.h"
#include "store/query.h"

namespace tavrino::recalc {

// Returns a copy of text with every comma replaced by a point.
std::string TrocaVirgula(const std::string& text);

// What a run needs from the window: the progress gauge and one servicing of pending events per
// item. ProcessMessages may throw to end the run (for instance when the program is asked to end).
class RunView {
 public:
  virtual ~RunView() = default;
  virtual void SetGaugeMinValue(int value) = 0;
  virtual void SetGaugeMaxValue(int value) = 0;
  virtual void SetGaugeProgress(int value) = 0;
  virtual void SetGaugeVisible(bool visible) = 0;
  virtual void ProcessMessages() = 0;
};

// The store components the window owns for the program's life, the run state, and the run.
class Recalculo {
 public:
  Recalculo(store::Connection& connection, RunView& view);

  // A start request (the button, or the clock clicking it). Runs at once when no run is in
  // progress; during a run it is remembered (at most one) and served right after the run ends.
  // A run that ends in an error drops the remembered request and raises the error.
  void Iniciar();
  bool Running() const noexcept { return running_; }

  // One run over every grid item (the button's click body). Start runs through Iniciar, which
  // keeps two runs from interleaving.
  void btnIniciarClick();
  // Looks up the item's latest inventory and leaves it in the run state.
  void AchaInventario(const std::string& id);

  // Run state: the inventory baseline of the item being processed.
  std::string DataInventario;
  std::string HoraInventario;
  std::string QtDigitada;

  store::Connection& UniConnection1;
  store::Query UniQuery1;
  store::Query qryInvetario;
  store::Query qryEu;
  store::Query qryRotina;

 private:
  void RecalculaGrade(const std::string& id);
  void AplicaInventario(const std::string& id);

  RunView& view_;
  bool running_ = false;
  bool pending_ = false;
};

}  // namespace tavrino::recalc
