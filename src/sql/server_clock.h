#pragma once
// The database server's clock ("select now()"), read on a transaction's connection and noted as
// the plant's clock (PlantNow) with the round trip it took.

#include "support/date_time.h"

class TSQLTransaction;

TDateTime ReadServerClock(TSQLTransaction& Transaction);
