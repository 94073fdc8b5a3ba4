#pragma once

#include <string>

namespace tavrino::recalc {

class Recalculo;

// Brings the stock of one grid item up to date after its zeroing and baseline: adds its
// purchase-invoice entries, its exchanges and (only with an inventory baseline) its cancelled
// orders, and subtracts its sales orders. With a baseline only movements at or after the
// inventory's date and time count. Each pass sends one query on qryEu and one update on
// qryRotina per result row.
void PassaMovimentos(Recalculo& recalculo, const std::string& id);

}  // namespace tavrino::recalc
